// How a bound function's arguments are read: each from its JSON text into a fresh value of its
// parameter's type, a trailing Rest<T> taking all remaining arguments; the first that does not
// convert ends the call with the JSON reader's error text.
#pragma once

#include "bridge/bridge_message.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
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
// A bound function's last parameter of this type takes all remaining arguments (possibly none).
template <class T> struct Rest : std::vector<T>
{
    using std::vector<T>::vector;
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

// Whether a parameter list declares a trailing variable-length list, and how many arguments it
// takes: exactly one per parameter, or, with the list, at least one per parameter before it.
template <class Params> struct ParameterCount
{
    static constexpr std::size_t declared = std::tuple_size_v<Params>;
    static constexpr bool variadic = endsWithRest<Params>();
};

// The fresh values the arguments are converted into.
template <class Params, class = std::make_index_sequence<std::tuple_size_v<Params>>>
struct ArgumentValues;
template <class Params, std::size_t... I> struct ArgumentValues<Params, std::index_sequence<I...>>
{
    using type = std::tuple<std::remove_cvref_t<std::tuple_element_t<I, Params>>...>;
};

// Converts `params` into `arguments`, in order, stopping at the first that does not convert.
// `params` holds as many arguments as the parameters take (see ParameterCount).
template <class Params, std::size_t... I>
std::optional<std::string> convertArguments(const std::vector<std::string>& params,
                                            typename ArgumentValues<Params>::type& arguments,
                                            std::index_sequence<I...>)
{
    constexpr std::size_t count = sizeof...(I);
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
    if ((convert(std::integral_constant<std::size_t, I>{}) && ...))
        return std::nullopt;
    return error;
}
} // namespace bridge_detail
} // namespace quillmere
