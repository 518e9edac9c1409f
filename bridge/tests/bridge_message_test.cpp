// Decoding posted messages, and the exact texts of the scripts sent to pages.
#include "bridge/bridge_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace quillmere
{
namespace
{
using Strings = std::vector<std::string>;
using namespace std::string_literals;
// Tables of inputs and exact results pin down how a posted message is decoded and how the scripts
// that answer it are spelled. The first tests cover the general decoder, with texts it takes and
// texts it refuses; the next two cover the script builders, whose output the page runs as code.
// The last part holds a narrow quick decoder to the general reader: where the quick one accepts a
// text, both must yield the same message, and the texts it declines are listed too. The tests
// share these two limits and a comparing helper but no changing state, so their order does not
// matter.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
// Both limits are themselves valid ids. One step past either, as in 9223372036854775808 or
// -9223372036854775809, is among the refused texts.
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// Covers the lenient side of decoding: missing fields, null fields, a bare null message and
// unknown keys all succeed. A nested "id" inside another field's object is not mistaken for the
// message's own, so {"x":{"id":"no"}} leaves the id at 0.
TEST(BridgeMessage, DecodesWhatTheRulesAccept)
{
    struct Case
    {
        // The fields after the text are the whole expected message, so a row also states what
        // absent fields come to: id 0, an empty method and no params.
        std::string text;
        std::int64_t id;
        std::string method;
        Strings params;
    };
    // Without an exact key the last spelling wins, so {"ID":2,"Id":3} gives 3. A null counts only
    // under the key that wins: {"id":4,"id":null} falls back to 0, while {"id":4,"ID":null} stays
    // 4. Param numbers keep their spelling, as -1.50 does, because parsing and rewriting them
    // could change it; strings are rewritten, so an escaped letter A comes out as a plain A.
    const Case cases[] = {
        {R"({"id":1,"method":"quillmereOpenExternal","params":["https://x"]})",
         1,
         "quillmereOpenExternal",
         {R"("https://x")"}},
        {" \t\r\n{\"id\":2} \n", 2, "", {}},
        {"null", 0, "", {}},
        {" null\n", 0, "", {}},
        {"{}", 0, "", {}},
        {R"({"id":null,"method":null,"params":null})", 0, "", {}},
        {R"({"other":1,"ids":2,"x":{"id":"no"},"y":[{"method":5}]})", 0, "", {}},
        // Keys without regard to case; an exact key wins wherever it stands.
        {R"({"ID":5,"METHOD":"m","Params":[1]})", 5, "m", {"1"}},
        {R"({"id":1,"ID":2,"Id":3})", 1, "", {}},
        {R"({"ID":2,"id":1,"iD":3})", 1, "", {}},
        {R"({"ID":2,"Id":3})", 3, "", {}},
        {R"({"id":4,"ID":null})", 4, "", {}},
        {R"({"id":4,"id":null})", 0, "", {}},
        {R"({"params":[1],"PARAMS":[2]})", 0, "", {"1"}},
        {R"({"method":"a","method":"b"})", 0, "b", {}},
        // Ids within the signed 64-bit range.
        {R"({"id":0})", 0, "", {}},
        {R"({"id":-0})", 0, "", {}},
        {R"({"id":-17})", -17, "", {}},
        {R"({"id":9223372036854775807})", int64Max, "", {}},
        {R"({"id":-9223372036854775808})", int64Min, "", {}},
        // Each param is kept as JSON text: numbers as written, strings in the writer's form.
        {R"({"params":[null,true,false,0,-1.50,1E5,18446744073709551615,"<\/\u0041\n"]})",
         0,
         "",
         {"null", "true", "false", "0", "-1.50", "1E5", "18446744073709551615", R"("\u003c/A\n")"}},
        {R"({"params":[[], {}, [[1, [2]], {"a": {"b": [null]}}], {"k": "v", "l": [1, 2]}]})",
         0,
         "",
         {"[]", "{}", R"([[1,[2]],{"a":{"b":[null]}}])", R"({"k":"v","l":[1,2]})"}},
        {"{\"method\":\"\xC3\xA9\\u2028\"}", 0, "\xC3\xA9\xE2\x80\xA8", {}},
        // Lone surrogates, as a page's JSON.stringify escapes them, read as U+FFFD.
        {R"({"method":"a\ud800b\udfffc\ud83d\ude00\\ud800","params":["\udbff"]})",
         0,
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xF0\x9F\x98\x80\\ud800",
         {"\"\xEF\xBF\xBD\""}},
    };
    for (const Case& c : cases)
    {
        // A fresh message for each case, so nothing decoded earlier can pass for this case's
        // result.
        BridgeMessage message;
        // No value means success; the text is streamed after each check so that a failure names
        // its row.
        EXPECT_EQ(decodeBridgeMessage(c.text, message), std::nullopt) << c.text;
        EXPECT_EQ(message.id, c.id) << c.text;
        EXPECT_EQ(message.method, c.method) << c.text;
        EXPECT_EQ(message.params, c.params) << c.text;
    }
}

// Covers both kinds of refusal: JSON of the wrong shape, and text that is not one JSON value. A
// number's spelling counts, not just its value, so 1e2 is refused as an id although it equals 100.
TEST(BridgeMessage, RefusesWhatTheRulesRefuse)
{
    struct Case
    {
        // A std::string rather than a C string, so that rows can hold NUL bytes and be decoded at
        // full length.
        std::string text;
        std::string error;
        bool exact = true; // the bridge's own texts are exact; the reader's are matched in part
    };
    // When several fields are wrong, the id is reported first: {"id":"x","method":5} complains of
    // the id alone. In the NUL rows the s suffix keeps the literal from ending early; {"id":1}
    // takes 8 bytes, so the NUL after it is reported at byte 9.
    const Case cases[] = {
        {"[]", "message must be a JSON object, but is array"},
        {R"("text")", "message must be a JSON object, but is string"},
        {"12", "message must be a JSON object, but is number"},
        {"-1.5", "message must be a JSON object, but is number"},
        {"true", "message must be a JSON object, but is boolean"},
        {"false", "message must be a JSON object, but is boolean"},
        {R"({"id":1.0})", "field \"id\" must be an integer, but is 1.0"},
        {R"({"id":1e2})", "field \"id\" must be an integer, but is 1e2"},
        {R"({"id":"1"})", "field \"id\" must be a number, but is string"},
        {R"({"id":true})", "field \"id\" must be a number, but is boolean"},
        {R"({"id":[1]})", "field \"id\" must be a number, but is array"},
        {R"({"id":9223372036854775808})",
         "field \"id\" is beyond the signed 64-bit range: 9223372036854775808"},
        {R"({"id":-9223372036854775809})",
         "field \"id\" is beyond the signed 64-bit range: -9223372036854775809"},
        {R"({"id":99999999999999999999999})",
         "field \"id\" is beyond the signed 64-bit range: 99999999999999999999999"},
        {R"({"ID":1.5})", "field \"id\" must be an integer, but is 1.5"},
        {R"({"id":"x","ID":3})", "field \"id\" must be a number, but is string"},
        {R"({"method":5})", "field \"method\" must be a string, but is number"},
        {R"({"Method":{}})", "field \"method\" must be a string, but is object"},
        {R"({"params":{}})", "field \"params\" must be an array, but is object"},
        {R"({"params":"x"})", "field \"params\" must be an array, but is string"},
        {R"({"id":"x","method":5})", "field \"id\" must be a number, but is string"},
        // A wrong kind under any key that names a field fails, whichever key's value is kept.
        {R"({"id":1.5,"id":2})", "field \"id\" must be an integer, but is 1.5"},
        {R"({"id":2,"id":1.5})", "field \"id\" must be an integer, but is 1.5"},
        {R"({"ID":"x","id":4})", "field \"id\" must be a number, but is string"},
        {R"({"id":4,"ID":"x"})", "field \"id\" must be a number, but is string"},
        {R"({"id":4,"Id":99999999999999999999})",
         "field \"id\" is beyond the signed 64-bit range: 99999999999999999999"},
        {R"({"method":"m","METHOD":[]})", "field \"method\" must be a string, but is array"},
        {R"({"params":[],"Params":{"a":1}})", "field \"params\" must be an array, but is object"},
        {R"({"Params":true,"params":[]})", "field \"params\" must be an array, but is boolean"},
        // Not one JSON value, as nlohmann's reader words it.
        {"", "syntax error", false},
        {"   ", "syntax error", false},
        {"{", "syntax error", false},
        {"{} {}", "syntax error", false},
        {"{}x", "syntax error", false},
        {"{\"id\":1,}", "syntax error", false},
        {"{'id':1}", "syntax error", false},
        {"{\"id\":01}", "syntax error", false},
        {"{\"params\":[1e999]}", "number overflow", false},
        {"{\"method\":\"\xff\"}", "ill-formed UTF-8", false},
        {"\xEF\xBB\xBF{}", "byte-order mark", false},
        {"\f{}", "syntax error", false},
        // A NUL ends nothing: the whole text must be one JSON value.
        {"{\"id\":1}\0{\"id\":2}"s, "syntax error at byte 9", false},
        {"{\"id\":1}\0"s, "syntax error at byte 9", false},
        {"{\"id\":1,\"method\":\"m\",\"params\":[]}\0"s, "NUL", false},
        {"{\"method\":\"a\0b\"}"s, "NUL", false},
    };
    for (const Case& c : cases)
    {
        BridgeMessage message;
        const auto error = decodeBridgeMessage(c.text, message);
        // Must stop the test here, since the checks below dereference the error.
        ASSERT_TRUE(error.has_value()) << c.text;
        // Partial matching keeps the rows for malformed text independent of the rest of the
        // library's wording, such as its description of the last token read.
        if (c.exact)
            EXPECT_EQ(*error, c.error) << c.text;
        else
            EXPECT_NE(error->find(c.error), std::string::npos) << c.text << " gave " << *error;
        // The library starts its exception texts with this tag; it must be stripped before the
        // error is returned. Checked for the exact rows as well.
        EXPECT_EQ(error->find("[json.exception"), std::string::npos) << *error;
    }
}

// Each script settles the promise stored under the id and then clears that slot, so both halves
// must carry the same id, including negative ids and the two limits.
TEST(BridgeScripts, ResolveAndRejectTexts)
{
    struct Case
    {
        std::string script;
        std::string expected;
    };
    const Case cases[] = {
        {resolveScript(1, "null"), "window._rpc[1].resolve(null); window._rpc[1] = undefined"},
        {resolveScript(0, R"({"a":[1]})"),
         R"(window._rpc[0].resolve({"a":[1]}); window._rpc[0] = undefined)"},
        {resolveScript(-42, "true"),
         "window._rpc[-42].resolve(true); window._rpc[-42] = undefined"},
        {resolveScript(int64Max, "1"), "window._rpc[9223372036854775807].resolve(1); "
                                       "window._rpc[9223372036854775807] = undefined"},
        {rejectScript(int64Min, "x"), "window._rpc[-9223372036854775808].reject(\"x\"); "
                                      "window._rpc[-9223372036854775808] = undefined"},
        {rejectScript(3, "function arguments mismatch"),
         R"(window._rpc[3].reject("function arguments mismatch"); window._rpc[3] = undefined)"},
        {rejectScript(5, "say \"hi\" C:\\dir\r\n</script>\xE2\x80\xA8\xE2\x80\xA9&\xff"),
         R"(window._rpc[5].reject("say \"hi\" C:\\dir\r\n\u003c/script\u003e\u2028\u2029\u0026\ufffd"); )"
         "window._rpc[5] = undefined"},
        {rejectScript(6, "a\0b"s),
         R"(window._rpc[6].reject("a\u0000b"); window._rpc[6] = undefined)"},
    };
    // Whole scripts are compared, so even a changed space or semicolon shows up here.
    for (const Case& c : cases)
        EXPECT_EQ(c.script, c.expected);
}

// The name is pasted into script source, so it has to be escaped like any other text. This one
// holds a quote that could end the string, a closing script tag and a U+2028 line separator.
TEST(BridgeScripts, GlueNamesTheFunctionAsAJsonString)
{
    const std::string glue = glueScript("open\"</script>\xE2\x80\xA8");
    // Only the opening is spelled out, up to the semicolon after the name; the body can change
    // without touching this check.
    const std::string head = R"((function() { var name = "open\"\u003c/script\u003e\u2028";)";
    EXPECT_EQ(glue.substr(0, head.size()), head);
    // The last four characters close the function and call it at once, so the glue takes effect as
    // soon as the script is evaluated.
    EXPECT_EQ(glue.substr(glue.size() - 4), "})()");
    // A raw NUL could cut the script short wherever it is handled as a C string.
    EXPECT_EQ(glue.find('\0'), std::string::npos);
    // Everything after the name is the same for every name.
    EXPECT_EQ(glueScript("a").substr(31), glueScript("b").substr(31));
}
} // namespace
} // namespace quillmere

