// The one call signature of a callable that the bridge can bind: a function pointer (a function
// decays to one), a std::function, or an object with one non-template call operator (a lambda
// that is not generic). Anything else has no signature the bridge can read.
#pragma once

#include <functional>
#include <tuple>

namespace quillmere::bridge_detail
{
// The signature of a callable, when it has exactly one.
template <class R, class... A> struct SignatureOf
{
    static constexpr bool known = true;
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class M> struct MemberSignature
{
    static constexpr bool known = false;
};
#define QUILLMERE_MEMBER_SIGNATURE(qualifiers)                                                     \
    template <class C, class R, class... A>                                                        \
    struct MemberSignature<R (C::*)(A...) qualifiers> : SignatureOf<R, A...>                       \
    {                                                                                              \
    };
QUILLMERE_MEMBER_SIGNATURE()
QUILLMERE_MEMBER_SIGNATURE(const)
QUILLMERE_MEMBER_SIGNATURE(noexcept)
QUILLMERE_MEMBER_SIGNATURE(const noexcept)
QUILLMERE_MEMBER_SIGNATURE(&)
QUILLMERE_MEMBER_SIGNATURE(const&)
QUILLMERE_MEMBER_SIGNATURE(&noexcept)
QUILLMERE_MEMBER_SIGNATURE(const& noexcept)
#undef QUILLMERE_MEMBER_SIGNATURE

template <class F, class = void> struct CallableSignature
{
    static constexpr bool known = false;
};
template <class R, class... A> struct CallableSignature<R (*)(A...)> : SignatureOf<R, A...>
{
};
template <class R, class... A> struct CallableSignature<R (*)(A...) noexcept> : SignatureOf<R, A...>
{
};
template <class F>
struct CallableSignature<F, std::void_t<decltype(&F::operator())>>
    : MemberSignature<decltype(&F::operator())>
{
};
} // namespace quillmere::bridge_detail
