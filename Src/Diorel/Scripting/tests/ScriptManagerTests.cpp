/*
 * Runs scripts through a ScriptManager and checks what comes back to the host: which functions a
 * level lets in, which names a closure sees, how events are bound, and which C++ exception a
 * failure turns into. The fixture gives the engine a `component` object and passes a reference to
 * it as the script's self. Scripts leave results in `component.api`, and global() reads them back
 * by evaluating an expression in the same context, outside the closure.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {

// A script run as a plain program, outside the closure that lens scripts get.
void runPlainScript(BV::ScriptManager& manager, const std::string& source, const std::string& fileName) {
    BV::JsScriptEvaluator evaluator(manager.getEngine()->getContext());
    evaluator.evalString(source, fileName, nullptr);
    // Comes after the evaluation, so that an error the engine still holds from it is raised here
    // and not left for a later call.
    manager.getEngine()->rethrowException();
}

class ScriptManagerTest : public ::testing::Test {
protected:
    ScriptManagerTest() {
        manager.getEngine()->initJSTable("component");
        duk_context* ctx = manager.getEngine()->getContext();
        // The program ends in `component`, so that object is left on top of the stack for the
        // JsRef built next.
        duk_eval_string(ctx, "component.api = {}; component");
        self = std::make_unique<JsRef>(ctx);
    }
    // The evaluation is unprotected, so expressions must not throw. Tests for absent names
    // therefore use `typeof`, which gives "undefined" where a bare name would raise a
    // ReferenceError.
    std::string global(const char* expression) {
        duk_context* ctx = manager.getEngine()->getContext();
        duk_eval_string(ctx, expression);
        // The text belongs to the value on the stack, so it is copied into a std::string before
        // the pop.
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return text;
    }
    // Declared before self: members are destroyed in reverse, so the reference goes while the
    // engine is still there.
    ScriptManager manager{nullptr, nullptr};
    std::unique_ptr<JsRef> self;
};

// Before a scene sets its lens's level, the binder admits the engine's
// internal members and nothing more privileged.
TEST_F(ScriptManagerTest, BinderStartsAtTheInternalLevel) {
    using namespace Diorel::Infrastructure;
    manager.getBinder().addNativeFunction(
        "internalCall", []() -> int { return 1; }, VisibilityLevel::INTERNAL);
    // Registering above the level raises no error; the name is just not defined.
    manager.getBinder().addNativeFunction(
        "developmentCall", []() -> int { return 2; }, VisibilityLevel::DEVELOPMENT);
    EXPECT_EQ(global("typeof internalCall"), "function");
    EXPECT_EQ(global("typeof developmentCall"), "undefined");
}

TEST_F(ScriptManagerTest, ClosureSeesScriptAndSelf) {
    // The source ends in a line comment on purpose: closing text put on that same line by the
    // closure would be swallowed by it.
    manager.runJSInAClosure("script.api.ran = (script === self); // trailing comment", "lens.js", self.get());
    EXPECT_EQ(global("component.api.ran"), "true");
}

TEST_F(ScriptManagerTest, NullSelfCompilesButDoesNotRun) {
    manager.runJSInAClosure("globalMarker = 1;", "lens.js", nullptr);
    EXPECT_EQ(global("typeof globalMarker"), "undefined");
}

TEST_F(ScriptManagerTest, EventHandlerIsBoundOnTheEventObject) {
    // A minimal event: bind() only stores the function, so the test can fire it by hand.
    global("component.event0 = { bind: function(f) { this.handler = f; } }");
    // The first argument is an expression that names the event, the second the handler's body. Its
    // parameter is visible as eventData, so handler(5) stores 5.
    manager.runJSOnEvent("script.event0", "script.api.got = eventData;", "lens.js", self.get());
    global("component.event0.handler(5)");
    EXPECT_EQ(global("component.api.got"), "5");
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_THROW(manager.runJSOnEvent("script.missing", "1;", "lens.js", self.get()), JavascriptException);
}

TEST_F(ScriptManagerTest, ScriptErrorsAndSwallowedNativeErrorsReachTheCaller) {
    manager.getBinder().addNativeFunction(
        "explode", []() -> int { throw std::invalid_argument("kaboom"); },
        Diorel::Infrastructure::VisibilityLevel::PUBLIC);
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_THROW(manager.runJSInAClosure("throw new Error('bad');", "lens.js", self.get()), JavascriptException);
    // The script swallows the error, yet the host still gets the native exception with its own C++
    // type.
    EXPECT_THROW(manager.runJSInAClosure("try { explode(); } catch (e) {}", "lens.js", self.get()),
                 std::invalid_argument);
    // On the plain path the same native error arrives as a JavascriptException that carries the
    // text "kaboom".
    try {
        runPlainScript(manager, "explode();", "plain.js");
        FAIL();
    } catch (const JavascriptException& e) {
        EXPECT_NE(std::string(e.what()).find("kaboom"), std::string::npos);
    }
    // Nothing is left pending once the error has been delivered.
    EXPECT_NO_THROW(manager.getEngine()->rethrowException());
}

TEST_F(ScriptManagerTest, ExecutionContextGuards) {
    const auto before = manager.getEngine()->getInterruptContext().lastUpdate;
    // Without a factory there is still a guard, and the engine's lastUpdate does not go backwards.
    auto guard = manager.setExecutionContext();
    EXPECT_NE(guard, nullptr);
    EXPECT_GE(manager.getEngine()->getInterruptContext().lastUpdate, before);
    guard.reset();

    int entered = 0;
    int left = 0;
    // The factory runs on entry and its guard on leaving the scope: entered is 1 inside the block,
    // while left goes from 0 to 1 at its end.
    ScriptManager withFactory(nullptr, [&] {
        ++entered;
        return Common::Detail::makeGuard([&] { ++left; });
    });
    {
        auto active = withFactory.setExecutionContext();
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(left, 0);
    }
    EXPECT_EQ(left, 1);
}

}  // namespace
}  // namespace BV::ScriptTests
