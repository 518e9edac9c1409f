// Reading a posted message in full, with nlohmann's SAX parser, into its three fields.
#include "bridge/bridge_message.hpp"

#include "bridge/json_writer.hpp"
#include "core/append_integer.hpp"
#include "core/text.hpp"

#include <nlohmann/json.hpp>

#include <cstring>
#include <limits>

namespace quillmere
{
namespace
{
using Json = nlohmann::json;

// The kinds of JSON value, as decoding errors name them.
enum class Kind
{
    null,
    boolean,
    number,
    string,
    array,
    object,
};

std::string_view kindName(Kind kind)
{
    switch (kind)
    {
    case Kind::null:
        return "null";
    case Kind::boolean:
        return "boolean";
    case Kind::number:
        return "number";
    case Kind::string:
        return "string";
    case Kind::array:
        return "array";
    case Kind::object:
        return "object";
    }
    return "value";
}

enum class Field
{
    id,
    method,
    params,
};

std::string_view fieldName(Field field)
{
    switch (field)
    {
    case Field::id:
        return "id";
    case Field::method:
        return "method";
    case Field::params:
        return "params";
    }
    return "";
}

// The one kind besides null that a field takes.
Kind fieldKind(Field field)
{
    switch (field)
    {
    case Field::id:
        return Kind::number;
    case Field::method:
        return Kind::string;
    case Field::params:
        return Kind::array;
    }
    return Kind::null;
}

std::string_view withArticle(Kind kind)
{
    return kind == Kind::array || kind == Kind::object ? "an " : "a ";
}

// The field a key names and how closely: 2 for the exact spelling, 1 for other capitals.
struct KeyMatch
{
    Field field;
    int rank;
};

std::optional<KeyMatch> matchKey(std::string_view key)
{
    for (const Field field : {Field::id, Field::method, Field::params})
    {
        if (key == fieldName(field))
            return KeyMatch{field, 2};
        if (equalsIgnoringCase(key, fieldName(field)))
            return KeyMatch{field, 1};
    }
    return std::nullopt;
}

// How much of a page's text an error quotes: enough to recognise it, never a flood in the log.
constexpr std::size_t excerptLimit = 200;

// `text` as an error quotes it: at most `limit` bytes, cut at a character boundary, with each
// byte that is no part of valid UTF-8 and each control character written as \xHH; a cut text
// ends in "..." and the size of the whole. The result is valid UTF-8 on one line.
std::string excerpt(std::string_view text, std::size_t limit = excerptLimit)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : validUtf8Length(text.substr(i));
        if (i + std::max<std::size_t>(length, 1) > limit)
            break;
        if (length == 0 || byte < 0x20 || byte == 0x7f)
        {
            const char escaped[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
            out.append(escaped, sizeof escaped);
            length = 1;
        }
        else
            out.append(text.substr(i, length));
        i += length;
    }
    if (i < text.size())
    {
        out.append("... (");
        appendInteger(out, text.size());
        out.append(" bytes)");
    }
    return out;
}

// Writes each element of `params`, however deeply nested, back as JSON text in the writer's
// form: strings re-escaped, numbers as the page wrote them.
class ParamsWriter
{
  public:
    explicit ParamsWriter(std::vector<std::string>& params) : params_(params) {}

    // A value that is no container; `write` appends its JSON text.
    template <class Write> void scalar(Write write) { write(next()); }
    void open(char bracket)
    {
        next().push_back(bracket);
        ++level_;
    }
    // Closes a container inside an element; the params array itself is closed by the reader.
    void close(char bracket)
    {
        params_.back().push_back(bracket);
        --level_;
    }
    void key(std::string_view name)
    {
        std::string& out = next();
        appendJsonString(out, name);
        out.push_back(':');
    }

  private:
    // The text that the next value goes into: a new element at the top, else the open one with a
    // comma when a value precedes it.
    std::string& next()
    {
        if (level_ == 0)
            return params_.emplace_back();
        std::string& out = params_.back();
        const char last = out.back();
        if (last != '[' && last != '{' && last != ':')
            out.push_back(',');
        return out;
    }

    std::vector<std::string>& params_;
    std::size_t level_ = 0; // containers open inside the current element
};

// The SAX handler for one message. Depth 0 is the whole text, depth 1 the values under the
// envelope's keys, and deeper values belong to a field's container: written out when it is the
// params being kept, else skipped.
//
// A field may be named by several keys. Each value under any of them must be of the field's
// kind or null, whether it is kept or not; the value kept is the last under the best-ranked key
// (an exact spelling beats other capitals). The first wrong value ends the reading.
class MessageReader
{
  public:
    explicit MessageReader(BridgeMessage& message) : message_(message), params_(message.params) {}

    const std::optional<std::string>& error() const { return error_; }

