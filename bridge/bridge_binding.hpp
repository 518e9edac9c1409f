// How a C++ callable becomes a host function that pages can call: its signature is read at
// compile time, its arguments are converted from JSON text, and its results are shaped into
// a value's JSON text or an error text.
#pragma once

#include "bridge/bridge_message.hpp"
#include "bridge/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere
{
// The error result of a bound function. The empty state means success; any other state carries
// a text, which becomes the reason of the page's rejected promise.
class Error
{
  public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)), failed_(true) {}

    bool failed() const noexcept { return failed_; }
    explicit operator bool() const noexcept { return failed_; }
    const std::string& text() const noexcept { return text_; }

  private:
    std::string text_;
    bool failed_ = false;
};

// A bound function's last parameter of this type takes all remaining arguments (possibly none).
template <class T> struct Rest : std::vector<T>
{
    using std::vector<T>::vector;
};

// What one call of a bound function came to.
struct CallOutcome
{
    bool ok = true;
    std::string text; // when ok, the result's JSON text ("null" for no result); else the error
};

// A host function as the bridge holds it.
struct BoundFunction
{
    std::size_t parameterCount = 0; // declared parameters, a variable-length list counted as one
    bool variadic = false;          // whether the last parameter is a variable-length list
    std::size_t resultCount = 0;    // declared results
    // Converts exactly the arguments the count allows, calls the function and shapes its
    // outcome. Catches everything the function or a conversion throws.
    std::function<CallOutcome(const std::vector<std::string>& params)> invoke;
};

