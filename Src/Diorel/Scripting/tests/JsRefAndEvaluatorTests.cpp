/*
 * Checks how native code holds script values through JsRef, and how JsScriptEvaluator runs source
 * text and turns a script failure into a JavascriptException. The tests work on the Duktape stack
 * directly: they push a value, let a JsRef take it off the top, and push it back to look at it.
 * The helpers messageOf and failureOf turn a thrown exception into text, so that an expected
 * failure is one string comparison. Several tests end on a stack depth check, because an entry
 * left behind or popped once too often would show up only in later, unrelated calls.
 */
#include <gtest/gtest.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {

// Ids start at 1, and a released id goes to the front of the free list. After unRef(1) and then
// unRef(2), the next two references therefore get 2 and then 1.
TEST(JsRefTest, IdsComeFromTheFreeListLastFreedFirst) {
    ScriptFixture f;
    duk_context* c = f.ctx();
    duk_push_int(c, 10);
    EXPECT_EQ(JsRef::createRef(c), 1);
    duk_push_int(c, 20);
    EXPECT_EQ(JsRef::createRef(c), 2);
    JsRef::unRef(c, 1);
    duk_push_int(c, 30);
    EXPECT_EQ(JsRef::createRef(c), 1);
    JsRef::unRef(c, 1);
    JsRef::unRef(c, 2);
    duk_push_int(c, 40);
    EXPECT_EQ(JsRef::createRef(c), 2);
    duk_push_int(c, 50);
    EXPECT_EQ(JsRef::createRef(c), 1);
    JsRef::pushRef(c, 2);
    EXPECT_EQ(duk_get_int(c, -1), 40);
    duk_pop(c);
    // createRef takes the value it stores off the stack, so five pushes and five calls leave
    // nothing behind.
    EXPECT_EQ(duk_get_top(c), 0);
}

TEST(JsRefTest, EmptyStackHoldsNullAndIdZeroIsUndefined) {
    ScriptFixture f;
    duk_context* c = f.ctx();
    JsRef ref(c);
    ref.push();
    EXPECT_TRUE(duk_is_null(c, -1));
    duk_pop(c);
    JsRef::pushRef(c, 0);
    EXPECT_TRUE(duk_is_undefined(c, -1));
    duk_pop(c);
    // Releasing id 0 must do nothing. The eval that follows shows the engine still works after it.
    JsRef::unRef(c, 0);
    EXPECT_EQ(f.eval("1"), "1");
}

TEST(JsRefTest, HandleReleasesItsSlotWhenDestroyed) {
    ScriptFixture f;
    duk_context* c = f.ctx();
    {
        duk_push_int(c, 1);
        JsRef first(c);
        EXPECT_EQ(first.id(), 1);
    }
    // If the destructor of first had not given its slot back, this reference would get id 2.
    duk_push_int(c, 2);
    JsRef again(c);
    EXPECT_EQ(again.id(), 1);
}

// The message of the JavascriptException the action throws.
template <typename Action>
std::string messageOf(Action&& action) {
    // Only JavascriptException is caught here, so an exception of another type still reaches
    // gtest. The fallback text matches none of the expected messages, and a missing throw
    // therefore fails the comparison.
    try {
        action();
    } catch (const JavascriptException& e) {
        return std::string(e.what());
    }
    return std::string("no exception");
}

