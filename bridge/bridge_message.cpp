// Decoding of posted messages and building of the page scripts (see bridge_message.hpp).
#include "bridge/bridge_message.hpp"

#include "bridge/json_writer.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <limits>

namespace quillmere
{
namespace
{
using Json = nlohmann::json;

enum class Field
{
    id,
    method,
    params,
};
constexpr std::string_view fieldNames[] = {"id", "method", "params"};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Reads the envelope with nlohmann's SAX parser so that each element of `params` can be kept
// as JSON text without building a tree of the whole message. Elements are written back in the
// writer's form: strings re-escaped, floating-point numbers as the page wrote them.
//
// A field can be named by several keys; an exact key beats a key that matches only without
// regard to case, and among keys of the same rank the last one wins. A wrong kind of value is
// remembered rather than reported at once, since a better key may follow and replace it.
class MessageReader
{
  public:
    explicit MessageReader(BridgeMessage& message) : message_(message) {}

    std::optional<std::string> finish()
    {
        if (error_)
            return error_;
        for (const auto& problem : problems_)
            if (problem)
                return problem;
        return std::nullopt;
    }

    bool null()
    {
        if (depth_ == 0)
            return true; // null as the whole text: a message with every field empty
        return scalar(Kind::null, [&](std::string& out) { out.append("null"); });
    }
    bool boolean(bool value)
    {
        return scalar(
            Kind::boolean, [&](std::string& out) { out.append(value ? "true" : "false"); });
    }
    bool number_integer(std::int64_t value)
    {
        if (depth_ == 1 && slot_ == Slot::id)
        {
            message_.id = value;
            return true;
        }
        return scalar(Kind::number, [&](std::string& out) { appendInteger(out, value); });
    }
    bool number_unsigned(std::uint64_t value)
    {
        if (depth_ == 1 && slot_ == Slot::id)
        {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                reject(Field::id,
                       "field \"id\" is beyond the signed 64-bit range: " + std::to_string(value));
            else
                message_.id = static_cast<std::int64_t>(value);
            return true;
        }
        return scalar(Kind::number, [&](std::string& out) { appendInteger(out, value); });
    }
    bool number_float(double, const std::string& text)
    {
        if (depth_ == 1 && slot_ == Slot::id)
        {
            const bool integral = text.find_first_of(".eE") == std::string::npos;
            reject(Field::id, integral ? "field \"id\" is beyond the signed 64-bit range: " + text
                                       : "field \"id\" must be an integer, but is " + text);
            return true;
        }
        return scalar(Kind::number, [&](std::string& out) { out.append(text); });
    }
    bool string(std::string& value)
    {
        if (depth_ == 1 && slot_ == Slot::method)
        {
            message_.method = std::move(value);
            return true;
        }
        return scalar(Kind::string, [&](std::string& out) { appendJsonString(out, value); });
    }
    bool binary(Json::binary_t&) { return fail("message holds binary data"); }

    bool start_object(std::size_t) { return open(Kind::object, '{'); }
    bool end_object() { return close('}'); }
    bool start_array(std::size_t) { return open(Kind::array, '['); }
    bool end_array() { return close(']'); }

    bool key(std::string& name)
    {
        if (depth_ == 1)
        {
            chooseSlot(name);
            return true;
        }
        if (collecting_)
        {
            std::string& out = message_.params.back();
            separate(out);
            appendJsonString(out, name);
            out.push_back(':');
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        if (!error_)
            error_ = jsonReaderMessage(error);
        return false;
    }

  private:
    enum class Kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object,
    };
    static constexpr std::string_view kindNames[] = {"null",   "boolean", "number",
                                                     "string", "array",   "object"};

    // Where the next value at depth 1 goes.
    enum class Slot
    {
        skip,
        id,
        method,
        params,
    };

    static void separate(std::string& out)
    {
        if (!out.empty())
        {
            const char last = out.back();
            if (last != '[' && last != '{' && last != ':')
                out.push_back(',');
        }
    }