namespace bridge_detail
{
using Json = nlohmann::json;

// "type must be <expected>, but is <kind of found>", the reader's type-mismatch form.
std::string typeMismatch(std::string_view expected, const Json& found);
std::optional<std::string> readSigned(const Json& value, std::int64_t minimum, std::int64_t maximum,
                                      std::string_view typeName, std::int64_t& out);
std::optional<std::string> readUnsigned(const Json& value, std::uint64_t maximum,
                                        std::string_view typeName, std::uint64_t& out);
std::optional<std::string> readFloating(const Json& value, double maximum,
                                        std::string_view typeName, double& out);
// Parses one argument's JSON text; `error` is set when it is no JSON value.
Json parseArgument(std::string_view text, std::optional<std::string>& error);
// Reads a text argument without the reader when its JSON text is null or a string of plain
// printable ASCII without escapes, as most are; false leaves the argument to the reader.
bool readPlainText(std::string_view text, std::string& out);
CallOutcome failure(std::string text);
CallOutcome thrown(const std::exception* error);

template <class T> struct IsOptional : std::false_type
{
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type
{
};
template <class T> struct IsSequence : std::false_type
{
};
template <class T, class A> struct IsSequence<std::vector<T, A>> : std::true_type
{
};
template <class T> struct IsSequence<Rest<T>> : std::true_type
{
};
template <class T> struct IsTextMap : std::false_type
{
};
template <class T, class C, class A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type
{
};
template <class T, class H, class E, class A>
struct IsTextMap<std::unordered_map<std::string, T, H, E, A>> : std::true_type
{
};
template <class T> struct IsRest : std::false_type
{
};
template <class T> struct IsRest<Rest<T>> : std::true_type
{
};

// Whether the last of the parameter types is a variable-length list.
template <class Params> constexpr bool endsWithRest()
{
    constexpr std::size_t count = std::tuple_size_v<Params>;
    if constexpr (count == 0)
        return false;
    else
        return IsRest<std::remove_cvref_t<std::tuple_element_t<count - 1, Params>>>::value;
}

template <class T> constexpr std::string_view numberTypeName()
{
    if constexpr (std::is_floating_point_v<T>)
        return sizeof(T) == sizeof(float) ? "float" : "double";
    else if constexpr (std::is_signed_v<T>)
        return sizeof(T) == 1   ? "int8"
               : sizeof(T) == 2 ? "int16"
               : sizeof(T) == 4 ? "int32"
                                : "int64";
    else
        return sizeof(T) == 1   ? "uint8"
               : sizeof(T) == 2 ? "uint16"
               : sizeof(T) == 4 ? "uint32"
                                : "uint64";
}

// Converts `value` into `out`, which holds a fresh value; null leaves it as it is. Returns the
// error text of the first value that does not fit.
template <class T> std::optional<std::string> fromJson(Json& value, T& out)
{
    if constexpr (std::is_same_v<T, Json>)
    {
        out = std::move(value);
        return std::nullopt;
    }
    else
    {
        if (value.is_null())
            return std::nullopt;
        if constexpr (std::is_same_v<T, std::string>)
        {
            if (!value.is_string())
                return typeMismatch("string", value);
            out = std::move(value.get_ref<std::string&>());
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            if (!value.is_boolean())
                return typeMismatch("boolean", value);
            out = value.get_ref<const bool&>();
        }
        else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        {
            std::int64_t number = 0;
            if (auto error = readSigned(value, std::numeric_limits<T>::min(),
                                        std::numeric_limits<T>::max(), numberTypeName<T>(), number))
                return error;
            out = static_cast<T>(number);
        }
        else if constexpr (std::is_integral_v<T>)
        {
            std::uint64_t number = 0;
            if (auto error =
                    readUnsigned(value, std::numeric_limits<T>::max(), numberTypeName<T>(), number))
                return error;
            out = static_cast<T>(number);
        }
        else if constexpr (std::is_floating_point_v<T>)
        {
            double number = 0;
            if (auto error = readFloating(value, static_cast<double>(std::numeric_limits<T>::max()),
                                          numberTypeName<T>(), number))
                return error;
            out = static_cast<T>(number);
        }
        else if constexpr (IsOptional<T>::value)
        {
            typename T::value_type inner{};
            if (auto error = fromJson(value, inner))
                return error;
            out = std::move(inner);
        }
        else if constexpr (IsSequence<T>::value)
        {
            if (!value.is_array())
                return typeMismatch("array", value);
            out.reserve(value.size());
            for (Json& element : value)
            {
                typename T::value_type item{};
                if (auto error = fromJson(element, item))
                    return error;
                out.push_back(std::move(item));
            }
        }
        else if constexpr (IsTextMap<T>::value)
        {
            if (!value.is_object())
                return typeMismatch("object", value);
            for (auto it = value.begin(); it != value.end(); ++it)
            {
                typename T::mapped_type item{};
                if (auto error = fromJson(it.value(), item))
                    return error;
                out.emplace(it.key(), std::move(item));
            }
        }
        else
        {
            // Records and everything else go through the types' own from_json.
            try
            {
                value.get_to(out);
            }
            catch (const std::exception& error)
            {
                return jsonReaderMessage(error);
            }
        }
        return std::nullopt;
    }
}

// Appends a result's JSON text, or returns the writer's error text.
template <class T> std::optional<std::string> appendResult(std::string& out, const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, Json> &&
                  !std::is_pointer_v<T>)
    {
        appendJsonString(out, std::string_view(value));
        return std::nullopt;
    }
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    {
        if (value == nullptr)
            out.append("null");
        else
            appendJsonString(out, value);
        return std::nullopt;
    }
    else if constexpr (std::is_same_v<T, Json>)
        return appendJson(out, value);
    else if constexpr (std::is_same_v<T, bool>)
    {
        out.append(value ? "true" : "false");
        return std::nullopt;
    }
    else if constexpr (std::is_integral_v<T>)
    {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return std::nullopt;
    }
    else if constexpr (std::is_floating_point_v<T>)
        return appendJsonNumber(out, static_cast<double>(value));
    else
        return appendJson(out, Json(value));
}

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

template <class T> struct IsStdFunction : std::false_type
{
};
template <class S> struct IsStdFunction<std::function<S>> : std::true_type
{
};

// How many results a result type declares, and of what kinds.
template <class R> struct ResultShape
{
    static constexpr std::size_t count = 1;
};
template <> struct ResultShape<void>
{
    static constexpr std::size_t count = 0;
};
template <class A, class B> struct ResultShape<std::pair<A, B>>
{
    static constexpr std::size_t count = 2;
};
template <class... T> struct ResultShape<std::tuple<T...>>
{
    static constexpr std::size_t count = sizeof...(T);
};

template <class T> struct IsTuple : std::false_type
{
};
template <class... T> struct IsTuple<std::tuple<T...>> : std::true_type
{
};

template <class R> CallOutcome valueOutcome(const R& value)
{
    CallOutcome outcome;
    if (auto error = appendResult(outcome.text, value))
        return failure(std::move(*error));
    return outcome;
}

// Shapes what the function returned.
template <class R> CallOutcome shapeOutcome(R&& returned)
{
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, Error>)
        return returned ? failure(returned.text()) : CallOutcome{true, "null"};
    else if constexpr (ResultShape<D>::count == 2)
    {
        using Second = std::remove_cvref_t<std::tuple_element_t<1, D>>;
        if constexpr (std::is_same_v<Second, Error>)
        {
            const Error& error = std::get<1>(returned);
            if (error)
                return failure(error.text());
            return valueOutcome(std::get<0>(returned));
        }
        else
            return failure("second return value must be an error");
    }
    else if constexpr (IsTuple<D>::value && ResultShape<D>::count == 1)
        return shapeOutcome(std::get<0>(std::forward<R>(returned)));
    else if constexpr (ResultShape<D>::count == 0)
        return CallOutcome{true, "null"};
    else
        return valueOutcome(returned);
}

