/*
 * Pins down the vector types as scripts see them, mostly as tables that pair an expression with
 * the text or error it must give. The rows of a table run against one fixture, so a `var` made in
 * one row stays defined for the later ones. Later tests cover which names exist at which
 * visibility level, and how Math.random draws from a generator that the host puts in place for a
 * scope.
 */
#include <gtest/gtest.h>

#include "Src/Common/Randomizer.h"
#include "Src/Diorel/Scripting/tests/MathTestSupport.h"

namespace BV::ScriptTests {
namespace {

TEST(VectorScriptTest, MembersAndStatics) {
    // moveTowards stops at the target: a step of 20 over a distance of 10 ends at 10, while a step
    // of -4 moves away. rotateTowards takes radians, so 0.5 gives (cos 0.5, sin 0.5), and 2
    // exceeds the right angle and stops at the target's direction. It keeps the length of its own
    // vector, hence (0, 2, 0) and not (0, 5, 0). slerp blends lengths as well, 1 and 2 giving 1.5
    // halfway, and yields NaN for parallel vectors.
    MathFixture f;
    // Components are floats, so 0.1 reads back as 0.10000000149011612. NaN and Infinity passed in
    // from a script become 0, which is why equal() holds in those rows; values computed inside can
    // still be NaN or infinite, as in the division by a zero component. On a tie max returns the
    // second argument's component, made visible by 1 / -0. Constants such as vec3.up() are new
    // objects on each call, so changing one does not affect the next, and clampLength returns a
    // new object even when nothing is clamped.
    runTable(
        f,
        {
            {"fmt(new vec2(3, 4))", "(3, 4)"},
            {"new vec2(3, 4).length", "5"},
            {"new vec2(3, 4).lengthSquared", "25"},
            {"var a = new vec2(3, 4); a.length = 10; fmt(a)", "(6, 8)"},
            {"var b = new vec2(3, 4); b.lengthSquared = 100; fmt(b)", "(6, 8)"},
            {"fmt(new vec2(0, 0).normalize())", "(NaN, NaN)"},
            {"r4(new vec2(0, 0).angleTo(new vec2(1, 0)))", "3.1416"},
            {"r4(new vec2(1, 0).angleTo(new vec2(0, 1)))", "1.5708"},
            {"fmt(new vec2(3, 4).clampLength(10))", "(3, 4)"},
            {"fmt(new vec2(3, 4).clampLength(2.5))", "(1.5, 2)"},
            {"fmt(new vec2(3, 4).clampLength(-5))", "(-3, -4)"},
            {"fmt(new vec3(0, 0, 0).moveTowards(new vec3(0, 0, 10), 4))", "(0, 0, 4)"},
            {"fmt(new vec3(0, 0, 0).moveTowards(new vec3(0, 0, 10), 20))", "(0, 0, 10)"},
            {"fmt(new vec3(0, 0, 0).moveTowards(new vec3(0, 0, 10), -4))", "(0, 0, -4)"},
            {"fmt(new vec3(1, 0, 0).rotateTowards(new vec3(0, 1, 0), 0.5))", "(0.8776, 0.4794, 0)"},
            {"fmt(new vec3(1, 0, 0).rotateTowards(new vec3(0, 1, 0), 2))", "(0, 1, 0)"},
            {"fmt(new vec3(2, 0, 0).rotateTowards(new vec3(0, 5, 0), 2))", "(0, 2, 0)"},
            {"var s = vec3.slerp(new vec3(1, 0, 0), new vec3(0, 2, 0), 0.5); r4(s.length) + ' ' + r4(s.x / s.y)",
             "1.5 1"},
            {"fmt(vec3.slerp(new vec3(1, 0, 0), new vec3(2, 0, 0), 0.5))", "(NaN, NaN, NaN)"},
            {"fmt(new vec2(1, 2).project(new vec2(0, 0)))", "(NaN, NaN)"},
            {"fmt(new vec2(1, 2).projectOnPlane(new vec2(0, 2)))", "(1, 0)"},
            {"fmt(new vec2(1, 2).project(new vec2(0, 2)))", "(0, 2)"},
            {"fmt(new vec2(1, -1).reflect(new vec2(0, 1)))", "(1, 1)"},
            {"fmt(vec2.max(new vec2(1, 5), new vec2(3, 2)))", "(3, 5)"},
            {"fmt(vec2.min(new vec2(1, 5), new vec2(3, 2)))", "(1, 2)"},
            {"1 / vec2.max(new vec2(0, 0), new vec2(-0, 0)).x", "-Infinity"},
            {"fmt(vec2.lerp(new vec2(0, 0), new vec2(10, 20), 1.5))", "(15, 30)"},
            {"new vec2(0.1, 1e-7).toString()", "{x: 0.1, y: 1e-07}"},
            {"new vec2(1234567, 0).toString()", "{x: 1.23457e+06, y: 0}"},
            {"new vec3(1, 2.5, -3).toString()", "{x: 1, y: 2.5, z: -3}"},
            {"new vec4(1, 2, 3, 4).toString()", "{x: 1, y: 2, z: 3, w: 4}"},
            {"'' + new vec2(1, 2)", "{x: 1, y: 2}"},
            {"new vec4b(true, false, true, false).toString()", "{x: 1, y: 0, z: 1, w: 0}"},
            {"new vec4(1, 2, 3, 4).equal(new vec4(1, 2, 3, 4))", "true"},
            {"new vec2(NaN, 1).equal(new vec2(NaN, 1))", "true"},       // NaN arguments are read as 0
            {"var n = new vec2(1, 1); n.x = 0/0; n.equal(n)", "true"},  // written NaN is read as 0 too
            {"new vec2(0, 1).equal(new vec2(-0, 1))", "true"},
            {"var q = new vec2(1, 1); q.lengthSquared = -1; fmt(q)", "(NaN, NaN)"},
            {"fmt(new vec3(1, 0, 0).cross(new vec3(0, 1, 0)))", "(0, 0, 1)"},
            {"fmt(new vec3(1, 2, 3).add(new vec3(1, 1, 1)))", "(2, 3, 4)"},
            {"fmt(new vec3(1, 2, 3).sub(new vec3(1, 1, 1)))", "(0, 1, 2)"},
            {"fmt(new vec3(1, 2, 3).mult(new vec3(2, 2, 2)))", "(2, 4, 6)"},
            {"fmt(new vec3(1, 2, 3).scale(new vec3(2, 3, 4)))", "(2, 6, 12)"},
            {"fmt(new vec3(1, 2, 3).div(new vec3(2, 0, 4)))", "(0.5, inf, 0.75)"},
            {"fmt(new vec3(1, 2, 3).uniformScale(2))", "(2, 4, 6)"},
            {"fmt(new vec3(1, 2, 3).addVec(new vec3(1, 1, 1)))", "(2, 3, 4)"},
            {"fmt(new vec4(1, 2, 3, 4).divVec(new vec4(1, 2, 3, 4)))", "(1, 1, 1, 1)"},
            {"new vec3(1, 2, 3).dot(new vec3(1, 1, 1))", "6"},
            {"new vec3(0, 3, 0).distance(new vec3(4, 0, 0))", "5"},
            {"new vec2(0.1, 0).x", "0.10000000149011612"},
            {"fmt(new vec2(Infinity, NaN))", "(0, 0)"},
            {"var c = new vec4(1, 2, 3, 4); c.r = 9; c.a = 8; fmt(c) + c.g + c.b", "(9, 2, 3, 8)23"},
            {"var m = new vec4b(true, true, true, true); m.x = false; [m.x, m.r, m.y, m.w].join()",
             "false,false,true,true"},
            {"fmt(vec2.one()) + fmt(vec2.zero()) + fmt(vec2.up()) + fmt(vec2.down()) + fmt(vec2.left()) + fmt(vec2.right())",
             "(1, 1)(0, 0)(0, 1)(0, -1)(-1, 0)(1, 0)"},
            {"fmt(vec3.back()) + fmt(vec3.forward()) + fmt(vec3.up())", "(0, 0, -1)(0, 0, 1)(0, 1, 0)"},
            {"fmt(vec4.one()) + fmt(vec4.zero())", "(1, 1, 1, 1)(0, 0, 0, 0)"},
            {"fmt(vec4.lerp(vec4.zero(), vec4.one(), 0.25))", "(0.25, 0.25, 0.25, 0.25)"},
            {"typeof vec4b.one + typeof vec3.up", "undefinedfunction"},
            {"var u = vec3.up(); u.x = 5; fmt(vec3.up())", "(0, 1, 0)"},
            {"vec3.up() === vec3.up()", "false"},
            {"var v = new vec2(1, 2); var w = v.clampLength(10); (w !== v) + ' ' + (w instanceof vec2)", "true true"},
            {"new vec3(1, 2, 3) instanceof vec3", "true"},
        });
}

TEST(VectorScriptTest, OrthonormalizeChangesTheCallersObjects) {
    MathFixture f;
    // The first vector is normalized to (1, 0, 0). The second loses its part along it, (1, 1, 0)
    // minus (1, 0, 0), and is normalized in turn. Both results are written into the arguments;
    // nothing is returned.
    EXPECT_EQ(f.eval("var a = new vec3(2, 0, 0); var b = new vec3(1, 1, 0); var r = vec3.orthonormalize(a, b);"
                     "fmt(a) + fmt(b) + typeof r"),
              "(1, 0, 0)(0, 1, 0)undefined");
    // With one object in both places, nothing is left once the part along itself is removed, and
    // normalizing that zero vector gives NaN.
    EXPECT_EQ(f.eval("var p = new vec3(1, 0, 0); vec3.orthonormalize(p, p); fmt(p)"), "(NaN, NaN, NaN)");
}

// A value wrapper owns its value: an object deriving from it must not free it.
TEST(VectorScriptTest, ObjectsDerivedFromValuesFreeNothingOfTheirs) {
    MathFixture f;
    // Both objects inherit from v, and Duktape also finds a finalizer through the prototype chain.
    // They become unreachable when the function returns, while v stays a global.
    f.eval("var v = new vec3(1, 2, 3); (function() { Object.create(v); Object.setPrototypeOf({}, v); })();");
    // Two passes, since an object with a finalizer is finalized in one and can be freed in the
    // next.
    duk_gc(f.ctx(), 0);
    duk_gc(f.ctx(), 0);
    // New vectors of the same size are likely to reuse freed memory, so a wrongly freed v would
    // show up as sevens below.
    f.eval("var filler = []; for (var i = 0; i < 64; ++i) filler.push(new vec3(7, 7, 7));");
    EXPECT_EQ(f.eval("fmt(v)"), "(1, 2, 3)");
    EXPECT_EQ(f.eval("fmt(v.add(new vec3(1, 1, 1)))"), "(2, 3, 4)");
}

TEST(VectorScriptTest, ArgumentAndThisErrors) {
    MathFixture f;
    // Positions count from 0, and a property's setter reports its value as argument 0. The number
    // of arguments is checked on its own, so add() and add(undefined) fail differently. Nothing is
    // coerced: '2' is not a number and 1 is not a boolean. A receiver of the wrong type is
    // reported as a null object, not as a bad argument.
    const Case cases[] = {
        {"new vec2(1, 2).add.call(new vec3(1, 2, 3), new vec2(1, 1))", "Object is null"},
        {"new vec2(1, 2).add(new vec3(1, 2, 3))", "Argument 0: Incorrect native object type"},
        {"new vec2(1, 2).add(null)", "Argument 0: Value was null (native function expects reference)"},
        {"new vec2(1, 2).add([1, 2])", "Argument 0: Value is not a native object (missing type_info)"},
        {"new vec2(1, 2).add({x: 1, y: 2})", "Argument 0: Value is not a native object (missing type_info)"},
        {"new vec2(1, 2).add(3)", "Argument 0: Value is not a native object"},
        {"new vec2(1, 2).add(undefined)", "Argument 0: Value is not a native object"},
        {"new vec2(1, 2).add()", "Wrong argument number count, expected 1, got 0"},
        {"vec3(1, 2, 3)", "Constructor must be called with new T()."},
        {"new vec3(1, 2)", "Wrong argument number count, expected 3, got 2"},
        {"new vec3(1, 'a', 3)", "Argument 1: Value is not a number"},
        {"new vec4b(true, false, true, 1)", "Argument 3: Value is not a boolean"},
        {"new vec4b(true, false, true, true).x = 1", "Argument 0: Value is not a boolean"},
        {"new vec2(1, 2).x = 'a'", "Argument 0: Value is not a number"},
        {"vec2.max(new vec2(1, 1))", "Wrong argument number count, expected 2, got 1"},
        {"vec3.up(1)", "Wrong argument number count, expected 0, got 1"},
        {"new vec2(1, 2).uniformScale('2')", "Argument 0: Value is not a number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.errorOf(c.expression), c.expected) << c.expression;
}

TEST(MathBinderTest, LevelsDecideWhatExists) {
    struct Level {
        int level;
        const char* expected;
    };
    // Uses typeof throughout, so that a missing global such as slerp gives "undefined" and does
    // not end the probe with an error.
    const char* probe =
        "[typeof vec2, typeof new vec2(1, 1).add, typeof new vec2(1, 1).addVec, typeof mat4Mul, typeof toEuler,"
        " typeof slerp, typeof quat.slerp, typeof mat3.makeFromRotation, typeof Math.random].join()";
    // The rows sit on both sides of the limits: addVec, mat4Mul, toEuler and the global slerp
    // exist up to level 25 and are gone at 26, while the rest last up to 100.
    const Level levels[] = {
        {0, "function,function,function,function,function,function,function,function,function"},
        {25, "function,function,function,function,function,function,function,function,function"},
        {26, "function,function,undefined,undefined,undefined,undefined,function,function,function"},
        {100, "function,function,undefined,undefined,undefined,undefined,function,function,function"},
    };
    for (const Level& l : levels) {
        MathFixture f(l.level);
        EXPECT_EQ(f.eval(probe), l.expected) << l.level;
    }
    // One level further even the types and print are absent.
    MathFixture none(101);
    EXPECT_EQ(none.eval("[typeof vec2, typeof quat, typeof mat4, typeof print].join()"),
              "undefined,undefined,undefined,undefined");
    EXPECT_EQ(none.eval("Math.random === Math.random && typeof Math.random"), "function");  // the engine's own
}

TEST(MathBinderTest, RandomDrawsFromTheLensGenerator) {
    MathFixture f;
    // The argument count is checked before the generator, so this error appears although no
    // generator is set.
    EXPECT_EQ(f.errorOf("Math.random(1)"), "Wrong argument number count, expected 0, got 1");
    // rfind with position 0 tests for a prefix; the text goes on with a thread id that differs
    // between runs.
    EXPECT_EQ(f.errorOf("Math.random()")
                  .rfind("You are calling random outside of ComplexEffect apply or another thread; current TID ", 0),
              0u);
    // Drops what the failed calls left pending, so that it cannot disturb the draws below.
    f.engine->getInterruptContext().clearPending();

    // Seeded like the lens generator, so both give the same sequence as long as the draws are
    // compared in order.
    std::mt19937 reference(42);
    double first = 0;
    double second = 0;
    {
        // The generator is in place only while this scope lives; after the block, Math.random()
        // fails again.
        auto scope = Randomizer::setReproducibleGeneratorInternal(Randomizer::makeReproducibleGenerator(42u));
        first = f.evalNumber("Math.random()");
        second = f.evalNumber("Math.random()");
    }
    EXPECT_NE(f.errorOf("Math.random()"), "");
    // A 32-bit draw is turned into a float and scaled by 2^-32. The conversion rounds, so
    // 0xFFFFFFFF becomes 2^32 and gives exactly 1.0, which is why the upper bound below includes
    // 1.
    EXPECT_EQ(first, static_cast<double>(static_cast<float>(reference()) * 0x1p-32f));
    EXPECT_EQ(second, static_cast<double>(static_cast<float>(reference()) * 0x1p-32f));
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 1.0);
}

}  // namespace
}  // namespace BV::ScriptTests