    template <class Integer> static void appendInteger(std::string& out, Integer value)
    {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    bool fail(std::string text)
    {
        if (!error_)
            error_ = std::move(text);
        return false;
    }

    void reject(Field field, std::string text)
    {
        problems_[static_cast<int>(field)] = std::move(text);
    }

    void rejectKind(Field field, Kind found)
    {
        static constexpr std::string_view expected[] = {"a number", "a string", "an array"};
        const auto index = static_cast<int>(field);
        reject(field, "field \"" + std::string(fieldNames[index]) + "\" must be " +
                          std::string(expected[index]) + ", but is " +
                          std::string(kindNames[static_cast<int>(found)]));
    }

    void chooseSlot(const std::string& name)
    {
        slot_ = Slot::skip;
        for (int i = 0; i < 3; ++i)
        {
            const int rank = name == fieldNames[i]                     ? 2
                             : equalsIgnoringCase(name, fieldNames[i]) ? 1
                                                                       : 0;
            if (rank == 0 || rank < ranks_[i])
                continue;
            ranks_[i] = rank;
            // The new key replaces whatever an earlier key put into the field.
            problems_[i].reset();
            switch (static_cast<Field>(i))
            {
            case Field::id:
                message_.id = 0;
                slot_ = Slot::id;
                break;
            case Field::method:
                message_.method.clear();
                slot_ = Slot::method;
                break;
            case Field::params:
                message_.params.clear();
                slot_ = Slot::params;
                break;
            }
            return;
        }
    }

    // A value that is no container. `write` appends its JSON text.
    template <class Write> bool scalar(Kind kind, Write write)
    {
        if (depth_ == 0)
            return fail("message must be a JSON object, but is " +
                        std::string(kindNames[static_cast<int>(kind)]));
        if (depth_ == 1)
        {
            // Null leaves a field empty; the right kinds were taken above.
            if (kind != Kind::null)
                mismatch(kind);
            return true;
        }
        if (collecting_)
        {
            if (depth_ == 2)
                message_.params.emplace_back();
            std::string& out = message_.params.back();
            separate(out);
            write(out);
        }
        return true;
    }

    void mismatch(Kind kind)
    {
        switch (slot_)
        {
        case Slot::id:
            rejectKind(Field::id, kind);
            return;
        case Slot::method:
            rejectKind(Field::method, kind);
            return;
        case Slot::params:
            rejectKind(Field::params, kind);
            return;
        case Slot::skip:
            return;
        }
    }

    bool open(Kind kind, char bracket)
    {
        if (depth_ == 0)
        {
            if (kind != Kind::object)
                return fail("message must be a JSON object, but is array");
        }
        else if (depth_ == 1)
        {
            if (slot_ == Slot::params && kind == Kind::array)
                collecting_ = true;
            else
                mismatch(kind);
        }
        else if (collecting_)
        {
            if (depth_ == 2)
                message_.params.emplace_back();
            std::string& out = message_.params.back();
            separate(out);
            out.push_back(bracket);
        }
        ++depth_;
        return true;
    }

    bool close(char bracket)
    {
        --depth_;
        if (collecting_)
        {
            if (depth_ == 1)
                collecting_ = false;
            else
                message_.params.back().push_back(bracket);
        }
        return true;
    }

    BridgeMessage& message_;
    std::size_t depth_ = 0;
    Slot slot_ = Slot::skip;
    bool collecting_ = false;
    int ranks_[3] = {0, 0, 0};
    std::optional<std::string> problems_[3];
    std::optional<std::string> error_;
};

// Reads the quick form; each step either consumes what it names or leaves `at` alone.
struct QuickScanner
{
    std::string_view text;
    std::size_t at = 0;

    bool literal(std::string_view expected)
    {
        if (text.substr(at, expected.size()) != expected)
            return false;
        at += expected.size();
        return true;
    }

    // A string of printable ASCII without escapes.
    bool plainString()
    {
        if (at >= text.size() || text[at] != '"')
            return false;
        for (std::size_t i = at + 1; i < text.size(); ++i)
        {
            const char c = text[i];
            if (c == '"')
            {
                at = i + 1;
                return true;
            }
            if (c < 0x20 || c > 0x7e || c == '\\')
                return false;
        }
        return false;
    }

    // -?(0|[1-9][0-9]*) with at most 18 digits, which always fits 64 bits.
    bool integer(std::int64_t* value)
    {
        std::size_t i = at;
        const bool negative = i < text.size() && text[i] == '-';
        if (negative)
            ++i;
        const std::size_t first = i;
        std::int64_t number = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 18)
            number = number * 10 + (text[i++] - '0');
        const std::size_t digits = i - first;
        if (digits == 0 || digits > 18 || (digits > 1 && text[first] == '0'))
            return false;
        if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                                (text[i] >= '0' && text[i] <= '9')))
            return false;
        if (value)
            *value = negative ? -number : number;
        at = i;
        return true;
    }
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at)
{
    if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i)
    {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A page's JSON.stringify writes a lone UTF-16 surrogate as a \uXXXX escape, which nlohmann
// refuses; such escapes are read as U+FFFD instead, like any other text that is no character.
// Returns the repaired copy, or nullopt when there is nothing to repair.
std::optional<std::string> withoutLoneSurrogates(std::string_view text)
{
    std::optional<std::string> repaired;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '"')
            inString = !inString;
        if (!inString || c != '\\')
            continue;
        const long unit = escapedUnit(text, i);
        if (unit < 0xD800 || unit > 0xDFFF)
        {
            ++i; // the escaped character, whatever it is
            continue;
        }
        if (unit <= 0xDBFF)
        {
            const long next = escapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF)
            {
                i += 11; // a proper pair
                continue;
            }
        }
        if (!repaired)
            repaired.emplace(text);
        repaired->replace(i, 6, "\\ufffd");
        i += 5;
    }
    return repaired;
}

