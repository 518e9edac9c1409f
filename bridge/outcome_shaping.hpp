// What a bound function's call comes to: its declared results (none, a value, an error, or a
// value and an error) shaped into the JSON text that fulfils the page's promise or the text that
// rejects it.
#pragma once

#include "bridge/json_writer.hpp"
#include "core/append_integer.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

// What one call of a bound function came to.
struct CallOutcome
{
    bool ok = true;
    std::string text; // when ok, the result's JSON text ("null" for no result); else the error
};

namespace bridge_detail
{
using Json = nlohmann::json;

CallOutcome failure(std::string text);
// The outcome of a function that threw `error` (null when it threw no std::exception).
CallOutcome thrown(const std::exception* error);

// How many results a return type declares: none for void, two for a pair, one per element of a
// tuple, else one.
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
        appendInteger(out, value);
        return std::nullopt;
    }
    else if constexpr (std::is_floating_point_v<T>)
        return appendJsonNumber(out, static_cast<double>(value));
    else
        return appendJson(out, Json(value));
}

template <class R> CallOutcome valueOutcome(const R& value)
{
    CallOutcome outcome;
    if (auto error = appendResult(outcome.text, value))
        return failure(std::move(*error));
    return outcome;
}

// Shapes what the function returned. A second result that is no Error is known when binding,
// but by the bridge's contract it is refused only once the function has run.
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
} // namespace bridge_detail
} // namespace quillmere
