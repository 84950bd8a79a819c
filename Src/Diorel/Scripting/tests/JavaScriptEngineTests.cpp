#include <gtest/gtest.h>

#include <chrono>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {

TEST(JavaScriptEngineTest, StartsWithHiddenDuktapeGlobalAndReferenceTable) {
    ScriptFixture f;
    EXPECT_EQ(f.eval("Duktape === null"), "true");
    EXPECT_EQ(f.eval("global === this && global.global === global"), "true");
    duk_push_heap_stash(f.ctx());
    duk_get_prop_string(f.ctx(), -1, "refs");
    EXPECT_EQ(duk_get_length(f.ctx(), -1), 1u);
    duk_get_prop_index(f.ctx(), -1, 0);
    EXPECT_EQ(duk_get_int(f.ctx(), -1), 0);
    duk_pop_3(f.ctx());
}

// A loop that has not spent the call's budget runs to its end. Decided by the loop's own time:
// on a machine busy enough to make it outlast the budget, being stopped is right.
TEST(JavaScriptEngineTest, LongLoopIsNotInterrupted) {
    ScriptFixture f;
    f.engine->update();
    const auto started = std::chrono::steady_clock::now();
    const std::string result = f.eval("var n = 0; for (var i = 0; i < 3000000; ++i) n += 1; n");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (result != "3000000") {
        EXPECT_NE(result.find("execution timeout"), std::string::npos) << result;
        EXPECT_GE(seconds, f.engine->getInterruptContext().timeLimit) << "stopped before its budget was spent";
    }
}

// The error text a lens call ends with, as the script manager runs it.
std::string failureOf(ScriptFixture& f, const std::string& source) {
    f.engine->update();
    try {
        JsScriptEvaluator(f.ctx()).evalString(source, "lens.js");
    } catch (const JavascriptException& e) {
        return e.what();
    }
    return "<no failure>";
}

// A lens that never returns is stopped when its call's budget is spent, and
// fails as a throwing lens does; no catch in the script can swallow that.
TEST(ScriptBudgetTest, AScriptThatNeverReturnsFailsLikeAThrowingOne) {
    ScriptFixture f;
    f.engine->getInterruptContext().timeLimit = 0.05f;
    BV::Testing::LogCapture log;
    for (const char* loop : {"while (true) {}", "for (;;) { try { while (true) {} } catch (e) {} }",
                             "function spin() { for (;;) {} } try { spin(); } finally { spin(); }"}) {
        EXPECT_NE(failureOf(f, loop).find("RangeError: execution timeout"), std::string::npos) << loop;
        // The next call has a budget of its own.
        EXPECT_EQ(failureOf(f, "var n = 1 + 1;"), "<no failure>") << loop;
    }
    EXPECT_EQ(f.eval("n"), "2");
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "Script stopped: it ran longer than 0.050 s\n");
}

// Time spent inside built-ins runs no bytecode, yet counts as well: a lens
// that spends it in a regular expression, join, sort, JSON or string
// building is stopped once its budget is spent, whatever it catches, and
// fails as a throwing lens does. Each setup runs as a call of its own,
// under the default budget.
TEST(ScriptBudgetTest, TimeSpentInBuiltInsCountsAgainstTheBudget) {
    ScriptFixture f;
    float& timeLimit = f.engine->getInterruptContext().timeLimit;
    BV::Testing::LogCapture log;
    struct Case {
        const char* setup;
        const char* hog;
    };
    const Case cases[] = {
        {"", "for (var i = 0; i < 3; ++i) try { /^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaa!'); } catch (e) {}"},
        {"", "for (var i = 0; i < 3; ++i) new Array(1 << 20).join('ab');"},
        {"var words = []; for (var i = 0; i < 100000; ++i) words.push('w' + (i * 7919) % 100003);",
         "for (var i = 0; i < 4; ++i) words.slice().sort(Function.prototype.call.bind(''.localeCompare));"},
        {"var doc = JSON.parse('[' + new Array(50000).join('{\"a\": [1, 2, 3], \"b\": \"text\"},') + '0]');",
         "for (var i = 0; i < 20; ++i) try { JSON.parse(JSON.stringify(doc)); } catch (e) {}"},
        {"", "for (var i = 0; i < 100; ++i) 'ab'.repeat(1 << 24);"},
        {"var text = 'ab'.repeat(1 << 20);", "for (var i = 0; i < 2; ++i) text.replace(/a/g, 'c');"},
    };
    for (const Case& c : cases) {
        timeLimit = dukglue::ScriptBudget::TIME_LIMIT;
        ASSERT_EQ(failureOf(f, c.setup), "<no failure>") << c.setup;
        timeLimit = 0.05f;
        EXPECT_NE(failureOf(f, c.hog).find("RangeError: execution timeout"), std::string::npos) << c.hog;
        EXPECT_EQ(failureOf(f, "var n = 1 + 1;"), "<no failure>") << c.hog;
    }
    EXPECT_EQ(log.count("Script stopped: it ran longer than 0.050 s"), std::size(cases));
}