void appendDecimal(std::string& out, std::int64_t value)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string settleScript(std::int64_t id, std::string_view settle, std::string_view argument,
                         bool argumentIsText)
{
    std::string script;
    script.reserve(argument.size() + (argumentIsText ? argument.size() / 8 + 2 : 0) + 80);
    script.append("window._rpc[");
    appendDecimal(script, id);
    script.append("].").append(settle).push_back('(');
    if (argumentIsText)
        appendJsonString(script, argument);
    else
        script.append(argument);
    script.append("); window._rpc[");
    appendDecimal(script, id);
    script.append("] = undefined");
    return script;
}

// The rest of the glue, after `var name = ...;`. The installed function keeps the table that
// was current when the glue ran; the entry is stored before the message is posted so that a
// reply can never find it missing.
constexpr std::string_view glueBody =
    " var RPC = window._rpc = (window._rpc || {nextSeq: 1});"
    " window[name] = function() {"
    " var seq = RPC.nextSeq++;"
    " var promise = new Promise(function(resolve, reject) {"
    " RPC[seq] = {resolve: resolve, reject: reject}; });"
    " window.external.invoke(JSON.stringify({"
    "id: seq, method: name, params: Array.prototype.slice.call(arguments)}));"
    " return promise; };"
    " })()";
} // namespace

bool decodeBridgeMessageQuickly(std::string_view text, BridgeMessage& message)
{
    QuickScanner scanner{text};
    if (!scanner.literal("{\"id\":") || !scanner.integer(&message.id) ||
        !scanner.literal(",\"method\":"))
        return false;
    const std::size_t methodStart = scanner.at;
    if (!scanner.plainString())
        return false;
    message.method.assign(text.substr(methodStart + 1, scanner.at - methodStart - 2));
    if (!scanner.literal(",\"params\":["))
        return false;
    message.params.clear();
    if (!scanner.literal("]"))
    {
        do
        {
            const std::size_t start = scanner.at;
            if (!(scanner.plainString() || scanner.integer(nullptr) || scanner.literal("null") ||
                  scanner.literal("true") || scanner.literal("false")))
                return false;
            message.params.emplace_back(text.substr(start, scanner.at - start));
        } while (scanner.literal(","));
        if (!scanner.literal("]"))
            return false;
    }
    return scanner.literal("}") && scanner.at == text.size();
}

std::optional<std::string> decodeBridgeMessage(std::string_view text, BridgeMessage& message)
{
    // Almost every message comes straight from the glue in the quick form; nlohmann's reader
    // costs most of a microsecond even for those.
    if (decodeBridgeMessageQuickly(text, message))
        return std::nullopt;
    message = BridgeMessage();
    return decodeBridgeMessageByReader(text, message);
}

std::optional<std::string> decodeBridgeMessageByReader(std::string_view text,
                                                       BridgeMessage& message)
{
    const std::optional<std::string> repaired = withoutLoneSurrogates(text);
    if (repaired)
        text = *repaired;
    // nlohmann skips a leading byte-order mark, which is not JSON white space.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string("syntax error at byte 1: a byte-order mark is not JSON white space");
    MessageReader reader(message);
    try
    {
        Json::sax_parse(text.data(), text.data() + text.size(), &reader);
    }
    catch (const std::exception& error)
    {
        return jsonReaderMessage(error);
    }
    return reader.finish();
}

std::string glueScript(std::string_view name)
{
    std::string script;
    script.reserve(name.size() + glueBody.size() + 40);
    script.append("(function() { var name = ");
    appendJsonString(script, name);
    script.push_back(';');
    script.append(glueBody);
    return script;
}

std::string resolveScript(std::int64_t id, std::string_view resultJson)
{
    return settleScript(id, "resolve", resultJson, false);
}

std::string rejectScript(std::int64_t id, std::string_view errorText)
{
    return settleScript(id, "reject", errorText, true);
}

std::string jsonReaderMessage(const std::exception& error)
{
    std::string_view text = error.what();
    if (text.substr(0, 16) == "[json.exception.")
    {
        const auto end = text.find("] ");
        if (end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}
} // namespace quillmere