namespace quillmere
{
namespace
{
// Param texts from the two ways compared by value: the quick way keeps them as posted.
void expectSameMessage(std::string_view text, const BridgeMessage& quick)
{
    // Filled by the general reader and used as the reference for the quick result.
    BridgeMessage read;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's loop
    // goes on to its next text.
    ASSERT_EQ(decodeBridgeMessageByReader(text, read), std::nullopt) << text;
    EXPECT_EQ(quick.id, read.id) << text;
    EXPECT_EQ(quick.method, read.method) << text;
    // Has to hold before the loop, which indexes both lists by the reader's count.
    ASSERT_EQ(quick.params.size(), read.params.size()) << text;
    for (std::size_t i = 0; i < read.params.size(); ++i)
        EXPECT_EQ(nlohmann::json::parse(quick.params[i]), nlohmann::json::parse(read.params[i]))
            << text;
}

// The quick way takes one fixed layout: id, method and params in that order, with no space between
// tokens, plain ASCII strings without escapes, and params that are null, booleans, integers or
// strings. Declining a text is not an error, but accepting one that the reader would refuse or
// read differently would be.
TEST(BridgeMessage, TheQuickWayAgreesWithTheReader)
{
    // The ids here reach 18 digits, a length that fits a signed 64-bit integer whatever the digits
    // are. A 19-digit id such as 1234567890123456789 also fits, yet it appears among the declined
    // texts below.
    const char* quick[] = {
        R"({"id":1,"method":"quillmereOpenExternal","params":["https://a.example/?x=1&y=<2>"]})",
        R"({"id":0,"method":"","params":[]})",
        R"({"id":-0,"method":"m","params":[null,true,false,0,-12,"",""]})",
        R"({"id":999999999999999999,"method":"m","params":[-999999999999999999]})",
        R"({"id":-999999999999999999,"method":"m","params":[" ~!@#$%^&*()_+{}|:<>?/'"]})",
    };
    for (const char* text : quick)
    {
        BridgeMessage message;
        // Stops before the comparison if the text was declined, since the message would then hold
        // no result worth comparing.
        ASSERT_TRUE(decodeBridgeMessageQuickly(text, message)) << text;
        expectSameMessage(text, message);
    }
    // Everything else is left to the reader, which may accept or refuse it.
    const std::string others[] = {
        R"({"id":1,"method":"m","params":[]} )",
        R"( {"id":1,"method":"m","params":[]})",
        R"({"id":1,"method":"m","params":[],"x":1})",
        R"({"method":"m","id":1,"params":[]})",
        R"({"ID":1,"method":"m","params":[]})",
        R"({"id":1,"method":"m","params":["\u0041"]})",
        R"({"id":1,"method":"m\n","params":[]})",
        "{\"id\":1,\"method\":\"\xC3\xA9\",\"params\":[]}",
        R"({"id":1,"method":"m","params":[1.5]})",
        R"({"id":1,"method":"m","params":[1e3]})",
        R"({"id":1,"method":"m","params":[[]]})",
        R"({"id":1,"method":"m","params":[{}]})",
        R"({"id":1,"method":"m","params":[1,]})",
        R"({"id":1,"method":"m","params":[,1]})",
        R"({"id":01,"method":"m","params":[]})",
        R"({"id":1234567890123456789,"method":"m","params":[]})",
        R"({"id":9223372036854775807,"method":"m","params":[]})",
        R"({"id":99999999999999999999,"method":"m","params":[]})",
        R"({"id":1,"method":"m","params":[nul]})",
        R"({"id":1,"method":"m","params":["a]})",
        std::string(R"({"id":1,"method":"m","params":[]})") + '\0',
        R"({"id":1,"method":null,"params":[]})",
        R"({"id":-,"method":"m","params":[]})",
    };
    // The list mixes valid messages, such as one with method before id, with broken ones, such as
    // a params list ending in a comma. The quick way need not tell them apart.
    for (const std::string& text : others)
    {
        // Only the returned answer is checked; what a declined text leaves in the message is not
        // pinned down here.
        BridgeMessage message;
        EXPECT_FALSE(decodeBridgeMessageQuickly(text, message)) << text;
    }
}
} // namespace
} // namespace quillmere
