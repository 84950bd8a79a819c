// Visibility levels deciding what exists, scopes, enumerations, name checks
// and dynamic properties.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

#include "Src/Diorel/Scripting/BaseDynamicProperty.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Scripting/tests/ScriptTestSupport.h"

namespace BV::ScriptTests {
namespace {
using namespace Diorel::Infrastructure::VisibilityLevel;

struct HitResult : Diorel::ScriptObject {
    int plane = 4;
};

// Returning 1 tells Duktape that the value on top of the stack is the result.
duk_ret_t answer(duk_context* ctx) {
    duk_push_int(ctx, 42);
    return 1;
}

TEST(BinderTest, DefaultLevelIsTheLeastPrivileged) {
    ScriptFixture f;
    EXPECT_EQ(f.binder->getLevel(), PUBLIC);
    // A script manager's binder starts at the internal level until its scene sets the lens's.
    ScriptManager manager(nullptr, nullptr);
    EXPECT_EQ(manager.getBinder().getLevel(), Diorel::Infrastructure::VisibilityLevel::INTERNAL);
    EXPECT_TRUE(manager.getBinder().isEnabled());
    EXPECT_EQ(manager.getBinder().getCurrentClassType(), Diorel::Scripting::Binder::noClassTypeIndex());
    // Nothing set a level: internal functions stay hidden.
    Diorel::Scripting::CommonBinder::bindScript(f.binder.get()[0]);
    EXPECT_EQ(f.eval("typeof getDiorelVersion"), "undefined");
}

TEST(BinderTest, CommonFunctionsByLevel) {
    struct Case {
        int level;
        const char* print;
        const char* internal;
    };
    // A member of level V exists while the lens's level is at most V. So 25 still admits internal
    // functions, 50 does not, and 101 lies past PUBLIC, where even print is gone.
    const Case cases[] = {{0, "function", "function"},
                          {25, "function", "function"},
                          {50, "function", "undefined"},
                          {100, "function", "undefined"},
                          {101, "undefined", "undefined"}};
    for (const Case& c : cases) {
        // A fresh engine for each level, so that globals registered for one case cannot show up in
        // the next.
        ScriptFixture f;
        f.binder->setLevel(c.level);
        Diorel::Scripting::CommonBinder::bindScript(*f.binder);
        EXPECT_EQ(f.eval("typeof print"), c.print) << c.level;
        EXPECT_EQ(f.eval("typeof getDiorelVersion"), c.internal) << c.level;
        EXPECT_EQ(f.eval("typeof endMeasure"), c.internal) << c.level;
        EXPECT_EQ(f.eval("typeof isNull"), c.print) << c.level;
    }
}

// The class is INTERNAL, so at levels 50 and 100 its PUBLIC member goes with it. The factory
// function is registered outside the class and stays, which is why the lookups give undefined
// instead of failing on a missing makeHit.
TEST(BinderTest, ClassLevelGatesEvenPublicMembers) {
    for (int level : {0, 25, 50, 100}) {
        ScriptFixture f;
        f.binder->setLevel(level);
        auto& b = *f.binder;
        b.beginClass<HitResult, Diorel::ScriptObject>("TrackedPlaneHitTestResult", INTERNAL);
        b.addReadOnlyProperty([](const HitResult& r) { return r.plane; }, "plane", INTERNAL);
        b.addExternalMethod(
            "publicMember", [](HitResult&) { return 1; }, PUBLIC);
        b.endClass();
        b.addNativeFunction(
            "makeHit", [] { return std::make_shared<HitResult>(); }, PUBLIC);
        const bool visible = level <= INTERNAL;
        EXPECT_EQ(f.eval("makeHit().plane"), visible ? "4" : "undefined") << level;
        EXPECT_EQ(f.eval("typeof makeHit().publicMember"), visible ? "function" : "undefined") << level;
        if (visible) {
            EXPECT_EQ(f.errorOf("makeHit().plane = 1"), "Property is read-only");
        }
        f.engine->getInterruptContext().clearPending();
        // The current class is reset by endClass even when the class itself was refused for its
        // level.
        EXPECT_EQ(b.getCurrentClassType(), Diorel::Scripting::Binder::noClassTypeIndex());
    }
}

// At the default level of 100 the INTERNAL Outer is refused. Inner is PUBLIC but opens inside it,
// so closing Inner must leave the binder disabled; closing Outer enables it again.
TEST(BinderTest, SuppressedScopesRestoreOnlyWhenTheOutermostCloses) {
    ScriptFixture f;
    auto& b = *f.binder;
    b.beginScope("Outer", INTERNAL);
    b.addEnumValue("A", 1, PUBLIC);
    b.beginScope("Inner", PUBLIC);
    b.addEnumValue("B", 2, PUBLIC);
    b.endScope();
    EXPECT_FALSE(b.isEnabled());
    b.endScope();
    EXPECT_TRUE(b.isEnabled());
    b.beginScope("Colors", PUBLIC);
    b.addEnumValue("Red", 0, PUBLIC);
    b.addEnumValue("Green", 1, PUBLIC);
    b.addEnumValue("Secret", 2, INTERNAL);
    b.addStringConstant("Name", "colors", PUBLIC);
    b.beginScope("Nested", PUBLIC);
    b.addFunction("answer", &answer, PUBLIC);
    b.endScope();
    b.endScope();
    EXPECT_EQ(b.getScopeDepth(), 0u);
    // An empty Duktape stack shows that opening and closing scopes, suppressed ones included, left
    // no object behind.
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
    // Two typeof results joined together: neither suppressed scope became a global.
    EXPECT_EQ(f.eval("typeof Outer + typeof Inner"), "undefinedundefined");
    // join() writes undefined as an empty string, so the gap between the commas is the hidden
    // Secret.
    EXPECT_EQ(f.eval("[Colors.Red, Colors.Green, Colors.Secret, Colors.Name].join()"), "0,1,,colors");
    EXPECT_EQ(f.eval("Colors.Nested.answer()"), "42");
}

TEST(BinderTest, ScopeReusesAnExistingGlobalObject) {
    ScriptFixture f;
    f.eval("var Existing = {kept: 1}; var keep = Existing;");
    f.binder->beginScope("Existing", PUBLIC);
    f.binder->addEnumValue("added", 2, PUBLIC);
    f.binder->endScope();
    // keep was taken before the scope opened, so the identity test shows that the object was
    // extended in place and not replaced.
    EXPECT_EQ(f.eval("keep === Existing && Existing.kept === 1 && Existing.added === 2"), "true");

    // Any defined global is taken as it is; only a missing one becomes a new object.
    f.eval("var Nothing = null; function Maker() {} var keepMaker = Maker;");
    for (const char* name : {"Nothing", "Maker", "Fresh"}) {
        f.binder->beginScope(name, PUBLIC);
        f.binder->endScope();
    }
    EXPECT_EQ(f.eval("Nothing === null && Maker === keepMaker && typeof Fresh === 'object' && Fresh !== null"), "true");
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

// Two parents may each hold an enumeration of one name with other values. The first one made
// is also a global, as before; the second is its parent's own.
TEST(BinderTest, NestedScopesOfOneNameKeepTheirOwnValues) {
    ScriptFixture f;
    auto& b = *f.binder;
    struct Member {
        const char* name;
        int value;
    };
    const auto enumeration = [&](const char* parent, std::initializer_list<Member> members) {
        b.beginScope(parent, PUBLIC);
        b.beginScope("Mode", PUBLIC);
        for (const Member& m : members)
            b.addEnumValue(m.name, m.value, PUBLIC);
        b.endScope();
        b.endScope();
    };
    // Custom is 1 under Colour and 0 under Depth, so a Mode object shared by both parents would
    // let the second registration overwrite the values of the first.
    enumeration("Colour", {{"Camera", 0}, {"Custom", 1}, {"Screen", 2}});
    enumeration("Depth", {{"Custom", 0}, {"Camera", 1}});
    // Object.keys lists these names in the order they were added, so the comparison also covers
    // registration order.
    const auto members = [&](const std::string& object) {
        return f.eval("Object.keys(" + object + ").map(function (k) { return k + '=' + " + object + "[k]; }).join()");
    };
    EXPECT_EQ(members("Colour.Mode"), "Camera=0,Custom=1,Screen=2");
    EXPECT_EQ(members("Depth.Mode"), "Custom=0,Camera=1");
    EXPECT_EQ(f.eval("Mode === Colour.Mode"), "true");
    EXPECT_EQ(duk_get_top(f.ctx()), 0);
}

TEST(BinderTest, BoundFunctionCarriesItsPointer) {
    ScriptFixture f;
    // Static, so that the lambda can name it without a capture; a capturing lambda would not
    // convert to a plain C function pointer.
    static int target = 0;
    f.binder->addBoundFunction(
        "bound",
        [](duk_context* ctx) -> duk_ret_t {
            duk_push_current_function(ctx);
            // The leading 0xFF byte makes this a hidden Duktape key that ordinary script strings
            // cannot reach. The literal is split because the f of func_ptr is a hex digit and
            // would otherwise be read as part of the escape.
            duk_get_prop_string(ctx, -1,
                                "\xFF"
                                "func_ptr");
            duk_push_boolean(ctx, duk_get_pointer(ctx, -1) == &target);
            return 1;
        },
        &target, PUBLIC);
    EXPECT_EQ(f.eval("bound()"), "true");
}

// Falls back to the base test, so both "Named" and the parent name "ScriptObject" match. The type
// name differs from the class name on purpose of the tests below, which tell the two apart.
struct Named : Diorel::ScriptObject {
    bool isOfType(std::string_view name) const override { return name == "Named" || ScriptObject::isOfType(name); }
    std::string_view getTypeName() const override { return "Component.Named"; }
};

TEST(BinderTest, ScriptObjectBaseClassMembersByLevel) {
    for (int level : {25, 100}) {
        ScriptFixture f;
        f.binder->setLevel(level);
        Diorel::ScriptObject::bindScript(*f.binder);
        f.binder->beginClass<Named, Diorel::ScriptObject>("Named", PUBLIC);
        f.binder->endClass();
        f.binder->addNativeFunction(
            "named", [] { return std::make_shared<Named>(); }, PUBLIC);
        EXPECT_EQ(f.eval("var n = named(); [n.getTypeName(), n.isOfType('Named'), n.isOfType('ScriptObject'),"
                         " n.isOfType('Other')].join()"),
                  "Component.Named,true,true,false");
        // toString is registered at INTERNAL. At level 100 it is left out and the lookup falls
        // through to Object.prototype.toString; at level 25 the class has its own.
        EXPECT_EQ(f.eval("typeof named().toString === 'function' && named().toString === Object.prototype.toString"),
                  level == 25 ? "false" : "true")
            << level;
    }
}

namespace Outer {
// Overrides nothing, so its type name stays the base constant while its short class name is still
// its own.
struct Plain : Diorel::ScriptObject {};
}  // namespace Outer

TEST(BinderTest, ScriptObjectDefaultsNameTheClassWithoutItsNamespaces) {
    Outer::Plain plain;
    EXPECT_EQ(plain.getTypeName(), "ScriptObject.ScriptObject");
    EXPECT_EQ(plain.toString(), "Plain");
    EXPECT_EQ(plain.getShortClassName(), "Plain");
    Named named;
    EXPECT_EQ(static_cast<const Diorel::ScriptObject&>(named).getShortClassName(), "Named") << "the dynamic class";
    EXPECT_EQ(named.toString(), "Named") << "the text form does not follow the type name";
    ScriptFixture f;
    f.binder->setLevel(25);
    Diorel::ScriptObject::bindScript(*f.binder);
    f.binder->beginClass<Outer::Plain, Diorel::ScriptObject>("Plain", PUBLIC);
    f.binder->endClass();
    f.binder->addNativeFunction(
        "plain", [] { return std::make_shared<Outer::Plain>(); }, PUBLIC);
    EXPECT_EQ(f.eval("plain().toString() + ' ' + plain().getTypeName()"), "Plain ScriptObject.ScriptObject");
}

TEST(BinderTest, NameValidation) {
    using Diorel::Scripting::Binder;
    for (const char* name : {"_a1", "speed", "Value2"}) {
        EXPECT_TRUE(Binder::isValidJSName(name)) << name;
        EXPECT_TRUE(Binder::isValidJSInputName(name)) << name;
    }
    // The rule is stricter than JavaScript's own: "$a" and the non-ASCII name are legal
    // identifiers there but are refused here, along with reserved words and the empty string.
    for (const char* name : {"", "1a", "a-b", "$a", "caf\xC3\xA9", "class", "var", "valueOf", "undefined"})
        EXPECT_FALSE(Binder::isValidJSName(name)) << name;
    for (const char* name : {"toString", "length", "name", "valueOf", "var"})
        EXPECT_FALSE(Binder::isValidJSInputName(name)) << name;
    // The two checks differ: "length" is a valid member name but was refused as an input name
    // above.
    EXPECT_TRUE(Binder::isValidJSName("length"));
    EXPECT_FALSE(Binder::isValidJSName(nullptr));
}

// Backs dynamic properties with a map, so a test can compare what a script wrote with what arrived
// natively. The advertised names and the stored values are separate, which lets a name exist
// without a value.
class DynamicThing : public Diorel::ScriptObject, public Diorel::Scripting::BaseDynamicProperty {
public:
    void getDynamicProperty(const std::string& name, JsRef& value) override {
        duk_context* ctx = value.context();
        // Indexing the map adds a missing name with 0, so a listed property without a stored value
        // reads as 0. The reference built on the next line takes the number pushed here.
        duk_push_number(ctx, values[name]);
        value = JsRef(ctx);
    }
    // Pushes the value, reads it and pops it again, leaving the stack as it was. The type is
    // recorded as well, since duk_get_number gives NaN for a non-number without converting it.
    void setDynamicProperty(const std::string& name, const JsRef& value) override {
        value.push();
        values[name] = duk_get_number(value.context(), -1);
        lastType = duk_get_type(value.context(), -1);
        duk_pop(value.context());
    }
    // "ghost" is listed in names but denied here, so reading it from a script gives undefined.
    bool hasDynamicProperty(const std::string& name) override { return name != "ghost"; }
    std::vector<std::string> getPropertyNames() const override { return names; }

    std::vector<std::string> names{"opacity", "ghost", "aVeryLongDynamicPropertyNameThatLeaves"};
    std::map<std::string, double> values{{"opacity", 0.5}};
    int lastType = 0;
};

// Registers DynamicThing and a global "thing" that returns the same object.
std::shared_ptr<DynamicThing> bindThing(ScriptFixture& f) {
    auto thing = std::make_shared<DynamicThing>();
    f.binder->beginClass<DynamicThing>("DynamicThing", PUBLIC);
    f.binder->endClass();
    // The lambda holds a share of the object, so the test and the script function work on the same
    // instance.
    f.binder->addNativeFunction(
        "thing", [thing] { return thing; }, PUBLIC);
    return thing;
}

TEST(BinderTest, DynamicPropertiesAreDefinedPerWrapping) {
    ScriptFixture f;
    auto thing = bindThing(f);
    EXPECT_EQ(f.eval("thing().opacity"), "0.5");
    EXPECT_EQ(f.eval("thing().ghost"), "undefined");
    f.eval("var t = thing(); t.opacity = 2.25;");
    EXPECT_EQ(thing->values["opacity"], 2.25);
    EXPECT_EQ(thing->lastType, DUK_TYPE_NUMBER);
    // t was wrapped before this name was listed, so it lacks the property. The next thing() call
    // wraps the object again, reads the names afresh and finds 7.
    thing->names.push_back("late");
    thing->values["late"] = 7;
    EXPECT_EQ(f.eval("t.late"), "undefined");
    EXPECT_EQ(f.eval("thing().late"), "7");
}

// An accessor taken off its object and applied to null or undefined gets
// Duktape's own TypeError and leaves nothing behind (the long name would leak
// if the error unwound past the call's own strings).
TEST(BinderTest, DynamicAccessorsOnAForeignThis) {
    ScriptFixture f;
    auto thing = bindThing(f);
    f.eval("var d = Object.getOwnPropertyDescriptor(thing(), 'aVeryLongDynamicPropertyNameThatLeaves');");
    // null and undefined end in a TypeError, while {} and 5 reach the check for a native object
    // and get the binding's plain Error.
    const std::pair<const char*, const char*> cases[] = {
        {"d.get.call(undefined)", "TypeError"},
        {"d.get.call(null)", "TypeError"},
        {"d.set.call(undefined, 1)", "TypeError"},
        {"d.get.call({})", "Error"},
        {"d.get.call(5)", "Error"},
    };
    for (const auto& [source, name] : cases)
        EXPECT_EQ(f.errorNameOf(source), name) << source;
    EXPECT_EQ(f.errorOf("d.get.call({})"), "Invalid native object for 'this'");
    // The detached getter works on another wrapping of the object; the long name has no stored
    // value, so it reads 0.
    EXPECT_EQ(f.eval("d.get.call(thing())"), "0");
    // The errors caught above must not stay pending in the engine, or this call would throw one of
    // them.
    EXPECT_NO_THROW(f.engine->rethrowException());
}

}  // namespace
}  // namespace BV::ScriptTests
