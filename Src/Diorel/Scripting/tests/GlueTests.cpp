// The binding glue seen from scripts: this and argument checks, holders,
// exception transport, results and typed arrays, through a few test classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>

#include <stdexcept>
#include <vector>

#include <glm/glm.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace BV::ScriptTests {
namespace {
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;

// Scripts see the enum as a number, so writing 'x' to fixedShade fails on the type, while 0 gets
// as far as the read-only refusal.
enum class Shade : std::int32_t { DARK, LIGHT };

// The native object behind most cases here. Its weak flag decides whether a script wrapper shares
// ownership or merely observes the object.
class Widget : public Diorel::ScriptObject {
public:
    explicit Widget(int v = 0, bool weak = false) : value(v), weak_(weak) {}
    bool shouldUseWeakPtr() const override { return weak_; }
    int getValue() const { return value; }
    void setValue(int v) { value = v; }
    int add(int a) { return value + a; }
    std::string describe(const std::string& text) { return "widget:" + text; }
    // The specific exception type matters: a test checks that std::out_of_range itself, not a
    // general error, comes out of rethrowException.
    void fail() { throw std::out_of_range("native trouble"); }
    int value;
    // Stays empty in these tests; fixedSelf needs its type, so that a write to that property is
    // read as a native object or null.
    std::weak_ptr<Widget> weakSelf;

private:
    bool weak_;
};

// Adds nothing of its own, so whatever works on it in a script was reached through Widget.
class SpecialWidget : public Widget {
public:
    using Widget::Widget;
};

// Shares only the ScriptObject base with Widget, which makes it the wrong native type both as an
// argument and as 'this'.
class Gadget : public Diorel::ScriptObject {
public:
    int ping() { return 7; }
};

// Binds the test classes and functions afresh for each test. The members are initialised before
// the constructor body runs, so the lambdas there can capture this and use kept and lastString.
class GlueTest : public ::testing::Test {
protected:
    GlueTest() {
        auto& b = *f.binder;
        // Methods and properties belong to the class opened last, up to its endClass. Widget comes
        // before SpecialWidget, which names it as its base.
        b.beginClass<Widget>("Test.Widget", PUBLIC);
        b.addMethod("getValue", &Widget::getValue, PUBLIC);
        b.addMethod("add", &Widget::add, PUBLIC);
        b.addMethod("describe", &Widget::describe, PUBLIC);
        b.addMethod("fail", &Widget::fail, PUBLIC);
        b.addProperty("value", &Widget::getValue, &Widget::setValue, PUBLIC);
        // The read-only properties differ in value type because a refused write first reads the
        // new value as that type; each one exercises another reader.
        b.addReadOnlyProperty(&Widget::getValue, "fixed", PUBLIC);
        b.addReadOnlyProperty([](const Widget&) { return true; }, "fixedFlag", PUBLIC);
        b.addReadOnlyProperty([](const Widget&) { return Shade::LIGHT; }, "fixedShade", PUBLIC);
        b.addReadOnlyProperty([](const Widget&) { return std::vector<float>{1.5F}; }, "fixedList", PUBLIC);
        b.addReadOnlyProperty([](const Widget& w) { return w.weakSelf; }, "fixedSelf", PUBLIC);
        // Without a getter the property can be written, but reading it raises an error.
        b.addProperty("writeOnly", nullptr, &Widget::setValue, PUBLIC);
        // The first lambda parameter receives the native 'this', so script arguments are counted
        // from the second one: sumOf([1, 2, 3]) on a Widget of 1 has one argument and gives 1 + 1
        // + 2 + 3 = 7.
        b.addExternalMethod(
            "sumOf",
            [](Widget& w, std::vector<int> values) {
                int sum = w.value;
                for (int v : values)
                    sum += v;
                return sum;
            },
            PUBLIC);
        // A script null arrives as an empty pointer, which the -1 makes visible.
        b.addExternalMethod(
            "takeWidget", [](Widget&, std::shared_ptr<Widget> other) { return other ? other->value : -1; }, PUBLIC);
        b.addExternalMethod(
            "byteSum",
            [](Widget&, std::shared_ptr<Duk::DukTypedArray<std::uint8_t>> bytes) {
                int sum = 0;
                for (std::size_t i = 0; i < bytes->count(); ++i)
                    sum += bytes->data[i];
                return sum;
            },
            PUBLIC);
        b.addExternalMethod(
            "flag", [](Widget&, bool on) { return on; }, PUBLIC);
        b.addExternalMethod(
            "half", [](Widget&, float x) { return x / 2; }, PUBLIC);
        b.endClass();
        b.beginClass<SpecialWidget, Widget>("SpecialWidget", PUBLIC);
        b.endClass();
        b.beginClass<Gadget>("Gadget", PUBLIC);
        b.addMethod("ping", &Gadget::ping, PUBLIC);
        b.endClass();
        b.addNativeFunction(
            "makeWidget", [](int v) { return std::make_shared<Widget>(v); }, PUBLIC);
        b.addNativeFunction(
            "makeSpecial", [](int v) { return std::make_shared<SpecialWidget>(v); }, PUBLIC);
        b.addNativeFunction(
            "makeGadget", [] { return std::make_shared<Gadget>(); }, PUBLIC);
        // Reads the member at call time and returns a shared_ptr to the same Widget each time, not
        // a new object.
        b.addNativeFunction(
            "kept", [this] { return kept; }, PUBLIC);
        b.addNativeFunction(
            "nothing", [] { return std::shared_ptr<Widget>(); }, PUBLIC);
        b.addNativeFunction(
            "echoString",
            [this](const std::string& s) {
                lastString = s;
                return s;
            },
            PUBLIC);
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        b.addNativeFunction(
            "exhaust", []() -> int { throw std::bad_alloc(); }, PUBLIC);
        b.addNativeFunction(
            "list",
            [] {
                return std::vector<int>{1, 2, 3};
            },
            PUBLIC);
        Diorel::Scripting::CommonBinder::bindScript(b);
    }