template <class F, class Params, std::size_t... I>
CallOutcome callWithArguments(F& function, const std::vector<std::string>& params,
                              std::index_sequence<I...>)
{
    constexpr std::size_t count = sizeof...(I);
    constexpr bool variadic = endsWithRest<Params>();
    if (variadic ? params.size() + 1 < count : params.size() != count)
        return failure("function arguments mismatch");
    std::tuple<std::remove_cvref_t<std::tuple_element_t<I, Params>>...> arguments{};
    std::optional<std::string> error;
    // Converts argument I (for a trailing list, every remaining argument); false stops the fold
    // at the first argument that does not convert.
    [[maybe_unused]] const auto convert = [&](auto index) -> bool
    {
        constexpr std::size_t i = decltype(index)::value;
        auto& target = std::get<i>(arguments);
        using Target = std::remove_cvref_t<decltype(target)>;
        if constexpr (i + 1 == count && IsRest<Target>::value)
        {
            target.reserve(params.size() - i);
            for (std::size_t k = i; k < params.size(); ++k)
            {
                Json value = parseArgument(params[k], error);
                typename Target::value_type item{};
                if (error || (error = fromJson(value, item)))
                    return false;
                target.push_back(std::move(item));
            }
            return true;
        }
        else
        {
            if constexpr (std::is_same_v<Target, std::string>)
                if (readPlainText(params[i], target))
                    return true;
            Json value = parseArgument(params[i], error);
            return !error && !(error = fromJson(value, target));
        }
    };
    if (!(convert(std::integral_constant<std::size_t, I>{}) && ...))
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
} // namespace bridge_detail

// Makes the bridge's view of `function`, or returns the binding error's text.
template <class F>
std::optional<std::string> makeBoundFunction(F&& function, std::shared_ptr<BoundFunction>& bound)
{
    using D = std::decay_t<F>;
    using Signature = bridge_detail::CallableSignature<D>;
    if constexpr (!Signature::known)
    {
        return std::string("only functions can be bound");
    }
    else
    {
        if constexpr (std::is_pointer_v<D> || bridge_detail::IsStdFunction<D>::value)
            if (!function)
                return std::string("only functions can be bound");
        using Result = std::remove_cvref_t<typename Signature::Result>;
        using Params = typename Signature::Params;
        constexpr std::size_t resultCount = bridge_detail::ResultShape<Result>::count;
        if constexpr (resultCount > 2)
        {
            return std::string("function may only return a value or a value+error");
        }
        else
        {
            constexpr std::size_t count = std::tuple_size_v<Params>;
            auto held = std::make_shared<D>(std::forward<F>(function));
            bound = std::make_shared<BoundFunction>();
            bound->parameterCount = count;
            bound->variadic = bridge_detail::endsWithRest<Params>();
            bound->resultCount = resultCount;
            bound->invoke = [held](const std::vector<std::string>& params) -> CallOutcome
            {
                try
                {
                    return bridge_detail::callWithArguments<D, Params>(
                        *held, params, std::make_index_sequence<count>{});
                }
                catch (const std::exception& error)
                {
                    return bridge_detail::thrown(&error);
                }
                catch (...)
                {
                    return bridge_detail::thrown(nullptr);
                }
            };
            return std::nullopt;
        }
    }
}
} // namespace quillmere
