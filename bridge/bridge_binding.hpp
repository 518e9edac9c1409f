// How a C++ callable becomes a host function that pages can call: its one signature is read at
// compile time, and a signature the bridge can never serve does not compile; what only run time
// knows (an empty function, the number of arguments a page sent) is decided when binding or
// calling.
#pragma once

#include "bridge/argument_conversion.hpp"
#include "bridge/callable_signature.hpp"
#include "bridge/outcome_shaping.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere
{
// A host function as the bridge holds it: the callable with its parameter list.
class BoundFunction
{
  public:
    // `invoke` converts the arguments (as many as the parameters take), calls the function and
    // shapes its outcome, catching everything the function or a conversion throws.
    using Invoke = std::function<CallOutcome(const std::vector<std::string>& params)>;

    BoundFunction(std::size_t parameterCount, bool variadic, Invoke invoke)
        : parameterCount_(parameterCount), variadic_(variadic), invoke_(std::move(invoke))
    {
    }

    // Whether a call with `argumentCount` arguments fits the parameters: exactly one argument
    // per parameter, or, when the last is a variable-length list, at least one per parameter
    // before it.
    bool takes(std::size_t argumentCount) const noexcept
    {
        return variadic_ ? argumentCount + 1 >= parameterCount_ : argumentCount == parameterCount_;
    }

    // Calls the function with the arguments' JSON texts; a count that does not fit is the error
    // "function arguments mismatch" and the function does not run.
    CallOutcome call(const std::vector<std::string>& params) const;

  private:
    std::size_t parameterCount_; // a variable-length list counted as one
    bool variadic_;              // whether the last parameter is a variable-length list
    Invoke invoke_;
};

namespace bridge_detail
{
template <class F, class Params, std::size_t... I>
CallOutcome callWithArguments(F& function, const std::vector<std::string>& params,
                              std::index_sequence<I...> indices)
{
    typename ArgumentValues<Params>::type arguments{};
    if (auto error = convertArguments<Params>(params, arguments, indices))
        return failure(std::move(*error));
    using R = typename CallableSignature<F>::Result;
    if constexpr (std::is_void_v<R>)
    {
        function(std::forward<std::tuple_element_t<I, Params>>(std::get<I>(arguments))...);
        return CallOutcome{true, "null"};
    }
    else
        return shapeOutcome(
            function(std::forward<std::tuple_element_t<I, Params>>(std::get<I>(arguments))...));
}

template <class T> struct IsStdFunction : std::false_type
{
};
template <class S> struct IsStdFunction<std::function<S>> : std::true_type
{
};
} // namespace bridge_detail

// Makes the bridge's view of `function`; null when the function is empty (a null pointer or an
// empty std::function), which has nothing to call.
template <class F> std::shared_ptr<const BoundFunction> makeBoundFunction(F&& function)
{
    using D = std::decay_t<F>;
    using Signature = bridge_detail::CallableSignature<D>;
    static_assert(Signature::known,
                  "only functions can be bound: the value needs exactly one call signature (a "
                  "function, a std::function or a lambda that is not generic)");
    if constexpr (Signature::known)
    {
        using Result = std::remove_cvref_t<typename Signature::Result>;
        using Params = typename Signature::Params;
        static_assert(bridge_detail::ResultShape<Result>::count <= 2,
                      "function may only return a value or a value+error: a tuple of three or "
                      "more results cannot be bound");
        if constexpr (bridge_detail::ResultShape<Result>::count <= 2)
        {
            if constexpr (std::is_pointer_v<D> || bridge_detail::IsStdFunction<D>::value)
                if (!function)
                    return nullptr;
            using Count = bridge_detail::ParameterCount<Params>;
            return std::make_shared<const BoundFunction>(
                Count::declared, Count::variadic,
                // Held through a pointer so that a callable that cannot be copied binds too.
                [held = std::make_shared<D>(std::forward<F>(function))](
                    const std::vector<std::string>& params) -> CallOutcome
                {
                    try
                    {
                        return bridge_detail::callWithArguments<D, Params>(
                            *held, params, std::make_index_sequence<Count::declared>{});
                    }
                    catch (const std::exception& error)
                    {
                        return bridge_detail::thrown(&error);
                    }
                    catch (...)
                    {
                        return bridge_detail::thrown(nullptr);
                    }
                });
        }
    }
    return nullptr;
}
} // namespace quillmere