// A getter or Proxy trap that throws while native code reads through a
// reference: a JavascriptException with the script's error, the stack as it
// was (unprotected, the error would end the process).
TEST(JsRefTest, ThrowingGettersBecomeExceptionsAndKeepTheStack) {
    ScriptFixture f;
    duk_context* c = f.ctx();
    // The array getter throws a bare string, so its message has no "Error: " part. The proxy wraps
    // a real array and its trap names the key it was asked for, which shows that getArrayLength
    // reads "length" through the trap.
    f.eval(
        "var o = {get x() { throw new Error('getter'); }};"
        "var a = [1]; Object.defineProperty(a, 0, {get: function() { throw 'element'; }});"
        "var p = new Proxy([1], {get: function(t, k) { throw new Error('trap ' + String(k)); }});");
    duk_get_global_string(c, "o");
    JsRef o(c);
    duk_get_global_string(c, "a");
    JsRef a(c);
    duk_get_global_string(c, "p");
    JsRef p(c);
    // The constructors have already taken their values off, so this depth is the baseline that the
    // four failing reads must restore.
    const duk_idx_t depth = duk_get_top(c);
    EXPECT_EQ(messageOf([&] { (void)o.getProperty("x"); }), "[Diorel] Error: getter");
    EXPECT_EQ(messageOf([&] { (void)o.hasProperty("x"); }), "[Diorel] Error: getter");
    EXPECT_EQ(messageOf([&] { (void)a[0]; }), "[Diorel] element");
    EXPECT_EQ(messageOf([&] { (void)p.getArrayLength(); }), "[Diorel] Error: trap length");
    EXPECT_EQ(duk_get_top(c), depth);
}

TEST(JsRefTest, ElementAndPropertyAccessReportErrorsAndKeepTheStack) {
    ScriptFixture f;
    duk_context* c = f.ctx();
    f.eval("var arr = [5, 6]; var obj = {x: undefined, y: 3}");
    duk_get_global_string(c, "arr");
    JsRef arr(c);
    duk_get_global_string(c, "obj");
    JsRef obj(c);
    EXPECT_EQ(arr.getArrayLength(), 2u);
    JsRef second = arr[1];
    second.push();
    EXPECT_EQ(duk_get_int(c, -1), 6);
    duk_pop(c);

    // The index is signed: -1 is reported as out of range instead of wrapping to a large number.
    // With two elements, 2 is the first index past the end.
    EXPECT_EQ(messageOf([&] { (void)arr[-1]; }), "[Diorel] Index = -1 out of range = 2.");
    EXPECT_EQ(messageOf([&] { (void)arr[2]; }), "[Diorel] Index = 2 out of range = 2.");
    EXPECT_EQ(messageOf([&] { (void)obj[0]; }), "[Diorel] Javascript: Not an array.");
    EXPECT_EQ(messageOf([&] { (void)obj.getArrayLength(); }), "[Diorel] Javascript: Not an array.");
    // A property that exists but holds undefined counts as missing, for hasProperty and
    // getProperty alike.
    EXPECT_FALSE(obj.hasProperty("x"));
    EXPECT_TRUE(obj.hasProperty("y"));
    EXPECT_EQ(messageOf([&] { (void)obj.getProperty("x"); }), "[Diorel] There is no such property x");
    JsRef y = obj.getProperty("y");
    y.push();
    EXPECT_EQ(duk_get_int(c, -1), 3);
    duk_pop(c);
    // null and undefined have no properties: asked, they answer as a missing one.
    for (bool isNull : {true, false}) {
        if (isNull)
            duk_push_null(c);
        else
            duk_push_undefined(c);
        JsRef nothing(c);
        EXPECT_FALSE(nothing.hasProperty("x")) << isNull;
        EXPECT_EQ(messageOf([&] { (void)nothing.getProperty("x"); }), "[Diorel] There is no such property x") << isNull;
    }
    EXPECT_EQ(duk_get_top(c), 0);
}

class EvaluatorTest : public ::testing::Test {
protected:
    std::string failureOf(const std::string& source, JsRef* self = nullptr) {
        try {
            evaluator.evalString(source, "test.js", self);
        } catch (const JavascriptException& e) {
            return e.what();
        }
        return "no exception";
    }
    // Declared before the evaluator because members are built in order: the evaluator takes its
    // context from f, and is destroyed before it.
    ScriptFixture f;
    JsScriptEvaluator evaluator{f.ctx()};
};

