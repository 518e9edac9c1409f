// Binding, calling and the shaping of results through a bridge with a recording host.
#include "bridge/page_bridge.hpp"
#include "bridge/tests/bridge_fixture.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace quillmere
{
namespace
{
using testing::RecordingHost;
using Strings = std::vector<std::string>;

// A message calling `method` with `params` (a JSON array's text).
std::string call(std::int64_t id, std::string_view method, std::string_view params)
{
    // The method name goes in unescaped and params goes in as raw JSON, so callers pass a name
    // that needs no escaping and the text of a whole array. call(3, "c", "[]") gives
    // {"id":3,"method":"c","params":[]}.
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + std::string(method) +
           "\",\"params\":" + std::string(params) + "}";
}

TEST(PageBridge, BindAddsOneGlueScriptAndServesCalls)
{
    RecordingHost host;
    std::vector<std::string> opened;
    EXPECT_EQ(host.bridge.bind("quillmereOpenExternal",
                               [&](std::string address) { opened.push_back(address); }),
              std::nullopt);
    // The later tests rely on this equality: binding a name adds exactly its glue script, with no
    // extra text around it. ASSERT stops here, since a wrong script makes the rest of the exchange
    // meaningless.
    ASSERT_EQ(host.initScripts, Strings{glueScript("quillmereOpenExternal")});
    EXPECT_TRUE(host.evaluated.empty());

    host.bridge.handleMessage(
        R"({"id":1,"method":"quillmereOpenExternal","params":["https://a.example/?q=\u00e9"]})");
    // The function runs at once; the promise settles only from the queued task.
    EXPECT_EQ(opened, Strings{"https://a.example/?q=\xC3\xA9"});
    EXPECT_TRUE(host.evaluated.empty());
    ASSERT_EQ(host.tasks.size(), 1u);
    // A function that returns nothing still settles its promise, with null, so the page's await
    // ends.
    EXPECT_EQ(host.runTasks(), Strings{resolveScript(1, "null")});
}

// What can never be bound does not compile (bind_refusals.cpp); an empty function is known only
// at run time.
TEST(PageBridge, BindRefusesAnEmptyFunction)
{
    RecordingHost host;
    // The pointer has a complete function type, so the parameters are known at compile time and
    // just the value is empty. That is what moves this refusal to run time.
    void (*nullPointer)(std::string) = nullptr;
    const std::string noFunction = "only functions can be bound";
    EXPECT_EQ(host.bridge.bind("c", nullPointer), noFunction);
    EXPECT_EQ(host.bridge.bind("d", std::function<void()>()), noFunction);
    EXPECT_TRUE(host.initScripts.empty());
    // Nothing was registered: the names serve as unbound ones.
    EXPECT_EQ(host.exchange(call(3, "c", "[]")), Strings{resolveScript(3, "null")});
    // The extra argument matters: had the empty std::function<void()> been registered, one
    // argument for no parameters would give a mismatch rejection. Resolving with null shows that
    // the name is unknown to the bridge.
    EXPECT_EQ(host.exchange(call(4, "d", "[\"x\"]")), Strings{resolveScript(4, "null")});
}

TEST(PageBridge, BindingAgainReplacesTheFunctionAndAddsAnotherScript)
{
    RecordingHost host;
    host.bridge.bind(
        "who", [] { return 1; });
    host.bridge.bind(
        "who", [] { return 2; });
    host.bridge.bind("Who", [] { return 3; }); // names are compared exactly
    // Replacing a function does not suppress its script: two binds of "who" and one of "Who" make
    // three.
    EXPECT_EQ(host.initScripts.size(), 3u);
    EXPECT_EQ(host.exchange(call(1, "who", "[]")), Strings{resolveScript(1, "2")});
    EXPECT_EQ(host.exchange(call(2, "Who", "[]")), Strings{resolveScript(2, "3")});
    // An unbound name resolves with null instead of rejecting, so a misspelt method name on the
    // page shows up as an empty result and not as an error.
    EXPECT_EQ(host.exchange(call(3, "WHO", "[]")), Strings{resolveScript(3, "null")});
}

TEST(PageBridge, ResultShapes)
{
    RecordingHost host;
    // Raised by "none" and by "secondNoError", which are called once each in the loop, hence the 2
    // expected at the end.
    int ran = 0;
    host.bridge.bind(
        "none", [&] { ++ran; });
    host.bridge.bind(
        "value", [] { return std::string("v"); });
    // Error() means success and resolves with null, while Error("") further down is a failure
    // whose text happens to be empty and must reject. Testing the text for emptiness would confuse
    // the two.
    host.bridge.bind(
        "emptyError", [] { return Error(); });
    host.bridge.bind(
        "error", [] { return Error("went wrong"); });
    host.bridge.bind(
        "errorWithNoText", [] { return Error(""); });
    host.bridge.bind(
        "valueAndNoError", [] { return std::pair(7, Error()); });
    // A set error wins over the value: the 7 is dropped and the promise rejects with the error's
    // text.
    host.bridge.bind(
        "valueAndError", [] { return std::pair(7, Error("no seven")); });
    host.bridge.bind("tupleValueAndError", [] { return std::tuple(true, Error()); });
    // The second element is an int and not an Error. This still compiles and is refused when
    // called, after the function has had its side effects.
    host.bridge.bind(
        "secondNoError",
        [&]
        {
            ++ran;
            return std::pair(1, 2);
        });
    // A tuple of one counts as a single plain result, so the page gets 0.5 and not the array
    // [0.5].
    host.bridge.bind(
        "oneTuple", [] { return std::tuple<double>(0.5); });
    host.bridge.bind(
        "record",
        [] {
            return std::map<std::string, std::vector<int>>{{"a", {1, 2}}};
        });
    host.bridge.bind(
        "notFinite", [] { return std::nan(""); });
    host.bridge.bind(
        "infiniteInPair",
        [] { return std::pair(std::numeric_limits<double>::infinity(), Error()); });
    // The bad number comes second, after 1.0 has been written. The half-built array must be thrown
    // away and the call rejected, not resolved with a fragment.
    host.bridge.bind(
        "nestedNotFinite",
        [] {
            return std::vector<double>{1.0, -std::numeric_limits<double>::infinity()};
        });
    // The lambda needs its return type spelled out: with nothing but a throw in its body it would
    // be deduced as void, and the case of a function with a value would go untested.
    host.bridge.bind(
        "throws", []() -> int { throw std::runtime_error("disk full"); });
    // An int carries no message, so the rejection has the general text without the colon and
    // detail that a std::exception adds.
    host.bridge.bind("throwsOther", [] { throw 5; });

    struct Case
    {
        const char* method;
        std::string script;
    };
    const Case cases[] = {
        {"none", resolveScript(1, "null")},
        {"value", resolveScript(1, "\"v\"")},
        {"emptyError", resolveScript(1, "null")},
        {"error", rejectScript(1, "went wrong")},
        {"errorWithNoText", rejectScript(1, "")},
        {"valueAndNoError", resolveScript(1, "7")},
        {"valueAndError", rejectScript(1, "no seven")},
        {"tupleValueAndError", resolveScript(1, "true")},
        {"secondNoError", rejectScript(1, "second return value must be an error")},
        {"oneTuple", resolveScript(1, "0.5")},
        {"record", resolveScript(1, R"({"a":[1,2]})")},
        {"notFinite", rejectScript(1, "json: unsupported value: NaN")},
        {"infiniteInPair", rejectScript(1, "json: unsupported value: +Inf")},
        {"nestedNotFinite", rejectScript(1, "json: unsupported value: -Inf")},
        {"throws", rejectScript(1, "function threw an exception: disk full")},
        {"throwsOther", rejectScript(1, "function threw an exception")},
        {"unbound", resolveScript(1, "null")},
    };
    // The cases share one host and reuse id 1. That works because each exchange delivers its
    // scripts before the next message is sent.
    for (const Case& c : cases)
        EXPECT_EQ(host.exchange(call(1, c.method, "[]")), Strings{c.script}) << c.method;
    EXPECT_EQ(ran, 2); // "second return value must be an error" comes after the call
}

TEST(PageBridge, ArgumentCount)
{
    RecordingHost host;
    std::vector<std::string> received;
    // Both capturing functions assign to received instead of appending, so it holds the arguments
    // of the latest successful call.
    host.bridge.bind("two", [&](std::string a, std::string b) { received = {a, b}; });
    // Rest takes what is left after the fixed parameters, possibly nothing. With ["a","b","c"]
    // first is "a" and rest holds two items, so the result is 2; with [] the fixed parameter is
    // missing and the call is a mismatch.
    host.bridge.bind(
        "oneAndRest",
        [&](std::string first, Rest<std::string> rest)
        {
            received = {first};
            received.insert(received.end(), rest.begin(), rest.end());
            return rest.size();
        });
    // Returning the Rest itself shows that it is written as an ordinary JSON array, and as [] when
    // no arguments came.
    host.bridge.bind("onlyRest", [](Rest<int> numbers) { return numbers; });
    host.bridge.bind("nothing", [] {});

    struct Case
    {
        const char* method;
        const char* params;
        std::string script;
    };
    const std::string mismatch = rejectScript(1, "function arguments mismatch");
    // Without Rest the count must match exactly in both directions: "two" refuses one argument and
    // three alike. An explicit null still counts as an argument, which is why "nothing" refuses
    // [null].
    const Case cases[] = {
        {"two", "[]", mismatch},
        {"two", R"(["a"])", mismatch},
        {"two", R"(["a","b","c"])", mismatch},
        {"two", R"(["a","b"])", resolveScript(1, "null")},
        {"oneAndRest", "[]", mismatch},
        {"oneAndRest", R"(["a"])", resolveScript(1, "0")},
        {"oneAndRest", R"(["a","b","c"])", resolveScript(1, "2")},
        {"onlyRest", "[]", resolveScript(1, "[]")},
        {"onlyRest", "[1,2,3]", resolveScript(1, "[1,2,3]")},
        {"nothing", "[]", resolveScript(1, "null")},
        {"nothing", "[null]", mismatch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.exchange(call(1, c.method, c.params)), Strings{c.script})
            << c.method << " " << c.params;
    // The loop left the arguments of an earlier case in received. A fresh call with other values
    // shows that the fixed parameter and the rest arrive in the page's order.
    host.exchange(call(1, "oneAndRest", R"(["x","y"])"));
    EXPECT_EQ(received, (Strings{"x", "y"}));
}

TEST(PageBridge, TextParameters)
{
    RecordingHost host;
    std::vector<std::string> received;
    host.bridge.bind("open", [&](std::string address) { received.push_back(address); });
    struct Case
    {
        const char* params;
        std::optional<std::string> received; // nullopt: the call is rejected with `error`
        const char* error = "";
    };
    const Case cases[] = {
        {R"(["https://x"])", "https://x"},
        {R"(["a\"b\\c\nd\u2028\ud83d\ude00"])", "a\"b\\c\nd\xE2\x80\xA8\xF0\x9F\x98\x80"},
        {R"(["nul\u0000inside"])", std::string("nul\0inside", 10)},
        {"[null]", ""},
        {"[\"\"]", ""},
        {"[1]", std::nullopt, "type must be string, but is number"},
        {"[1.5]", std::nullopt, "type must be string, but is number"},
        {"[true]", std::nullopt, "type must be string, but is boolean"},
        {"[[\"a\"]]", std::nullopt, "type must be string, but is array"},
        {"[{\"a\":1}]", std::nullopt, "type must be string, but is object"},
    };
    for (const Case& c : cases)
    {
        // Without this, the address of an earlier accepted case would still be there and the check
        // that a rejected call did not run the function would fail.
        received.clear();
        const auto scripts = host.exchange(call(1, "open", c.params));
        if (c.received)
        {
            EXPECT_EQ(scripts, Strings{resolveScript(1, "null")}) << c.params;
            EXPECT_EQ(received, Strings{*c.received}) << c.params;
        }
        else
        {
            EXPECT_EQ(scripts, Strings{rejectScript(1, c.error)}) << c.params;
            EXPECT_TRUE(received.empty()) << c.params;
        }
    }
}

TEST(PageBridge, ConversionStopsAtTheFirstBadArgument)
{
    RecordingHost host;
    int ran = 0;
    host.bridge.bind("f", [&](std::string, int, Rest<bool>) { ++ran; });
    struct Case
    {
        const char* params;
        const char* error;
    };
    // The first two rows hold two bad arguments each, and the error names the one further left: in
    // ["a","x",3] "x" fails as int before 3 is tried as bool. The last two rows fail inside the
    // Rest part, whose items are checked one by one like fixed parameters.
    const Case cases[] = {
        {R"([1, "x"])", "type must be string, but is number"},
        {R"(["a", "x", 3])", "type must be number, but is string"},
        {R"(["a", 1, true, false, 0])", "type must be boolean, but is number"},
        {R"(["a", 1, true, "no"])", "type must be boolean, but is string"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.exchange(call(1, "f", c.params)), Strings{rejectScript(1, c.error)})
            << c.params;
    // Arguments are converted before the call, so even a bad last item keeps the function from
    // running with part of its input.
    EXPECT_EQ(ran, 0);
}

TEST(PageBridge, NumbersBooleansListsAndRecords)
{
    RecordingHost host;
    // std::int8_t is a character type in C++, yet it must travel as a number in both directions:
    // -128 comes back as -128 and not as a one-byte text.
    host.bridge.bind(
        "int8", [](std::int8_t v) { return v; });
    host.bridge.bind(
        "uint", [](unsigned v) { return v; });
    host.bridge.bind(
        "int64", [](std::int64_t v) { return v; });
    host.bridge.bind(
        "uint64", [](std::uint64_t v) { return v; });
    host.bridge.bind(
        "float", [](float v) { return v; });
    host.bridge.bind(
        "double", [](double v) { return v; });
    // Returning the opposite shows that the function saw the value: false gives true, which a mere
    // default result would not.
    host.bridge.bind(
        "flag", [](bool v) { return !v; });
    host.bridge.bind(
        "list", [](std::vector<std::string> v) { return v.size(); });
    host.bridge.bind(
        "map", [](std::map<std::string, int> v) { return v["k"]; });
    // For an optional, null means no value, where a plain int would get 0. The two "maybe" rows
    // tell null and 0 apart.
    host.bridge.bind(
        "maybe", [](std::optional<int> v) { return v.has_value(); });
    host.bridge.bind(
        "json", [](nlohmann::json v) { return v; });
    // Parameters taken by const reference are matched with values converted from JSON, which have
    // to live until the function returns. "n" and a list of two give "n2".
    host.bridge.bind("cref", [](const std::string& v, const std::vector<int>& w)
                     { return v + std::to_string(w.size()); });

    struct Case
    {
        const char* method;
        const char* params;
        std::string script;
    };
    // Builds the rejection for id 1. Despite its name it serves the type errors below as well as
    // the range errors.
    const auto fits = [](const char* what) { return rejectScript(1, what); };
    // The integer rows sit on the edges of the ranges: 127.0 is accepted because its value is
    // whole, 128 is one too many for int8, 9223372036854775808 is one past the int64 maximum and
    // 18446744073709551616 one past the uint64 maximum. 1e39 is finite as a double but beyond
    // float's largest value, about 3.4e38. In the "json" row the keys come back sorted and "<"
    // comes back escaped.
    const Case cases[] = {
        {"int8", "[-128]", resolveScript(1, "-128")},
        {"int8", "[127.0]", resolveScript(1, "127")},
        {"int8", "[128]", fits("number 128 does not fit int8")},
        {"int8", "[null]", resolveScript(1, "0")},
        {"int8", "[1.5]", fits("number 1.5 is not an integer")},
        {"uint", "[-1]", fits("number -1 does not fit uint32")},
        {"uint", "[4294967295]", resolveScript(1, "4294967295")},
        {"int64", "[-9223372036854775808]", resolveScript(1, "-9223372036854775808")},
        {"int64", "[9223372036854775808]", fits("number 9223372036854775808 does not fit int64")},
        {"int64", "[1e300]", fits("number 1e+300 does not fit int64")},
        {"uint64", "[18446744073709551615]", resolveScript(1, "18446744073709551615")},
        {"uint64", "[18446744073709551616]",
         fits("number 18446744073709551616 does not fit uint64")},
        {"float", "[1e39]", fits("number 1e+39 does not fit float")},
        {"float", "[0.25]", resolveScript(1, "0.25")},
        {"double", "[3]", resolveScript(1, "3")},
        {"double", "[\"3\"]", fits("type must be number, but is string")},
        {"flag", "[false]", resolveScript(1, "true")},
        {"flag", "[0]", fits("type must be boolean, but is number")},
        {"list", R"([["a", null, "c"]])", resolveScript(1, "3")},
        {"list", R"([["a", 2]])", fits("type must be string, but is number")},
        {"list", R"([{}])", fits("type must be array, but is object")},
        {"map", R"([{"k": 4, "j": 5}])", resolveScript(1, "4")},
        {"map", R"([{"k": "4"}])", fits("type must be number, but is string")},
        {"maybe", "[null]", resolveScript(1, "false")},
        {"maybe", "[0]", resolveScript(1, "true")},
        {"json", R"([{"b":[1,2.5,"<"],"a":null}])",
         resolveScript(1, R"({"a":null,"b":[1,2.5,"\u003c"]})")},
        {"cref", R"(["n", [1, 2]])", resolveScript(1, "\"n2\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.exchange(call(1, c.method, c.params)), Strings{c.script})
            << c.method << " " << c.params;
}

// A record of the kind an application would define itself. It must be default constructible,
// because conversion starts from a default object and then fills in the members.
struct Mark
{
    // The default is visible in the tests: a null argument yields an untouched Mark, and "move"
    // then raises x from 0 to 1.
    int x = 0;
    std::string label;
};
// This has to stand in the namespace of Mark, where argument-dependent lookup finds the generated
// functions. Reading uses at() for each member, so a missing key throws while an unknown one such
// as "extra" is ignored.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Mark, x, label)

TEST(PageBridge, RecordsGoThroughTheirOwnConversions)
{
    RecordingHost host;
    host.bridge.bind(
        "move",
        [](Mark mark)
        {
            mark.x += 1;
            return mark;
        });
    host.bridge.bind("marks", [](Rest<Mark> marks) { return std::pair(marks, Error()); });
    struct Case
    {
        const char* method;
        const char* params;
        std::string script;
    };
    // Null has to be handled before the record's own reader, since at() on null would throw. The
    // other failures come from that reader, and their text reaches the page in the rejection.
    // Results list label before x because the JSON object sorts its keys, whatever the order in
    // the macro.
    const Case cases[] = {
        {"move", R"([{"x":1,"label":"<a>","extra":0}])",
         resolveScript(1, R"({"label":"\u003ca\u003e","x":2})")},
        {"move", "[null]", resolveScript(1, R"({"label":"","x":1})")},
        {"move", R"([{"x":"1","label":""}])",
         rejectScript(1, "type must be number, but is string")},
        {"move", R"([{"x":1}])", rejectScript(1, "key 'label' not found")},
        {"move", "[[]]", rejectScript(1, "cannot use at() with array")}, // nlohmann's own words
        {"marks", R"([{"x":1,"label":"a"},{"x":2,"label":"b"}])",
         resolveScript(1, R"([{"label":"a","x":1},{"label":"b","x":2}])")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.exchange(call(1, c.method, c.params)), Strings{c.script})
            << c.method << " " << c.params;
}

TEST(PageBridge, ABoundFunctionMayBindAndDispatch)
{
    RecordingHost host;
    bool innerRan = false;
    host.bridge.bind("outer",
                     [&]
                     {
                         // Both take the window lock, so the bridge must not hold it here.
                         host.bridge.bind("inner", [&] { innerRan = true; });
                         // This replaces the function that is running at this moment. The lambda
                         // still uses its captures on the next line, so the bridge must keep the
                         // running function alive until it returns.
                         host.bridge.bind("outer", [] { return 2; });
                         host.tasks.push_back([&] { host.evaluated.push_back("own task"); });
                         return 1;
                     });
    // The function's own task comes first because the bridge queues its answer after the function
    // has returned. The result is still 1, from the function that was called and not from its
    // replacement.
    EXPECT_EQ(host.exchange(call(1, "outer", "[]")), (Strings{"own task", resolveScript(1, "1")}));
    EXPECT_EQ(host.exchange(call(2, "inner", "[]")), Strings{resolveScript(2, "null")});
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(host.exchange(call(3, "outer", "[]")), Strings{resolveScript(3, "2")});
}

TEST(PageBridge, EachMessageQueuesOneTaskInOrder)
{
    RecordingHost host;
    host.bridge.bind("echo", [](std::string s) { return s; });
    host.bridge.handleMessage(call(1, "echo", R"(["first"])"));
    host.bridge.handleMessage("not json");
    // The missing argument makes this call fail, but the rejection goes through the queue like a
    // success and so keeps its place between the answers 1 and 3.
    host.bridge.handleMessage(call(2, "echo", "[]"));
    host.bridge.handleMessage(call(3, "echo", R"(["third"])"));
    // Four messages went in, and the one that is not JSON queued nothing.
    EXPECT_EQ(host.tasks.size(), 3u);
    EXPECT_EQ(host.runTasks(), (Strings{resolveScript(1, "\"first\""),
                                        rejectScript(2, "function arguments mismatch"),
                                        resolveScript(3, "\"third\"")}));
}

TEST(PageBridge, UndecodableMessagesAreLoggedAndAnsweredWithNothing)
{
    // The list covers text that is no JSON, JSON that is no object, an object followed by more
    // text, and objects whose members have the wrong type. An id of 1.0 is refused too: it has to
    // be written as an integer.
    const char* messages[] = {
        "",
        "[]",
        "\"text\"",
        "12",
        "true",
        "{",
        "{} {}",
        "{\"id\":1.0}",
        "{\"id\":\"1\"}",
        "{\"method\":3}",
        "{\"params\":{}}",
    };
    for (const char* message : messages)
    {
        // A new host for each message makes the check for an empty queue speak about this message
        // alone.
        RecordingHost host;
        ::testing::internal::CaptureStderr();
        host.bridge.handleMessage(message);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(" invalid RPC message: "), std::string::npos) << message;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << message;
        EXPECT_TRUE(host.tasks.empty()) << message;
    }
}

// The decoding error quotes a page's text only in part and escaped, so that no message floods
// the log or writes bytes into it that are no text.
TEST(PageBridge, AnUndecodableMessageLogsOneShortLineOfText)
{
    // 1 << 18 is 262144 characters, far above the 600 bytes allowed for the log line, so an error
    // that quoted the whole text or number would be caught.
    const std::string big(1 << 18, 'a');
    const std::string digits(1 << 18, '7');
    // The long runs stand where a parser error would quote them: before a bad byte, in an
    // unterminated string and in numbers too large to represent. The last two messages add line
    // breaks, an escape sequence, DEL and broken UTF-8, which would split or corrupt the log if
    // copied as they are.
    const std::string messages[] = {
        "{\"method\":\"" + big + "\xff\"}",
        "{\"params\":[\"" + big + "\x01\"]}",
        "{\"method\":\"" + big,
        "{\"id\":" + digits + "}",
        "{\"id\":1." + digits + "}",
        "{\"params\":[" + digits + "e99999]}",
        "{\"method\":\"\xff\xfe\x80\xc3\" \r\n\x1b[2J\x7f",
        "\xc3\x28\n\x01" + big,
    };
    for (const std::string& message : messages)
    {
        RecordingHost host;
        ::testing::internal::CaptureStderr();
        host.bridge.handleMessage(message);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Failure output shows the first 40 bytes, escaped, instead of a quarter of a megabyte.
        const std::string shown = ::testing::PrintToString(message.substr(0, 40));
        // This must be an ASSERT: with an empty log, the log.end() - 1 below would step before the
        // start of the string.
        ASSERT_NE(log.find(" invalid RPC message: "), std::string::npos) << shown;
        EXPECT_LT(log.size(), 600u) << shown;
        // The first line break has to be the last character, which proves both that there is one
        // line and that it is ended.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        // The range leaves out the closing line break. Where char is signed, bytes from 0x80 up
        // are negative and fail here as well.
        EXPECT_TRUE(
            std::all_of(log.begin(), log.end() - 1, [](char c) { return c >= 0x20 && c != 0x7f; }))
            << log;
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(log)), log) << "not valid UTF-8: " << log;
        EXPECT_TRUE(host.tasks.empty()) << shown;
    }
}

TEST(PageBridge, TasksOutliveTheBridge)
{
    // Both containers stand outside the block because they are used after the bridge and its lock
    // are gone.
    std::deque<Task> tasks;
    std::vector<std::string> evaluated;
    {
        std::mutex lock;
        // The first callback can be null because this test binds nothing. The mutex is declared
        // before the bridge so that it is destroyed after it.
        PageBridge bridge(lock, {nullptr, [&](std::string s) { evaluated.push_back(s); },
                                 [&](Task task) { tasks.push_back(std::move(task)); }});
        bridge.handleMessage(call(9, "x", "[]"));
    }
    ASSERT_EQ(tasks.size(), 1u);
    // The bridge and the mutex no longer exist here, so the task must own the script and the
    // evaluate callback and must not reach back into the bridge.
    tasks.front()();
    EXPECT_EQ(evaluated, Strings{resolveScript(9, "null")});
}
} // namespace
} // namespace quillmere