    ScriptFixture f;
    // Created weak: the fixture owns it, and wrappers in scripts do not prolong its life, so
    // resetting this pointer ends the object while a script still holds a wrapper.
    std::shared_ptr<Widget> kept = std::make_shared<Widget>(5, true);
    // Holds the bytes as native code received them, so encoding tests need not rely on the string
    // that travels back to the script.
    std::string lastString;
};

TEST_F(GlueTest, MethodsPropertiesAndResultsCrossTheBoundary) {
    EXPECT_EQ(f.eval("makeWidget(4).add(3)"), "7");
    EXPECT_EQ(f.eval("var w = makeWidget(4); w.value = 9; w.getValue()"), "9");
    EXPECT_EQ(f.eval("makeWidget(1).describe('x')"), "widget:x");
    EXPECT_EQ(f.eval("makeWidget(1).sumOf([1, 2, 3])"), "7");
    EXPECT_EQ(f.eval("makeWidget(0).takeWidget(makeWidget(8))"), "8");
    EXPECT_EQ(f.eval("makeWidget(0).takeWidget(makeSpecial(6))"), "6");
    EXPECT_EQ(f.eval("makeWidget(0).takeWidget(null)"), "-1");
    EXPECT_EQ(f.eval("makeWidget(0).byteSum(new Uint8Array([1, 2, 250]))"), "253");
    // Infinity reaches the float parameter as 0, hence 0 / 2 = 0; passed through unchanged, it
    // would have stayed Infinity.
    EXPECT_EQ(f.eval("makeWidget(0).half(Infinity)"), "0");
    EXPECT_EQ(f.eval("makeSpecial(2).add(1)"), "3");
    EXPECT_EQ(f.eval("nothing()"), "null");
    EXPECT_EQ(f.eval("JSON.stringify(list())"), "[1,2,3]");
    // Each return makes a new wrapper, so two wrappers of one native object are not identical in
    // scripts.
    EXPECT_EQ(f.eval("var k = kept(); k === kept()"), "false");
    // Wrappers of one class do share a single prototype object, unlike the wrappers themselves.
    EXPECT_EQ(f.eval("Object.getPrototypeOf(makeSpecial(1)) === Object.getPrototypeOf(makeSpecial(2))"), "true");
    EXPECT_EQ(f.eval("var wo = makeWidget(1); wo.writeOnly = 6; wo.value"), "6");
}

TEST_F(GlueTest, ErrorTextsOfTheGlue) {
    struct Case {
        const char* source;
        const char* message;
    };
    // An explicit undefined still counts as an argument, so add(1, undefined) has two. Index -1
    // stands for a value inside an argument: sumOf(3) fails as argument 0, but sumOf([1, 'a'])
    // fails on the element 'a' as -1. A native object of the wrong class is named as such when
    // passed as an argument, but reported as "Object is null" when used as 'this'.
    const Case cases[] = {
        {"makeWidget(1).add(1, undefined)", "Wrong argument number count, expected 1, got 2"},
        {"makeWidget(1).add()", "Wrong argument number count, expected 1, got 0"},
        {"makeWidget(1).add('1')", "Argument 0: Value is not a number"},
        {"makeWidget(1).flag(1)", "Argument 0: Value is not a boolean"},
        {"makeWidget(1).describe(3)", "Argument 0: Value is not a string"},
        {"makeWidget(1).sumOf(3)", "Argument 0: Value is not an array"},
        {"makeWidget(1).sumOf([1, 'a'])", "Argument -1: Value is not a number"},
        {"makeWidget(1).takeWidget(makeGadget())", "Argument 0: Incorrect native object type"},
        {"makeWidget(1).takeWidget({})", "Argument 0: Value is not a native object (missing type_info)"},
        {"makeWidget(1).takeWidget(3)", "Argument 0: Value is not a native object"},
        {"makeWidget(1).byteSum(new Float32Array(2))", "Argument 0: Wrong TypedArray type, expected Uint8Array"},
        {"makeWidget(1).byteSum([1, 2])", "Argument 0: Value is not an array"},
        {"makeWidget(1).getValue.call(makeGadget())", "Object is null"},
        {"makeWidget(1).fail()", "native trouble"},
        {"makeWidget(1).fixed = 3", "Property is read-only"},
        // A read-only property reads the value as its own type before it refuses the write.
        {"makeWidget(1).fixed = 'x'", "Argument 0: Value is not a number"},
        {"makeWidget(1).fixedFlag = 1", "Argument 0: Value is not a boolean"},
        {"makeWidget(1).fixedFlag = false", "Property is read-only"},
        {"makeWidget(1).fixedShade = 'x'", "Argument 0: Value is not a number (enum)"},
        {"makeWidget(1).fixedShade = 0", "Property is read-only"},
        {"makeWidget(1).fixedList = 2", "Argument 0: Value is not an array"},
        {"makeWidget(1).fixedList = ['a']", "Argument -1: Value is not a number"},
        {"makeWidget(1).fixedList = []", "Property is read-only"},
        {"makeWidget(1).fixedSelf = 3", "Argument 0: Value is not a native object"},
        {"makeWidget(1).fixedSelf = null", "Property is read-only"},
        {"makeWidget(1).fixedSelf = makeWidget(2)", "Property is read-only"},
        {"makeWidget(1).writeOnly", "Property does not have getter or setter."},
        {"makeGadget().ping.call(makeSpecial(1))", "Object is null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.errorOf(c.source), c.message) << c.source;
        // A native exception can stay stored after its script has failed; dropping it here keeps
        // one row from affecting the next.
        f.engine->getInterruptContext().clearPending();
    }
}

TEST_F(GlueTest, ThisWithoutOrWithNullHolder) {
    EXPECT_EQ(f.errorNameOf("makeWidget(1).getValue.call({})"), "TypeError");
    // A wrapper whose holder pointer is null: a finalized or holder-less object.
    f.eval("var w = makeWidget(1); var proto = Object.getPrototypeOf(w);");
    // The key begins with byte 0xFF, which makes it a hidden symbol in Duktape that script code
    // cannot name, so the holder is exchanged through the C API.
    duk_context* c = f.ctx();
    duk_get_global_string(c, "w");
    duk_get_prop_string(c, -1,
                        "\xFF"
                        "obj_ptr");
    // Kept so that it can be put back at the end; the wrapper holds the only other record of this
    // pointer.
    void* holder = duk_get_pointer(c, -1);
    duk_pop(c);
    duk_push_pointer(c, nullptr);
    // The put takes the null pointer off the stack, leaving w on top for the pop that follows.
    duk_put_prop_string(c, -2,
                        "\xFF"
                        "obj_ptr");
    duk_pop(c);
    EXPECT_EQ(f.errorOf("w.getValue()"), "Invalid native object for 'this'");
    EXPECT_EQ(f.eval("isNull(w)"), "true");
    // The holder goes back before the fixture is destroyed, because the finalizer frees through it
    // and raises an error when it finds none.
    duk_get_global_string(c, "w");
    duk_push_pointer(c, holder);
    duk_put_prop_string(c, -2,
                        "\xFF"
                        "obj_ptr");
    duk_pop(c);
}

// The wrappers' finalizer run on an object that holds no native pointer at
// all (never wrapped, or its pointer taken away) raises instead of freeing.
TEST_F(GlueTest, FinalizerOfAnObjectWithoutAHolderRaises) {
    f.eval("var w = makeWidget(1);");
    duk_context* c = f.ctx();
    duk_get_global_string(c, "w");
    duk_get_finalizer(c, -1);
    // This plain object takes the place of the wrapper as the finalizer's argument; w keeps its
    // own holder and is finalized normally later.
    duk_push_object(c);
    // The call is protected because an error outside a protected call is fatal in Duktape. It
    // replaces the function and its argument with the error, so w and the error are left for
    // duk_pop_2.
    ASSERT_NE(duk_pcall(c, 1), DUK_EXEC_SUCCESS);
    EXPECT_STREQ(duk_safe_to_string(c, -1), "Error: Object has already been invalidated; cannot delete.");
    duk_pop_2(c);
}

TEST_F(GlueTest, NativeExceptionIsPendingWhenTheScriptSwallowsIt) {
    JsScriptEvaluator evaluator(f.ctx());
    evaluator.evalString("try { makeWidget(1).fail(); } catch (e) {}", "swallow.js");
    // The script's catch does not remove the stored native exception. The first rethrow delivers
    // it with its original type and empties the store, so the second finds nothing.
    EXPECT_THROW(f.engine->rethrowException(), std::out_of_range);
    EXPECT_NO_THROW(f.engine->rethrowException());

    BV::Testing::LogCapture log(BV::Testing::LogCapture::ALL_TYPES);
    try {
        evaluator.evalString("makeWidget(1).fail();", "uncaught.js");
        // FAIL returns from the test instead of throwing, so the handler below sees only what
        // evalString raised.
        FAIL() << "expected a script failure";
    } catch (const JavascriptException& e) {
        EXPECT_NE(std::string(e.what()).find("TypeError: native trouble"), std::string::npos) << e.what();
    }
    // The failure already reached the host as a JavascriptException, so the native one must not be
    // delivered a second time.
    EXPECT_NO_THROW(f.engine->rethrowException());
}

// A native allocation that fails fails the call, not the host: the script
// gets an error it can catch, and its caller has nothing to rethrow.
TEST_F(GlueTest, FailedNativeAllocationIsAScriptError) {
    // std::bad_alloc becomes an ordinary RangeError inside the script. Unlike the out_of_range
    // case, a script that catches it has dealt with it completely.
    EXPECT_EQ(f.eval("try { exhaust(); 'returned'; } catch (e) { e.name + ': ' + e.message; }"),
              "RangeError: out of native memory");
    EXPECT_NO_THROW(f.engine->rethrowException());
    EXPECT_EQ(f.eval("1 + 1"), "2");
}

TEST_F(GlueTest, ReadOnlyWriteStaysPendingWhenCaught) {
    JsScriptEvaluator evaluator(f.ctx());
    evaluator.evalString("try { makeWidget(1).fixed = 2; } catch (e) {}", "ro.js");
    // A refused write counts as a native exception, so swallowing it in the script only delays it
    // until the host asks.
    EXPECT_THROW(f.engine->rethrowException(), Exception);
}

TEST_F(GlueTest, WeakObjectsDieWithTheNativeSide) {
    f.eval("var held = kept();");
    EXPECT_EQ(f.eval("held.getValue()"), "5");
    EXPECT_EQ(f.eval("isNull(held)"), "false");
    // Releases the last owner. The global held still exists in the script, but its weak reference
    // can no longer be locked.
    kept.reset();
    EXPECT_EQ(f.errorOf("held.getValue()"), "Object is null");
    EXPECT_EQ(f.eval("isNull(held)"), "true");
    // A dead object is refused as an argument, whereas a literal null is accepted and arrives as
    // an empty pointer.
    EXPECT_EQ(f.errorOf("makeWidget(0).takeWidget(held)"), "Argument 0: Native object was null");
}

TEST_F(GlueTest, StrongObjectsAreKeptAliveByScripts) {
    // A weak_ptr watches the Widget without keeping it alive. The bound function refers to this
    // local variable, so it must not be called after the test body ends.
    std::weak_ptr<Widget> observer;
    f.binder->addNativeFunction(
        "makeObserved",
        [&observer] {
            auto w = std::make_shared<Widget>(3);
            observer = w;
            return w;
        },
        PUBLIC);
    f.eval("var strong = makeObserved();");
    // The function's own shared_ptr is gone by now, so only the script's wrapper can be keeping
    // the Widget alive.
    EXPECT_FALSE(observer.expired());
    f.eval("strong = null; Duktape = undefined;");
    // Two rounds, because Duktape may need a second one to collect objects whose finalizer ran in
    // the first.
    duk_gc(f.ctx(), 0);
    duk_gc(f.ctx(), 0);
    EXPECT_TRUE(observer.expired());
}

// Finalizers are inherited through the prototype chain: an object deriving
// from a wrapper or from a bound method is finalized with the wrapper's
// finalizer, and must free nothing that the wrapper still uses.
TEST_F(GlueTest, ObjectsDerivedFromWrappersFreeNothingOfTheirs) {
    std::weak_ptr<Widget> observer;
    f.binder->addNativeFunction(
        "makeObserved",
        [&observer](int v) {
            auto w = std::make_shared<Widget>(v);
            observer = w;
            return w;
        },
        PUBLIC);
    // Each expression makes a short-lived object whose prototype chain leads to the wrapper or to
    // one of its methods, and which therefore inherits a finalizer that was set for something
    // else.
    const std::pair<const char*, const char*> tricks[] = {
        {"Object.create(w)", "wrapper as prototype"},
        {"Object.setPrototypeOf({}, w)", "wrapper set as prototype"},
        {"({__proto__: w})", "wrapper as literal prototype"},
        {"Object.create(Object.getPrototypeOf(w).getValue)", "method as prototype"},
        {"Object.create(Object.getPrototypeOf(w).getValue.bind(w))", "bound method as prototype"},
    };
    for (const auto& [trick, what] : tricks) {
        // The inner function drops the derived object when it returns, while the global w stays
        // reachable. Each round assigns a new Widget to w, and observer follows it.
        f.eval(std::string("var w = makeObserved(4); (function() { ") + trick + "; })();");
        duk_gc(f.ctx(), 0);
        duk_gc(f.ctx(), 0);
        // Had the inherited finalizer acted on the wrapper's holder, the Widget would be gone
        // although w still refers to it.
        EXPECT_FALSE(observer.expired()) << what;
        EXPECT_EQ(f.eval("w.getValue()"), "4") << what;
        // Another Widget uses the same getValue function, so this also shows that the method's
        // callable survived when the method itself was the prototype.
        EXPECT_EQ(f.eval("makeWidget(2).getValue()"), "2") << what;
    }
    // What derives from a wrapper still reaches the wrapper's object.
    EXPECT_EQ(f.eval("Object.create(w).getValue()"), "4");
}

TEST_F(GlueTest, SurrogatePairsArriveAsFourByteUtf8) {
    // The two escapes form one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which takes
    // four bytes in UTF-8 instead of two sequences of three.
    f.eval("echoString('\\uD83D\\uDE00')");
    EXPECT_EQ(lastString, "\xF0\x9F\x98\x80");
    f.eval("echoString('a\\u00e9b')");
    // Characters below the surrogate range pass unchanged. The literal is split because b is a hex
    // digit and would otherwise be read as part of the escape before it.
    EXPECT_EQ(lastString,
              "a\xC3\xA9"
              "b");
}

TEST_F(GlueTest, StringArgumentsJoinOnlyWholeSurrogatePairs) {
    // The engine's own text: characters past 16 bits as two 3-byte halves.
    const std::string HIGH = "\xED\xA0\xBD", LOW = "\xED\xB8\x80", SMILE = "\xF0\x9F\x98\x80";
    struct Case {
        std::string internal;
        std::string plain;
    };
    // A high half is held back until a later sequence settles its fate. In HIGH + "a" + LOW the
    // "a" is written first, then LOW completes the pair, so the joined character comes after the
    // "a"; in HIGH + HIGH + LOW nothing is waiting any more when LOW arrives, so it is copied
    // alone.
    const Case cases[] = {
        {HIGH + LOW, SMILE},
        {LOW, LOW},                                           // a lone low half passes as it is
        {"x" + HIGH, "x"},                                    // a high half left at the end is dropped
        {HIGH + "a" + LOW, "a" + SMILE},                      // one waiting survives shorter sequences
        {HIGH + HIGH + LOW, HIGH + LOW},                      // a second high half is copied and ends the wait
        {HIGH + "\xE2\x82\xAC" + LOW, "\xE2\x82\xAC" + LOW},  // another 3-byte character ends it too
        {"\x80" + HIGH + LOW, "\x80" + HIGH + LOW},           // a stray continuation byte takes the next byte along
    };
    duk_context* ctx = f.ctx();
    for (const Case& c : cases) {
        // Pushing the bytes with an explicit length hands the reader sequences that are not valid
        // text, such as a lone 0x80.
        duk_push_lstring(ctx, c.internal.data(), c.internal.size());
        EXPECT_EQ(dukglue::detail::readStringArgument(ctx, duk_get_top_index(ctx)), c.plain);
        duk_pop(ctx);
    }
    duk_push_int(ctx, 3);
    try {
        dukglue::detail::readStringArgument(ctx, duk_get_top_index(ctx));
        // A non-fatal failure, so the test goes on and the number is still popped at the end.
        ADD_FAILURE() << "a number read as a string";
    } catch (const std::exception& e) {
        // The index given to the reader is the one that appears in the message.
        EXPECT_EQ(std::string(e.what()),
                  "Argument " + std::to_string(duk_get_top_index(ctx)) + ": Value is not a string");
    }
    duk_pop(ctx);
}

TEST_F(GlueTest, IsNullAnswers) {
    // Only null and undefined count as null; the other falsy values 0, '' and false do not.
    EXPECT_EQ(f.eval("[isNull(null), isNull(undefined), isNull(0), isNull(''), isNull(false)].join()"),
              "true,true,false,false,false");
    // An object that wraps nothing native is an error, not a "no".
    EXPECT_EQ(f.errorOf("isNull({})"), "Argument 0: Invalid native object.");
    EXPECT_EQ(f.eval("isNull(makeWidget(1))"), "false");
}

// The type tests answer without raising and leave the stack as it was.
TEST_F(GlueTest, TypeTestsAnswerWithoutRaising) {
    duk_context* ctx = f.ctx();
    // Symbol.hasInstance is read-only on Function.prototype, so a plain assignment to Bad would
    // not take effect; defineProperty creates the property on Bad itself.
    f.eval(
        "var Bad = function () {};"
        "Object.defineProperty(Bad, Symbol.hasInstance, {value: function () { throw new Error('no'); }});");
    // Confirms first that instanceof with Bad really throws; otherwise the "Bad" row below would
    // expect false without covering a throwing check.
    ASSERT_EQ(f.errorOf("new Uint8Array(2) instanceof Bad"), "no");
    struct Case {
        const char* value;
        const char* className;  // null: the native Widget test
        bool expected;
    };
    // Besides plain mismatches, the rows cover a derived class, which counts as a Widget, a class
    // name with no global behind it, and a check that throws; the last two must answer false.
    const Case cases[] = {
        {"makeWidget(1)", nullptr, true},
        {"makeSpecial(1)", nullptr, true},
        {"makeGadget()", nullptr, false},
        {"null", nullptr, false},
        {"5", nullptr, false},
        {"({})", nullptr, false},
        {"[1]", nullptr, false},
        {"new Uint8Array(2)", "Uint8Array", true},
        {"new Uint8Array(2)", "Float32Array", false},
        {"[1, 2]", "Uint8Array", false},
        {"new Uint8Array(2)", "NoSuchArray", false},
        {"new Uint8Array(2)", "Bad", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(duk_peval_string(ctx, c.value), 0) << c.value;
        // Measured with the value already pushed, so any difference afterwards comes from the type
        // test alone.
        const duk_idx_t top = duk_get_top(ctx);
        const bool answer = c.className == nullptr ? dukglue::types::is_type_impl(ctx, -1, typeid(Widget))
                                                   : dukglue::types::is_type_impl(ctx, -1, c.className);
        EXPECT_EQ(answer, c.expected) << c.value << " " << (c.className ? c.className : "Widget");
        EXPECT_EQ(duk_get_top(ctx), top) << c.value;
        duk_pop(ctx);
    }
}

// Bound functions call the callables they carry: functions bound in place of
// collected ones call their own, and the collected ones' callables are freed.
TEST_F(GlueTest, FunctionsBoundAgainCallTheirOwnCallables) {
    // Never replaced, so its answer must stay -1 whatever happens to the functions bound and
    // collected around it.
    f.binder->addNativeFunction(
        "keptAnswer", [] { return -1; }, PUBLIC);
    // Each round replaces the previous answer function, whose memory may then be used again for
    // the next one. A callable remembered by address would show up as an earlier number; round 7
    // must give "7,-1".
    for (int i = 0; i < 40; ++i) {
        f.binder->addNativeFunction(
            "answer", [i] { return i; }, PUBLIC);
        duk_gc(f.ctx(), 0);
        duk_gc(f.ctx(), 0);  // the replaced function's finalizer runs
        ASSERT_EQ(f.eval("answer() + ',' + keptAnswer()"), std::to_string(i) + ",-1");
    }
    EXPECT_EQ(f.eval("makeWidget(4).add(3)"), "7");
}

// Each call reads the callable from the function's hidden "method_holder":
// nothing is remembered from an earlier call.
TEST_F(GlueTest, EveryCallReadsItsCallableFromTheFunction) {
    EXPECT_EQ(f.eval("makeWidget(4).add(3)"), "7");
    duk_context* c = f.ctx();
    // Takes add from the shared prototype, so the change below affects every Widget wrapper,
    // including ones made later.
    ASSERT_EQ(duk_peval_string(c, "Object.getPrototypeOf(makeWidget(0)).add"), 0);
    duk_get_prop_string(c, -1,
                        "\xFF"
                        "method_holder");
    void* callable = duk_get_pointer(c, -1);
    duk_pop(c);
    duk_push_pointer(c, nullptr);
    duk_put_prop_string(c, -2,
                        "\xFF"
                        "method_holder");
    // The same call worked a moment ago; its failure now shows that the callable is looked up
    // again on each call.
    EXPECT_EQ(f.errorOf("makeWidget(4).add(3)"), "Method pointer missing?!");
    // Puts back the callable that was saved above, without which add would stay unusable for every
    // Widget.
    duk_push_pointer(c, callable);
    duk_put_prop_string(c, -2,
                        "\xFF"
                        "method_holder");
    duk_pop(c);
    EXPECT_EQ(f.eval("makeWidget(4).add(3)"), "7");
}

// Every wrapping looks its prototype up in the heap's sorted array: a class
// whose entry is gone gets a new, empty prototype.
TEST_F(GlueTest, EveryWrappingLooksItsPrototypeUpInTheHeapsArray) {
    EXPECT_EQ(f.eval("typeof makeWidget(1).add"), "function");
    duk_context* c = f.ctx();
    // The heap stash is an object that only C code can reach. Replacing its array with an empty
    // one drops every class's entry at once, while Widget itself stays bound.
    duk_push_heap_stash(c);
    duk_push_array(c);
    duk_put_prop_string(c, -2, "dukglue_prototypes");
    duk_pop(c);
    EXPECT_EQ(f.eval("typeof makeWidget(1).add"), "undefined");
}

// A wrapped value owns a heap copy of its own, freed through valueDeleter.
TEST_F(GlueTest, OwnedValuesAreHeapCopiesWithTheirDeleter) {
    // glm::vec3 is never bound as a class here, and the temporary passed in ends with this
    // statement, so what is checked below must be the holder's own copy.
    dukglue::detail::push_owned_value(f.ctx(), glm::vec3(1, 2, 3));
    duk_get_prop_string(f.ctx(), -1,
                        "\xFF"
                        "obj_ptr");
    const auto* holder = static_cast<const dukglue::detail::NativeHolder*>(duk_get_pointer(f.ctx(), -1));
    duk_pop(f.ctx());
    // The object stays on the stack: letting it go runs its finalizer at once.
    struct PopAtEnd {
        duk_context* c;
        // Runs on every way out of the test, including the early return of a failed ASSERT below.
        ~PopAtEnd() { duk_pop(c); }
    } popAtEnd{f.ctx()};
    ASSERT_NE(holder, nullptr);
    const dukglue::detail::ValueHolder* owned = holder->value();
    ASSERT_NE(owned, nullptr);
    // Compares the type_info objects themselves, because their addresses need not be unique for a
    // type.
    EXPECT_EQ(*owned->type, typeid(glm::vec3));
    EXPECT_EQ(*static_cast<const glm::vec3*>(owned->value), glm::vec3(1, 2, 3));
    EXPECT_EQ(owned->deleter, &BV::Common::valueDeleter<glm::vec3>);
    // Byte pointers give the holder's address range, from inside up to but not including inside +
    // sizeof(*holder); the value has to start outside it.
    const auto* inside = reinterpret_cast<const char*>(holder);
    const auto* at = static_cast<const char*>(owned->value);
    EXPECT_TRUE(at < inside || at >= inside + sizeof(*holder)) << "the value is a block of its own";
}

// A value first returned through its base class's prototype gets its own once
// its class is bound.
TEST_F(GlueTest, ALaterBoundClassGivesItsObjectsItsPrototype) {
    struct Late : Widget {
        using Widget::Widget;
    };
    // The static type is Widget but the object is a Late, so the prototype has to be chosen by the
    // object's actual class.
    f.binder->addNativeFunction(
        "makeLate", [] { return std::shared_ptr<Widget>(std::make_shared<Late>(2)); }, PUBLIC);
    EXPECT_EQ(f.eval("makeLate().add(1)"), "3");
    // Late is not bound yet, so the object gets by with Widget's prototype: add works, lateOnly is
    // absent.
    EXPECT_EQ(f.eval("typeof makeLate().lateOnly"), "undefined");
    f.binder->beginClass<Late, Widget>("Late", PUBLIC);
    f.binder->addExternalMethod(
        "lateOnly", [](Late& late) { return late.value * 10; }, PUBLIC);
    f.binder->endClass();
    // Binding Late takes effect for objects wrapped from now on, giving 2 * 10 = 20; the choice
    // made for earlier Late objects is not kept.
    EXPECT_EQ(f.eval("makeLate().lateOnly()"), "20");
    EXPECT_EQ(f.eval("makeLate().add(1)"), "3");
}

TEST_F(GlueTest, ObjectsOfUnregisteredClassesGetAnEmptyPrototype) {
    struct Hidden : Diorel::ScriptObject {};
    f.binder->addNativeFunction(
        "makeHidden", [] { return std::make_shared<Hidden>(); }, PUBLIC);
    EXPECT_EQ(f.eval("typeof makeHidden().getValue"), "undefined");
    // The object is recognised as native even though its class is not registered, so the message
    // speaks of a wrong type and not of a missing one.
    EXPECT_EQ(f.errorOf("makeWidget(0).takeWidget(makeHidden())"), "Argument 0: Incorrect native object type");
}

// Script code that an argument read runs (element getters, Proxy traps, a
// replaced constructor) may throw: the script gets its own error back, nothing
// stays pending, and no native object or argument copy leaks (LeakSanitizer).
TEST_F(GlueTest, ScriptErrorsDuringArgumentReadsReachTheScriptAsThemselves) {
    // getterArray throws at element 1, after element 0 has been read, so a partly filled vector
    // has to be released. trapArray throws on length, before any element is read.
    f.eval(
        "var w = makeWidget(1);"
        "var getterArray = [1, 2]; Object.defineProperty(getterArray, 1, {get: function() { throw new Error('g'); }});"
        "var trapArray = new Proxy([1, 2], {get: function(t, k) { if (k === 'length') throw new Error('len'); return t[k]; }});");
    // The third row swaps the global Uint8Array for a Proxy that throws when its prototype is read
    // during the type check. The finally block restores it, which the row needs because every
    // source runs twice.
    const std::pair<const char*, const char*> cases[] = {
        {"w.sumOf(getterArray)", "g"},
        {"w.sumOf(trapArray)", "len"},
        {"var real = Uint8Array; Uint8Array = new Proxy(real, {get: function(t, k) {"
         " if (k === 'prototype') throw new Error('proto'); return t[k]; }});"
         "try { w.byteSum(new real(2)); } finally { Uint8Array = real; }",
         "proto"},
        {"try { w.sumOf(getterArray); } catch (e) { throw new Error(e.message + ' caught'); }", "g caught"},
    };
    for (const auto& [source, message] : cases) {
        EXPECT_EQ(f.errorOf(source), message) << source;
        // Runs the source a second time to check that the error is the script's own Error, not one
        // converted from a native exception.
        EXPECT_EQ(f.errorNameOf(source), "Error") << source;
        EXPECT_NO_THROW(f.engine->rethrowException()) << source;
    }
    // After all the interrupted reads, the same wrapper and method still work: 1 + 1 + 2 + 3 = 7.
    EXPECT_EQ(f.eval("w.sumOf([1, 2, 3])"), "7");
}

}  // namespace
}  // namespace BV::ScriptTests
