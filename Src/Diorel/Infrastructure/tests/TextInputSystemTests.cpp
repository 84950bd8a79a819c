/*
 * Runs script against the text input system with a fake host behind it and checks both directions:
 * the requests the host is sent and the script calls its reports lead to. KeyboardLens runs
 * OPTIONS, which leaves two globals: `o`, options whose callbacks push tagged strings, and `log`,
 * the array they push to. A test evaluates script, answers a captured request, then compares the
 * drained log. Reports are queued, so the scene's callbacks have to run before the log is read.
 * Requests are identified by the order in which they were sent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::FakeUriHost;
using BV::Diorel::Testing::StoreLens;
using Json = nlohmann::json;

namespace {

const char* const OPTIONS = R"(
    globalThis.log = [];
    globalThis.o = new TextInputSystem.KeyboardOptions();
    o.onTextChanged = function (t, r) { log.push('text:' + t + ':' + r.x + ':' + r.y); };
    o.onReturnKeyPressed = function () { log.push('return'); };
    o.onKeyboardStateChanged = function (open) { log.push('state:' + open); };
    o.onError = function (c, m) { log.push('ko:' + c + ':' + m); };
)";

struct KeyboardLens {
    explicit KeyboardLens(bool withHost = true) : lens(delegates(withHost)) {
        lens.open();
        lens.run(OPTIONS);
    }
    BV::EffectDelegates delegates(bool withHost) {
        BV::EffectDelegates d;
        // With false the uri delegate stays as default constructed, which gives the lens without a
        // host used at the end of SelectionDismissAndTurnOff.
        if (withHost)
            d.uri = host;
        return d;
    }
    // The host reports on the keyboard subscription from a thread of its own.
    void report(uint32_t code, const std::string& body) {
        // Answers the first request sent, so the keyboard subscription has to come before any
        // other request. The join means the answer has been handed over when this returns, and a
        // following log() needs no waiting.
        auto request = host->requests.at(0);
        std::thread([request, code, body] { FakeUriHost::answer(*request, code, body); }).join();
    }
    std::string log() {
        lens.runCallbacks();
        lens.runCallbacks();
        // splice(0) empties the array while reading it, so each call returns just the entries
        // added since the previous one.
        return lens.eval("log.splice(0).join('|')");
    }
    std::string error(const std::string& script) {
        // The script is pasted in front of a return statement, so it has to be plain statements. A
        // throw gives its message, anything else gives 'no error'.
        return lens.run("try { " + script + "; return 'no error'; } catch (e) { return e.message; }");
    }

    // Declared before `lens` because members are initialised in declaration order: delegates()
    // copies this pointer while `lens` is being constructed.
    std::shared_ptr<FakeUriHost> host = std::make_shared<FakeUriHost>();
    StoreLens lens;
};

TEST(KeyboardOptions, ScriptPropertiesConvertAndRefuse) {
    KeyboardLens lens;
    lens.lens.run("globalThis.fresh = new TextInputSystem.KeyboardOptions();");
    // join prints null and undefined as nothing, so the four unset callbacks appear as the four
    // trailing commas.
    EXPECT_EQ(lens.lens.run("var r = fresh.initialSelectedRange; return [JSON.stringify(fresh.initialText), r.x, r.y, "
                            "fresh.keyboardType, fresh.returnKeyType, fresh.onTextChanged, fresh.onReturnKeyPressed, "
                            "fresh.onKeyboardStateChanged, fresh.onError].join(',');"),
              "\"\",-1,-1,0,0,,,,");
    struct Case {
        const char* script;
        const char* readBack;
    } cases[] = {
        {"fresh.keyboardType = 257", "fresh.keyboardType"},
        {"fresh.keyboardType = -1", "fresh.keyboardType"},
        {"fresh.keyboardType = 7", "fresh.keyboardType"},
        {"fresh.returnKeyType = 'Go'", "fresh.returnKeyType"},
        {"fresh.onError = null", "typeof fresh.onError"},
        {"var v = fresh.initialSelectedRange; v.x = 9", "fresh.initialSelectedRange.x"},
        {"fresh.initialSelectedRange = new vec2(3, 4)", "fresh.initialSelectedRange.x"},
    };
    // keyboardType keeps the low eight bits of a number: 257 reads back as 1 and -1 as 255. A
    // refused assignment leaves the old value, so onError is still null, whose typeof is "object".
    // Reading the range gives a copy, so setting v.x to 9 leaves -1 in place, while assigning a
    // whole vec2 takes effect.
    const char* const expected[] = {"1", "255", "7", "0", "object", "-1", "3"};
    const bool refused[] = {false, false, false, true, true, false, false};
    // The rows share one `fresh` object and run in order, so later checks see what earlier rows
    // stored.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].script);
        const std::string outcome = lens.error(cases[i].script);
        EXPECT_EQ(outcome != "no error", refused[i]) << outcome;
        EXPECT_EQ(lens.lens.eval(cases[i].readBack), expected[i]);
    }
    EXPECT_EQ(lens.lens.eval("typeof o.onError"), "function");
    // `fresh` still holds keyboardType 7 from the third row. The property accepts such a number;
    // the request refuses it, before anything reaches the host.
    EXPECT_NE(lens.error("textInputSystem.requestKeyboard(fresh)").find("Unknown keyboard type 7"), std::string::npos);
    EXPECT_TRUE(lens.host->requests.empty());
}

TEST(TextInputSystem, KeyboardRequestBodies) {
    struct Case {
        const char* setup;
        Json body;
        const char* error;
    } cases[] = {
        {"", {{"text", ""}, {"start", -1}, {"end", -1}, {"keyboardType", "Text"}, {"returnKeyType", "Done"}}, ""},
        {"o.keyboardType = TextInputSystem.KeyboardType.Num; o.returnKeyType = TextInputSystem.ReturnKeyType.Go; "
         "o.initialText = 'hi'; o.initialSelectedRange = new vec2(2.7, -0.5);",
         {{"text", "hi"}, {"start", 2}, {"end", 0}, {"keyboardType", "Number"}, {"returnKeyType", "Go"}},
         ""},
        {"o.keyboardType = TextInputSystem.KeyboardType.Url; o.returnKeyType = 5;",
         {{"text", ""}, {"start", -1}, {"end", -1}, {"keyboardType", "Url"}, {"returnKeyType", "Send"}},
         ""},
        {"o.keyboardType = 4;", nullptr, "Unknown keyboard type 4"},
        {"o.returnKeyType = 6;", nullptr, "Unknown return key type 6"},
    };
    // The second row shows the range conversion: fractions are cut toward zero, so vec2(2.7, -0.5)
    // is sent as start 2 and end 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        // A new lens for each row makes its request number 0 and keeps one row's options out of
        // the next.
        KeyboardLens lens;
        lens.lens.run(c.setup);
        const std::string outcome = lens.error("textInputSystem.requestKeyboard(o)");
        // Rows with an error text expect the exception and no request at all; the others expect
        // exactly one.
        if (*c.error) {
            EXPECT_NE(outcome.find(c.error), std::string::npos) << outcome;
            EXPECT_TRUE(lens.host->requests.empty());
            continue;
        }
        // ASSERT rather than EXPECT, because the lines below index requests[0].
        ASSERT_EQ(lens.host->requests.size(), 1u) << outcome;
        EXPECT_EQ(lens.host->requests[0]->uri, "app://textInput/requestKeyboard");
        EXPECT_EQ(lens.host->requests[0]->method, "POST");
        EXPECT_EQ(lens.host->requests[0]->kind, 1);
        EXPECT_EQ(Json::parse(lens.host->body(0)), c.body);
    }

    // A lone surrogate half is no UTF-8: the text is still sent, that half replaced.
    KeyboardLens lens;
    // The doubled backslash leaves the escape to the script engine, so the lone half exists in the
    // script string and not in this source.
    lens.lens.run("o.initialText = '\\uDE00abc';");
    const std::string outcome = lens.error("textInputSystem.requestKeyboard(o)");
    ASSERT_EQ(lens.host->requests.size(), 1u) << outcome;
    const std::string text = Json::parse(lens.host->body(0)).at("text").get<std::string>();
    // These three bytes are U+FFFD in UTF-8. How many of them replace the half is left open; the
    // text after it must survive unchanged.
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), "abc");
}

TEST(TextInputSystem, ReportsBecomeQueuedScriptCalls) {
    struct Case {
        uint32_t code;
        const char* body;
        const char* log;
        bool stillRequested;
    } cases[] = {
        {404, "{}", "ko:404:msg", true},
        {201, "{}", "ko:201:msg", true},
        {200, "", "ko:500:Invalid JSON response from client", true},
        {200, "[1]", "ko:500:Invalid JSON response from client", true},
        {200, R"({"keyboardOpen": true})", "state:true", true},
        {200, R"({"keyboardOpen": false})", "state:false", false},
        {200, R"({"keyboardOpen": "x", "text": "a", "shouldNotify": true})", "text:a:1:1", true},
        {200, R"({"text": "abc", "start": 1.9, "end": "x", "shouldNotify": true})", "text:abc:1:3", true},
        {200, R"({"text": "abc", "start": 1e10, "end": -1e10, "shouldNotify": true})",
         "text:abc:2147483648:-2147483648", true},  // stopped at the limits, then seen as floats
        {200, R"({"text": "h\u00e9llo", "shouldNotify": true})", "text:h\xc3\xa9llo:6:6", true},
        {200, R"({"text": "abc", "done": true})", "return", true},
        {200, R"({"text": "abc", "done": true, "shouldNotify": true, "start": 0, "end": 0})", "text:abc:0:0|return",
         true},
        {200, R"({"text": 5, "shouldNotify": true})", "", true},
        {200, R"({})", "", true},
    };
    // Code 201 goes to onError like 404, although it is a 2xx status. Fields of the wrong type are
    // passed over without an error, text is reported when shouldNotify is set, and `done` adds the
    // return call after the text call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        KeyboardLens lens;
        lens.lens.eval("textInputSystem.requestKeyboard(o)");
        lens.report(c.code, c.body);
        EXPECT_EQ(lens.log(), c.log);
        // Used as a probe: it sends a second request if the system still counts the keyboard as
        // requested.
        lens.lens.eval("textInputSystem.setEditingPosition(5)");
        // A keyboard still requested takes the caret; one closed by the host takes nothing.
        EXPECT_EQ(lens.host->requests.size(), c.stillRequested ? 2u : 1u);
        // The row with keyboardOpen false is the one that ends the subscription; error statuses
        // and unreadable bodies leave it running.
        EXPECT_EQ(lens.host->unsubscribed,
                  c.stillRequested ? std::vector<std::string>{} : std::vector<std::string>{"sub-1"});
    }
}

// A host that answers a subscription with no id leaves the system idle, and the reports of that
// subscription go to whichever options the lens asked with last, a refused request's included.
TEST(TextInputSystem, AnIdleSubscriptionReportsToTheLastOptionsAskedWith) {
    KeyboardLens lens;
    lens.host->nextId = "";
    lens.lens.eval("textInputSystem.requestKeyboard(o)");
    ASSERT_EQ(lens.host->requests.size(), 1u);
    lens.lens.run(
        "globalThis.refused = new TextInputSystem.KeyboardOptions(); refused.keyboardType = 4; "
        "refused.onError = function (c) { log.push('refused:' + c); };");
    EXPECT_NE(lens.error("textInputSystem.requestKeyboard(refused)").find("Unknown keyboard type 4"),
              std::string::npos);
    // The refused request sent nothing, yet its options have already taken the place of `o`, as
    // the log below shows.
    EXPECT_EQ(lens.host->requests.size(), 1u);
    lens.report(404, "{}");
    EXPECT_EQ(lens.log(), "refused:404");
}

TEST(TextInputSystem, SelectionDismissAndTurnOff) {
    KeyboardLens lens;
    lens.lens.eval("textInputSystem.setSelectedTextRange(new vec2(1, 2))");  // idle: nothing
    lens.lens.eval("textInputSystem.dismissKeyboard()");                     // sent even when idle
    ASSERT_EQ(lens.host->requests.size(), 1u);
    EXPECT_EQ(lens.host->requests[0]->uri, "app://textInput/dismissKeyboard");
    EXPECT_EQ(lens.host->body(0), "");

    lens.lens.eval("textInputSystem.requestKeyboard(o)");
    lens.lens.eval("textInputSystem.requestKeyboard(new TextInputSystem.KeyboardOptions())");  // already requested
    lens.lens.eval("o.onError = function () { log.push('changed'); }");  // the system keeps its copy
    lens.lens.eval("textInputSystem.setEditingPosition(5)");
    // Request 0 is the dismissal, 1 the subscription and 2 this selection; the second
    // requestKeyboard sent nothing. A caret position travels as a range with equal ends.
    ASSERT_EQ(lens.host->requests.size(), 3u);
    EXPECT_EQ(lens.host->requests[2]->uri, "app://textInput/selectedTextRange");
    EXPECT_EQ(Json::parse(lens.host->body(2)), (Json{{"start", 5}, {"end", 5}}));
    lens.lens.eval("textInputSystem.setSelectedTextRange(new vec2(3e9, NaN))");
    ASSERT_EQ(lens.host->requests.size(), 4u);
    // 3e9 stops at the largest 32-bit integer and NaN becomes 0.
    EXPECT_EQ(Json::parse(lens.host->body(3)), (Json{{"start", 2147483647}, {"end", 0}}));
    // Answered directly because report() uses request 0, which is the dismissal here.
    FakeUriHost::answer(*lens.host->requests[1], 500, "{}");
    EXPECT_EQ(lens.log(), "ko:500:msg");

    lens.lens.turnOn();
    lens.lens.turnOff();
    EXPECT_EQ(lens.host->unsubscribed, std::vector<std::string>{"sub-1"});

    KeyboardLens desktop(false);
    // Capturing starts once the lens is built, so the count covers the keyboard request alone.
    BV::Testing::LogCapture log;
    desktop.lens.eval("textInputSystem.requestKeyboard(o)");
    EXPECT_EQ(log.count("TextInputSystem: No UriDelegate set or delegate deallocated"), 1u);
    // A missing host is told to the engine log and not to the script's onError.
    EXPECT_EQ(desktop.log(), "");
}

}  // namespace