// A lens that allocates without bound is stopped at the heap's limit, and a
// single allocation past the hard limit is refused; the heap never grows
// past the hard limit and the engine goes on afterwards.
int finalizedObjects = 0;
duk_ret_t countFinalized(duk_context*) {
    ++finalizedObjects;
    return 0;
}

// Destroying a heap runs its finalizers, which release what native code holds,
// however long ago the lens's last call began: the budget stops scripts, not
// the heap's own teardown.
TEST(ScriptBudgetTest, AHeapWhoseBudgetIsSpentStillRunsItsFinalizersWhenDestroyed) {
    constexpr int OBJECTS = 500;
    finalizedObjects = 0;
    {
        ScriptFixture f;
        f.engine->getInterruptContext().timeLimit = 1e-9f;
        f.engine->update();
        duk_context* ctx = f.ctx();
        duk_push_array(ctx);
        for (int i = 0; i < OBJECTS; ++i) {
            duk_push_object(ctx);
            duk_push_c_function(ctx, countFinalized, 1);
            duk_set_finalizer(ctx, -2);
            duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
        }
        duk_put_global_string(ctx, "held");
    }
    EXPECT_EQ(finalizedObjects, OBJECTS);
}

TEST(ScriptBudgetTest, AScriptBeyondTheHeapLimitFailsAndTheHeapStaysBounded) {
    ScriptFixture f;
    auto& budget = f.engine->getInterruptContext();
    budget.heapLimit = 32u << 20;
    BV::Testing::LogCapture log;
    struct Case {
        const char* hog;
        const char* failure;
    };
    const Case cases[] = {
        // Grows a few megabytes between two interrupts: stopped at the limit.
        {"(function() { var a = []; for (;;) a.push({n: a.length}); })()", "RangeError: execution timeout"},
        {"new ArrayBuffer(1 << 30)", "Error: alloc failed"},
    };
    for (const Case& c : cases) {
        const std::string failure = failureOf(f, c.hog);
        EXPECT_NE(failure.find(c.failure), std::string::npos) << c.hog << ": " << failure;
        EXPECT_LE(budget.heapUsed, budget.hardHeapLimit()) << c.hog;
        EXPECT_EQ(failureOf(f, "var n = 1 + 1;"), "<no failure>") << c.hog;
        EXPECT_LT(budget.heapUsed, budget.heapLimit) << c.hog;
    }
    EXPECT_EQ(log.count("Script stopped: its heap holds"), 1u);
    // Doubling a string reaches either limit first; it fails either way.
    const std::string doubling = failureOf(f, "var s = 'x'; for (;;) s += s;");
    EXPECT_TRUE(doubling.find("RangeError") != std::string::npos || doubling.find("alloc failed") != std::string::npos)
        << doubling;
    EXPECT_LE(budget.heapUsed, budget.hardHeapLimit());
}

