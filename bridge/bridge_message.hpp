// What travels between a page and the host for one call of a bound function: the message the
// page posts, and the scripts the host runs in the page (the per-name glue and the scripts that
// settle a call's promise).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere
{
// One call as the page posted it.
struct BridgeMessage
{
    std::int64_t id = 0;
    std::string method;
    std::vector<std::string> params; // each param its undecoded JSON text
};

// Decodes `text` into `message`, which should be fresh. Returns nullopt on success, else the
// decoding error's text, which quotes at most a short, escaped excerpt of `text`. The whole text
// must be one JSON object (or null) with nothing but white space around it; other keys are
// ignored and a null field stays empty. A field may be named by several keys, in any letter
// case: every value under them must be of the field's kind or null, and the one kept is the
// last under an exact spelling, or, with none, the last under other capitals.
std::optional<std::string> decodeBridgeMessage(std::string_view text, BridgeMessage& message);

// The two ways decodeBridgeMessage goes, public so that tests can hold them against each other.
// The quick way takes only the exact form the glue posts for plain arguments (keys in order, no
// white space, strings of printable ASCII without escapes, integers, null, true, false) and keeps
// each param's text as posted; it returns false, leaving `message` unspecified, for anything
// else. The reader takes every JSON text and writes params back in the writer's form.
bool decodeBridgeMessageQuickly(std::string_view text, BridgeMessage& message);
std::optional<std::string> decodeBridgeMessageByReader(std::string_view text,
                                                       BridgeMessage& message);

// The start-up script that gives every new document the page function `name`.
std::string glueScript(std::string_view name);

// The script that fulfils call `id` with `resultJson` (JSON text) and clears its entry.
std::string resolveScript(std::int64_t id, std::string_view resultJson);

// The script that rejects call `id` with the string `errorText` and clears its entry.
std::string rejectScript(std::int64_t id, std::string_view errorText);

// The message of an error from the JSON reader, without nlohmann's "[json.exception.*] " tag.
std::string jsonReaderMessage(const std::exception& error);
} // namespace quillmere