    bool null()
    {
        // The text null as a whole is a message with every field empty; under a key, null leaves
        // the field empty.
        if (depth_ <= 1)
            return true;
        return scalar([](std::string& out) { out.append("null"); });
    }
    bool boolean(bool value)
    {
        if (depth_ <= 1)
            return accepts(Kind::boolean);
        return scalar([&](std::string& out) { out.append(value ? "true" : "false"); });
    }
    bool number_integer(std::int64_t value)
    {
        if (depth_ <= 1)
        {
            if (!accepts(Kind::number))
                return false;
            if (keeping(Field::id))
                message_.id = value;
            return true;
        }
        return scalar([&](std::string& out) { appendInteger(out, value); });
    }
    bool number_unsigned(std::uint64_t value)
    {
        if (depth_ <= 1)
        {
            if (!accepts(Kind::number))
                return false;
            if (target_ == Field::id &&
                value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            {
                std::string text = "field \"id\" is beyond the signed 64-bit range: ";
                appendInteger(text, value);
                return fail(std::move(text));
            }
            if (keeping(Field::id))
                message_.id = static_cast<std::int64_t>(value);
            return true;
        }
        return scalar([&](std::string& out) { appendInteger(out, value); });
    }
    bool number_float(double, const std::string& text)
    {
        if (depth_ <= 1)
        {
            if (!accepts(Kind::number))
                return false;
            if (target_ != Field::id)
                return true;
            const bool integral = text.find_first_of(".eE") == std::string::npos;
            return fail((integral ? "field \"id\" is beyond the signed 64-bit range: "
                                  : "field \"id\" must be an integer, but is ") +
                        excerpt(text));
        }
        return scalar([&](std::string& out) { out.append(text); });
    }
    bool string(std::string& value)
    {
        if (depth_ <= 1)
        {
            if (!accepts(Kind::string))
                return false;
            if (keeping(Field::method))
                message_.method = std::move(value);
            return true;
        }
        return scalar([&](std::string& out) { appendJsonString(out, value); });
    }
    bool binary(Json::binary_t&) { return fail("message holds binary data"); }

    bool start_object(std::size_t)
    {
        if (depth_ == 1 && !accepts(Kind::object))
            return false;
        if (collecting_)
            params_.open('{');
        ++depth_;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (depth_ <= 1)
        {
            if (!accepts(Kind::array))
                return false;
            collecting_ = keeping(Field::params);
        }
        else if (collecting_)
            params_.open('[');
        ++depth_;
        return true;
    }
    bool end_object() { return close('}'); }
    bool end_array() { return close(']'); }

    bool key(std::string& name)
    {
        if (depth_ == 1)
            chooseTarget(name);
        else if (collecting_)
            params_.key(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string& lastToken,
                     const nlohmann::detail::exception& error)
    {
        std::string text = jsonReaderMessage(error);
        // nlohmann quotes the token it stopped in, which may be most of the message.
        const std::size_t at = lastToken.empty() ? std::string::npos : text.find(lastToken);
        if (at != std::string::npos)
            text.replace(at, lastToken.size(), excerpt(lastToken));
        // The rest is nlohmann's own wording; bounded all the same, should it ever quote more.
        return fail(excerpt(text, 4 * excerptLimit));
    }

  private:
    bool fail(std::string text)
    {
        if (!error_)
            error_ = std::move(text);
        return false;
    }

    // Whether the value of the current key may be read on: true for a key that names no field
    // and for a value of the field's kind; otherwise the decoding fails.
    bool accepts(Kind found)
    {
        if (depth_ == 0)
            return found == Kind::object ||
                   fail("message must be a JSON object, but is " + std::string(kindName(found)));
        if (!target_ || found == fieldKind(*target_))
            return true;
        const Kind expected = fieldKind(*target_);
        return fail("field \"" + std::string(fieldName(*target_)) + "\" must be " +
                    std::string(withArticle(expected)) + std::string(kindName(expected)) +
                    ", but is " + std::string(kindName(found)));
    }

    bool keeping(Field field) const { return target_ == field && keep_; }

    int& rank(Field field)
    {
        switch (field)
        {
        case Field::id:
            return idRank_;
        case Field::method:
            return methodRank_;
        case Field::params:
            return paramsRank_;
        }
        return idRank_;
    }

    void chooseTarget(std::string_view name)
    {
        const std::optional<KeyMatch> match = matchKey(name);
        target_.reset();
        keep_ = false;
        if (!match)
            return;
        target_ = match->field;
        int& best = rank(match->field);
        if (match->rank < best)
            return; // read for its kind only
        best = match->rank;
        keep_ = true;
        // The new key's value replaces whatever an earlier key put into the field; a null leaves
        // it empty.
        switch (match->field)
        {
        case Field::id:
            message_.id = 0;
            return;
        case Field::method:
            message_.method.clear();
            return;
        case Field::params:
            message_.params.clear();
            return;
        }
    }

    // A value inside a field's container.
    template <class Write> bool scalar(Write write)
    {
        if (collecting_)
            params_.scalar(write);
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
                params_.close(bracket);
        }
        return true;
    }

    BridgeMessage& message_;
    ParamsWriter params_;
    std::size_t depth_ = 0;
    std::optional<Field> target_; // the field the current key names, if any
    bool keep_ = false;           // whether the current key's value is kept
    bool collecting_ = false;     // whether the params array being read is kept
    int idRank_ = 0;
    int methodRank_ = 0;
    int paramsRank_ = 0;
    std::optional<std::string> error_;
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

std::string syntaxErrorAt(std::size_t offset, std::string_view what)
{
    std::string text = "syntax error at byte ";
    appendInteger(text, offset + 1);
    text.append(": ").append(what);
    return text;
}
} // namespace

std::optional<std::string> decodeBridgeMessageByReader(std::string_view text,
                                                       BridgeMessage& message)
{
    // nlohmann takes a NUL for the end of the input and would ignore whatever follows it; no NUL
    // can stand in JSON text, inside a string or out.
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        return syntaxErrorAt(static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()),
                             "a NUL byte cannot stand in JSON text");
    // nlohmann skips a leading byte-order mark, which is not JSON white space.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return syntaxErrorAt(0, "a byte-order mark is not JSON white space");
    const std::optional<std::string> repaired = withoutLoneSurrogates(text);
    if (repaired)
        text = *repaired;
    MessageReader reader(message);
    try
    {
        Json::sax_parse(text.data(), text.data() + text.size(), &reader);
    }
    catch (const std::exception& error)
    {
        return excerpt(jsonReaderMessage(error));
    }
    return reader.error();
}
} // namespace quillmere