TEST(JavaScriptEngineTest, InitJsTableGivesFreshObjectsAndIgnoresBadNames) {
    ScriptFixture f;
    auto first = f.engine->initJSTable("a");
    auto second = f.engine->initJSTable("a");
    first->push();
    second->push();
    EXPECT_FALSE(duk_strict_equals(f.ctx(), -1, -2));
    duk_get_global_string(f.ctx(), "a");
    EXPECT_TRUE(duk_strict_equals(f.ctx(), -1, -2));
    duk_pop_3(f.ctx());

    auto bad = f.engine->initJSTable("1a");
    bad->push();
    EXPECT_TRUE(duk_is_undefined(f.ctx(), -1));
    duk_pop(f.ctx());
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

TEST(JavaScriptEngineTest, GetValueFromTableReportsMissingTableAndValue) {
    ScriptFixture f;
    auto message = [&](const char* table) {
        try {
            f.engine->getValueFromTable(table, "v");
        } catch (const JavascriptException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message("t"), "[Diorel] There is no such table");
    f.eval("var t = {}");
    EXPECT_EQ(message("t"), "[Diorel] There is no such value");
    f.eval("var n = null");
    EXPECT_EQ(message("n"), "[Diorel] There is no such value");
    f.eval("t.v = 0");
    const auto depth = duk_get_top(f.ctx());
    auto value = f.engine->getValueFromTable("t", "v");
    EXPECT_EQ(duk_get_top(f.ctx()), depth);
    value->push();
    EXPECT_EQ(duk_get_int(f.ctx(), -1), 0);
    EXPECT_TRUE(duk_is_number(f.ctx(), -1));
    duk_pop(f.ctx());
}

// Lens scripts can put getters and Proxy traps where the engine looks up
// tables: their errors come back as exceptions (unprotected, they would end
// the process) and the value stack is left as it was.
TEST(JavaScriptEngineTest, TableLookupsSurviveThrowingScriptCode) {
    ScriptFixture f;
    f.eval(
        "Object.defineProperty(this, 'g', {get: function() { throw new Error('getter'); }});"
        "var p = new Proxy({}, {has: function() { throw new Error('has trap'); }});"
        "var q = new Proxy({v: 1}, {get: function() { throw new Error('get trap'); }});");
    const auto depth = duk_get_top(f.ctx());
    auto message = [&](const char* table) {
        try {
            f.engine->getValueFromTable(table, "v");
        } catch (const JavascriptException& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message("g"), "[Diorel] Error: getter");
    EXPECT_EQ(message("p"), "[Diorel] Error: has trap");
    EXPECT_EQ(message("q"), "[Diorel] Error: get trap");
    EXPECT_EQ(duk_get_top(f.ctx()), depth);
    auto table = f.engine->initJSTable("g");  // not replaceable, and its read throws
    table->push();
    EXPECT_TRUE(duk_is_undefined(f.ctx(), -1));
    duk_pop(f.ctx());
    EXPECT_EQ(duk_get_top(f.ctx()), depth);
}

TEST(JavaScriptEngineTest, PushJsRefWithNameSetsGlobal) {
    ScriptFixture f;
    duk_push_int(f.ctx(), 42);
    JsRef ref(f.ctx());
    f.engine->pushJsRefWithName("answer", &ref);
    EXPECT_EQ(f.eval("answer"), "42");
}

TEST(JavaScriptEngineTest, RethrowExceptionRethrowsOnceWithItsOwnType) {
    ScriptFixture f;
    EXPECT_NO_THROW(f.engine->rethrowException());
    f.engine->getInterruptContext().storeIfNoneIsPending(std::make_exception_ptr(std::out_of_range("first")));
    f.engine->getInterruptContext().storeIfNoneIsPending(std::make_exception_ptr(std::logic_error("second")));
    EXPECT_THROW(f.engine->rethrowException(), std::out_of_range);
    EXPECT_NO_THROW(f.engine->rethrowException());
}

}  // namespace
}  // namespace BV::ScriptTests

namespace BV::ScriptTests {
namespace {

TEST(JavaScriptEngineTest, TableNamesCannotCarryScriptCode) {
    ScriptFixture f;
    f.eval("var injected = false;");
    auto ref = f.engine->initJSTable("x = 1; injected = true; var y");
    EXPECT_EQ(f.eval("injected"), "false");
    ref->push();
    EXPECT_TRUE(duk_is_undefined(f.ctx(), -1));
    duk_pop(f.ctx());
    for (const char* keyword : {"var", "class", "null"}) {
        auto keywordRef = f.engine->initJSTable(keyword);
        keywordRef->push();
        EXPECT_FALSE(duk_is_object(f.ctx(), -1)) << keyword;
        duk_pop(f.ctx());
    }
    auto dollar = f.engine->initJSTable("$table_1");
    EXPECT_EQ(f.eval("typeof $table_1"), "object");
}

TEST(JavaScriptEngineTest, ReadOnlyGlobalsAreLeftAloneWithoutAbort) {
    ScriptFixture f;
    auto ref = f.engine->initJSTable("undefined");
    ref->push();
    EXPECT_TRUE(duk_is_undefined(f.ctx(), -1));
    duk_pop(f.ctx());
    duk_push_int(f.ctx(), 3);
    JsRef three(f.ctx());
    f.engine->pushJsRefWithName("NaN", &three);
    EXPECT_EQ(f.eval("typeof NaN"), "number");
    EXPECT_EQ(f.eval("NaN !== NaN"), "true");
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

}  // namespace
}  // namespace BV::ScriptTests