TEST_F(EvaluatorTest, SyntaxErrorIsLoggedOnceAndThrownWithPrefix) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    const std::string message = failureOf("var a = (1 +");
    EXPECT_EQ(message.rfind("[Diorel] SyntaxError", 0), 0u) << message;
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.types()[0], LogType::ERROR);
    // The log gets the text without the prefix but with a newline, while the exception carries the
    // prefix and no newline. Adding each missing part makes the two equal.
    EXPECT_EQ("[Diorel] " + log.lines()[0], message + "\n");
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

TEST_F(EvaluatorTest, ThrownStringBecomesTheMessage) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_EQ(failureOf("throw 'boom'"), "[Diorel] boom");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "boom\n");
}

// An error whose "stack" getter throws still gives one logged line and the
// exception (unprotected, the getter's error would end the process).
TEST_F(EvaluatorTest, ThrowingStackGetterFallsBackToTheErrorText) {
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_EQ(failureOf("var e = new Error('own');"
                        "Object.defineProperty(e, 'stack', {get: function() { throw 1; }}); throw e;"),
              "[Diorel] Error: own");
    EXPECT_EQ(log.lines().size(), 1u);
}

// The capture accepts warnings only, so the error line is dropped, yet the exception is thrown all
// the same.
TEST_F(EvaluatorTest, ErrorLineIsWrittenOnlyWithTheErrorBit) {
    BV::Testing::LogCapture log(LogType::WARNING);
    EXPECT_EQ(failureOf("throw 'quiet'"), "[Diorel] quiet");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(EvaluatorTest, SelfCallsTheCompletionValueWithSelfTwice) {
    f.eval("var target = {}");
    duk_get_global_string(f.ctx(), "target");
    JsRef self(f.ctx());
    // The source evaluates to a function, which is then called with self as both arguments. A
    // completion value that can't be called, such as 42 below, ends in a TypeError.
    evaluator.evalString("(function(a, b) { a.seen = (a === b); })", "test.js", &self);
    EXPECT_EQ(f.eval("target.seen"), "true");
    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    EXPECT_NE(failureOf("42", &self).find("TypeError"), std::string::npos);
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

TEST_F(EvaluatorTest, SourceIsReadUpToItsFirstZeroByte) {
    // The explicit length keeps the inner zero byte in the string: 12 characters, the zero, 18
    // more and the literal's own terminator make 32. Without it the std::string would end at the
    // zero and the test would prove nothing.
    evaluator.evalString(std::string("var cut = 1;\0 syntax error here", 32), "test.js");
    EXPECT_EQ(f.eval("cut"), "1");
}

}  // namespace
}  // namespace BV::ScriptTests

namespace BV::ScriptTests {
namespace {

TEST(JsRefTest, ReferenceOutlivingItsEngineLeavesTheFreedHeapAlone) {
    auto engine = JavaScriptEngine::create(nullptr);
    duk_push_int(engine->getContext(), 1);
    auto survivor = std::make_unique<JsRef>(engine->getContext());
    JsRef moved(std::move(*survivor));
    // Reading the moved-from handle is deliberate: a move must leave it not live, so that only one
    // handle owns the slot.
    EXPECT_FALSE(survivor->isLive());
    ASSERT_TRUE(moved.isLive());
    engine.reset();
    EXPECT_FALSE(moved.isLive());
    moved.push();      // nothing to push into
    survivor.reset();  // neither handle may touch the destroyed heap

    // A heap made elsewhere has no engine to report it gone.
    duk_context* bare = duk_create_heap_default();
    // A heap made directly needs its reference storage set up before the first JsRef uses it.
    JsRef::setupDukRefs(bare);
    {
        // This scope ends before duk_destroy_heap, so the handle releases its slot while the heap
        // still exists.
        duk_push_int(bare, 2);
        JsRef plain(bare);
        EXPECT_TRUE(plain.isLive());
        plain.push();
        EXPECT_EQ(duk_get_int(bare, -1), 2);
        duk_pop(bare);
    }
    duk_destroy_heap(bare);
}

}  // namespace
}  // namespace BV::ScriptTests
