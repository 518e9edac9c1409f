// Decoding posted messages the quick way or by the reader, and the page scripts.
#include "bridge/bridge_message.hpp"

#include "bridge/json_writer.hpp"
#include "core/append_integer.hpp"

namespace quillmere
{
namespace
{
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

std::string settleScript(std::int64_t id, std::string_view settle, std::string_view argument,
                         bool argumentIsText)
{
    std::string script;
    script.reserve(argument.size() + (argumentIsText ? argument.size() / 8 + 2 : 0) + 80);
    script.append("window._rpc[");
    appendInteger(script, id);
    script.append("].").append(settle).push_back('(');
    if (argumentIsText)
        appendJsonString(script, argument);
    else
        script.append(argument);
    script.append("); window._rpc[");
    appendInteger(script, id);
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
