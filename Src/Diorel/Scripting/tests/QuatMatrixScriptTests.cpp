/*
 * Runs quaternion and matrix expressions inside the script engine and compares the text they give
 * with fixed strings. Each test builds its own MathFixture, whose script helpers r4, fmt and fmtM
 * round to four decimals, and then puts shared values into script globals. Value tables go through
 * runTable, and error tables compare the message that errorOf returns. Rows of one table run in
 * order in the same engine, and some use a variable that an earlier row declared, so they can't be
 * reordered or removed freely.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Scripting/tests/MathTestSupport.h"

namespace BV::ScriptTests {
namespace {

// Both printed forms put w last, although the constructor takes it first. normalize works in place
// and returns undefined, which the alias row shows, and it turns an all-zero quaternion into the
// identity. invert only negates x, y and z: (4, 1, 2, 3) keeps w = 4 and is not divided by its
// squared length of 30, so the result is a true inverse for unit quaternions only.
TEST(QuatScriptTest, MembersStaticsAndGlobals) {
    MathFixture f;
    // rz and rzn are turns of 0.5 and -0.5 radians about Z. qy has equal w and y, which is a
    // quarter turn about Y, where Euler angles become degenerate.
    f.eval(
        "var rz = quat.angleAxis(0.5, new vec3(0, 0, 1)); var rzn = quat.angleAxis(-0.5, new vec3(0, 0, 1));"
        "var qy = new quat(0.7071068, 0, 0.7071068, 0);");
    // The toEuler member puts the turn about Z in x, while toEulerAngles puts it in z. Both bring
    // negative angles into the positive range: -0.5 becomes 6.2832 - 0.5 = 5.7832. The global
    // toEuler keeps the sign, as -0.2 shows. angleBetween does not treat q and -q as the same
    // rotation and gives a full 6.2832. slerp flips the sign to take the short way, but lerp does
    // not. lerp also follows the arc without clamping: t = 2 on a turn of 0.5 gives exactly 1,
    // where a straight blend would give about 0.97. Row nb needs the i declared just before it.
    runTable(
        f,
        {
            {"new quat(1, 0, 0, 0).toString()", "{x: 0, y: 0, z: 0, w: 1}"},
            {"quat.quatIdentity().toString()", "{x: 0, y: 0, z: 0, w: 1}"},
            {"var q = new quat(1, 2, 3, 4); [q.w, q.x, q.y, q.z].join()", "1,2,3,4"},
            {"new quat(1, 0, 0, 0).getAngle() + ' ' + fmt(new quat(1, 0, 0, 0).getAxis())", "0 (0, 0, 1)"},
            {"var z = new quat(0, 0, 0, 0); var alias = z; var r = z.normalize(); typeof r + alias.toString()",
             "undefined{x: 0, y: 0, z: 0, w: 1}"},
            {"var d = new quat(2, 0, 0, 0); d.normalize(); d.toString()", "{x: 0, y: 0, z: 0, w: 1}"},
            {"new quat(4, 1, 2, 3).invert().toString()", "{x: -1, y: -2, z: -3, w: 4}"},
            {"fmt(rz.multiply(rz.invert()))", "(0, 0, 0, 1)"},
            {"var ax = quat.angleAxis(0.3, new vec3(1, 0, 0)); var ay = quat.angleAxis(0.4, new vec3(0, 1, 0));"
             "ay.multiply(ax).equal(ax.multiply(ay))",
             "false"},
            {"fmt(quat.angleAxis(Math.PI / 2, new vec3(0, 0, 1)).multiplyVec3(new vec3(1, 0, 0)))", "(0, 1, 0)"},
            {"r4(quat.angleBetween(rz, new quat(-rz.w, -rz.x, -rz.y, -rz.z)))", "6.2832"},
            {"r4(quat.angleBetween(rz, rz))", "0"},
            {"fmt(quat.rotationFromTo(new vec3(1, 0, 0), new vec3(-1, 0, 0)))", "(1, 0, 0, 0)"},
            {"fmt(quat.rotationFromTo(new vec3(1, 0, 0), new vec3(1, 0, 0)))", "(0, 0, 0, 1)"},
            {"fmt(quat.rotationFromTo(new vec3(0, 0, 0), new vec3(1, 0, 0)))", "(1, 0, 0, 0)"},
            {"fmt(rz.toEuler()) + fmt(rz.toEulerAngles())", "(0.5, 0, 0)(0, 0, 0.5)"},
            {"fmt(rzn.toEuler()) + fmt(rzn.toEulerAngles())", "(5.7832, 0, 0)(0, 0, 5.7832)"},
            {"fmt(qy.toEulerAngles())", "(0, 4.7124, 0)"},
            {"1 / qy.toEulerAngles().x", "-Infinity"},
            {"fmt(qy.toEuler())", "(0, 1.5708, 0)"},
            {"fmt(toEuler(qy))", "(0, 1.5708, 0)"},
            {"fmt(toEuler(quat.fromEulerAngles(0.1, -0.2, 0.3)))", "(0.1, -0.2, 0.3)"},
            {"fmt(quat.fromEulerAngles(0.1, -0.2, 0.3).toEulerAngles())", "(0.1, 6.0832, 0.3)"},
            {"quat.quatFromEuler(0.1, 0.2, 0.3).equal(quat.fromEulerAngles(0.1, 0.2, 0.3))", "true"},
            {"quat.fromEulerVec(new vec3(0.1, 0.2, 0.3)).equal(fromEuler(new vec3(0.1, 0.2, 0.3)))", "true"},
            {"quatFromAngleAxis(0.5, new vec3(0, 0, 1)).equal(rz)", "true"},
            {"quat.angleAxis(NaN, new vec3(0, 0, 1)).toString()", "{x: 0, y: 0, z: 0, w: 1}"},
            {"fmt(quat.lookAt(new vec3(0, 0, 1), new vec3(0, 1, 0)))", "(0, 0, 0, 1)"},
            {"fmt(quat.lookAt(new vec3(1, 0, 0), new vec3(0, 1, 0)))", "(0, 0.7071, 0, 0.7071)"},
            {"fmt(quat.lookAt(new vec3(0, 1, 0), new vec3(0, 1, 0)))", "(NaN, NaN, NaN, NaN)"},
            // The X axis u x f is normalised again before the conversion: every float as that gives it.
            {"quat.lookAt(new vec3(-2, -2, 3), new vec3(0, 1, 0))"
             ".equal(new quat(0.926570535, 0.239775315, -0.28054297, 0.0725981295))",
             "true"},
            {"var nq = new quat(-rz.w, -rz.x, -rz.y, -rz.z); fmt(quat.slerp(rz, nq, 0.7)) === fmt(rz)", "true"},
            {"fmt(slerp(rz, rz, 0.5)) === fmt(rz)", "true"},
            {"fmt(quat.slerp(quat.quatIdentity(), rz, NaN)) === fmt(quat.quatIdentity())", "true"},
            {"var i = quat.quatIdentity(); var l = quat.lerp(i, rz, 2); r4(l.getAngle())", "1"},
            {"var nb = new quat(-rz.w, -rz.x, -rz.y, -rz.z); fmt(quat.lerp(i, nb, 0.5)) === fmt(quat.slerp(i, nb, 0.5))",
             "false"},
            {"r4(rz.dot(rz))", "1"},
            {"var w = new quat(1, 0, 0, 0); w.x = Infinity; w.x", "0"},
        });
}

TEST(QuatScriptTest, Errors) {
    MathFixture f;
    // Argument positions in the messages count from 0. A wrong receiver, as in the toString.call
    // row, is reported differently from a wrong argument: "Object is null" instead of a type
    // message.
    const Case cases[] = {
        {"new quat()", "Wrong argument number count, expected 4, got 0"},
        {"quat(1, 0, 0, 0)", "Constructor must be called with new T()."},
        {"new quat(1, 0, 0, 0).x = '1'", "Argument 0: Value is not a number"},
        {"new quat(1, 0, 0, 0).multiply(new vec4(0, 0, 0, 1))", "Argument 0: Incorrect native object type"},
        {"new quat(1, 0, 0, 0).toString.call(new vec4(0, 0, 0, 1))", "Object is null"},
        {"quat.angleAxis(1, null)", "Argument 1: Value was null (native function expects reference)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.errorOf(c.expression), c.expected) << c.expression;
}

// Matrices are stored and printed by column: toString gives one bracket per column, so a
// translation appears in the last one, while description prints rows. A.mult(B) applies A to each
// column of B: the first is 5 * (1, 2) + 6 * (3, 4) = (23, 34). Reading a column gives a copy, so
// changing c.x leaves A as it was.
TEST(MatrixScriptTest, MembersStaticsAndGlobals) {
    MathFixture f;
    // persp has a field of view of 90 degrees, so its first two diagonal entries are 1 / tan(45
    // degrees) = 1. With near 1 and far 10, a point at z = -1 gets depth 11/9 - 20/9 = -1 and w =
    // 1. Rxyz multiplies X, Y and Z in that order, the order extractEulerXYZ takes apart.
    f.eval(
        "var A = new mat2(); A.column0 = new vec2(1, 2); A.column1 = new vec2(3, 4);"
        "var B = new mat2(); B.column0 = new vec2(5, 6); B.column1 = new vec2(7, 8);"
        "var Rxyz = mat4.fromEulerX(0.3).mult(mat4.fromEulerY(0.5)).mult(mat4.fromEulerZ(0.7));"
        "var persp = mat4.perspective(Math.PI / 2, 1, 1, 10);");
    // fromEulerAngles multiplies Z * Y * X, while fromEulerAnglesYXZ and yawPitchRoll use Y * X *
    // Z. With z = 0 both shrink to Y * X and agree, but with x = 0 they are Z * Y and Y * Z and
    // differ. The global eulerAngleYXZ matches fromEulerAngles in its row. The 1 / x rows detect
    // negative zero, which r4 prints as a plain 0. A NaN argument acts as 0, but dividing by a
    // zero determinant does give NaN. C, rq and M3 are declared in one row and used by later ones.
    runTable(
        f,
        {
            {"new mat2().toString()", "[1, 0][0, 1]"},
            {"new mat2().description", "\n1.000000 0.000000 \n0.000000 1.000000 "},
            {"new mat3().toString()", "[1, 0, 0][0, 1, 0][0, 0, 1]"},
            {"new mat4().toString() === mat4.identity().toString()", "true"},
            {"mat4.identity().toString()", "[1, 0, 0, 0][0, 1, 0, 0][0, 0, 1, 0][0, 0, 0, 1]"},
            {"mat3.zero().toString()", "[0, 0, 0][0, 0, 0][0, 0, 0]"},
            {"new mat2().determinant()", "1"},
            {"fmtM(A.mult(B))", "(23, 34)(31, 46)"},
            {"fmtM(mat2.mul(A, B))", "(23, 34)(31, 46)"},
            {"fmtM(mat2.mul(B, A))", "(19, 22)(43, 50)"},
            {"fmtM(mat2Mul(A, B))", "(23, 34)(31, 46)"},
            {"fmtM(A.add(B)) + fmtM(A.sub(B))", "(6, 8)(10, 12)(-4, -4)(-4, -4)"},
            {"fmtM(A.inverse())", "(-2, 1)(1.5, -0.5)"},
            {"fmtM(A.transpose())", "(1, 3)(2, 4)"},
            {"fmtM(A.div(A))", "(1, 0)(0, 1)"},
            {"fmtM(A.multiplyScalar(2))", "(2, 4)(6, 8)"},
            {"fmtM(mat2.zero().inverse())", "(NaN, NaN)(NaN, NaN)"},
            {"fmtM(A.div(mat2.zero()))", "(NaN, NaN)(NaN, NaN)"},
            {"var c = A.column0; c.x = 100; fmt(A.column0)", "(1, 2)"},
            {"A.equal(A) + ' ' + A.equal(B)", "true false"},
            {"var z0 = mat2.zero(); var z1 = mat2.zero(); z1.column0 = new vec2(-0, 0); z0.equal(z1)", "true"},
            {"fmt(mat4.fromTranslation(new vec3(1, 2, 3)).multiplyPoint(new vec3(0, 0, 0)))", "(1, 2, 3)"},
            {"fmt(mat4.fromTranslation(new vec3(1, 2, 3)).multiplyDirection(new vec3(1, 1, 1)))", "(1, 1, 1)"},
            {"mat4.fromTranslation(new vec3(1, 2, 3)).toString()", "[1, 0, 0, 0][0, 1, 0, 0][0, 0, 1, 0][1, 2, 3, 1]"},
            {"mat4.fromTranslation(new vec3(1, 2, 3)).description",
             "\n1.000000 0.000000 0.000000 1.000000 \n0.000000 1.000000 0.000000 2.000000 "
             "\n0.000000 0.000000 1.000000 3.000000 \n0.000000 0.000000 0.000000 1.000000 "},
            {"fmt(persp.multiplyPoint(new vec3(0, 0, -1)))", "(0, 0, -1)"},
            {"r4(persp.column0.x) + ' ' + r4(persp.column1.y) + ' ' + persp.column2.w + ' ' + persp.column3.w",
             "1 1 -1 0"},
            {"fmt(mat4.orthographic(-1, 1, -1, 1, 1, 3).multiplyPoint(new vec3(0, 0, -2)))", "(0, 0, 0)"},
            {"fmt(persp.multiplyVector(new vec4(0, 0, -1, 1)))", "(0, 0, -1, 1)"},
            {"var C = mat4.compose(new vec3(1, 2, 3), quat.angleAxis(0.6, new vec3(0, 1, 0)), new vec3(2, 3, 4));"
             "fmt(C.column1) + fmt(C.column3)",
             "(0, 3, 0, 0)(1, 2, 3, 1)"},
            {"var T = mat4.fromTranslation(new vec3(1, 2, 3)); var R = mat4.fromRotation(quat.angleAxis(0.6, new vec3(0, 1, 0)));"
             "var S = mat4.fromScale(new vec3(2, 3, 4)); fmtM(T.mult(R).mult(S)) === fmtM(C)",
             "true"},
            {"fmt(Rxyz.extractEulerXYZ())", "(0.3, 0.5, 0.7)"},
            {"fmt(extractEulerAngleXYZ(Rxyz))", "(0.3, 0.5, 0.7)"},
            {"1 / mat4.identity().extractEulerXYZ().x", "-Infinity"},
            {"fmt(mat4.fromEulerZ(0.5).extractEulerAngles())", "(0, 0, 0.5)"},
            {"fmt(mat4.fromEulerAngles(new vec3(0.1, -0.2, 0.3)).extractEulerAngles())", "(0.1, 6.0832, 0.3)"},
            {"1 / mat4.identity().extractEulerAngles().y", "-Infinity"},
            {"fmtM(eulerAngleYXZ(new vec3(0, 0.5, 0.7))) === fmtM(mat4.fromEulerAngles(new vec3(0, 0.5, 0.7)))",
             "true"},
            {"fmtM(eulerAngleYXZ(new vec3(0, 0.5, 0.7))) === fmtM(mat4.fromEulerAnglesYXZ(new vec3(0, 0.5, 0.7)))",
             "false"},
            {"fmtM(mat4.fromEulerAngles(new vec3(0.3, 0.5, 0))) === fmtM(mat4.fromEulerAnglesYXZ(new vec3(0.3, 0.5, 0)))",
             "true"},
            {"fmtM(yawPitchRoll(new vec3(0.3, 0.5, 0.7))) === fmtM(mat4.fromEulerAnglesYXZ(new vec3(0.3, 0.5, 0.7)))",
             "true"},
            {"fmtM(mat4.fromYawPitchRoll(new vec3(0.3, 0.5, 0.7))) === "
             "fmtM(mat4.fromEulerY(0.5).mult(mat4.fromEulerX(0.3)).mult(mat4.fromEulerZ(0.7)))",
             "true"},
            {"fmtM(mat4.fromEulerAngles(new vec3(0.3, 0.5, 0.7))) === "
             "fmtM(mat4.fromEulerZ(0.7).mult(mat4.fromEulerY(0.5)).mult(mat4.fromEulerX(0.3)))",
             "true"},
            {"fmtM(mat4.fromEulerX(NaN)) === fmtM(mat4.identity())", "true"},
            {"fmtM(eulerAngleX(0.4)) === fmtM(mat4.fromEulerX(0.4))", "true"},
            {"var rq = mat3.makeFromRotation(new quat(0.7071068, 0, 0, 0.7071068)); fmtM(rq)",
             "(0, 1, 0)(-1, 0, 0)(0, 0, 1)"},
            {"rq.description.split('\\n')[1].split(' ').slice(1).join('|')", "-1.000000|0.000000|"},
            {"mat3.makeFromRotation(new quat(0.7071068, 0, 0, 0.7071068)).toString().split(']')[0].split(', ')[1]",
             "1"},
            {"outerProductMat3(new vec3(1, 2, 3), new vec3(4, 5, 6)).toString()", "[4, 8, 12][5, 10, 15][6, 12, 18]"},
            {"fmtM(mat4.outerProduct(new vec4(1, 2, 3, 4), new vec4(1, 0, 0, 0)))",
             "(1, 2, 3, 4)(0, 0, 0, 0)(0, 0, 0, 0)(0, 0, 0, 0)"},
            {"fmtM(outerProductMat4(new vec4(1, 2, 3, 4), new vec4(1, 0, 0, 0))) === "
             "fmtM(mat4.outerProduct(new vec4(1, 2, 3, 4), new vec4(1, 0, 0, 0)))",
             "true"},
            {"var M3 = new mat3(); M3.column1 = new vec3(1, 2, 3); fmtM(matrixCompMultMat3(M3, M3))",
             "(1, 0, 0)(1, 4, 9)(0, 0, 1)"},
            {"fmtM(mat4.compMult(mat4.fromScale(new vec3(2, 3, 4)), mat4.fromScale(new vec3(2, 3, 4))))",
             "(4, 0, 0, 0)(0, 9, 0, 0)(0, 0, 16, 0)(0, 0, 0, 1)"},
            {"determinantMat3(M3) + ' ' + determinantMat4(mat4.fromScale(new vec3(2, 3, 4)))", "2 24"},
            {"fmtM(inverseMat3(M3)) === fmtM(M3.inverse()) && fmtM(transposeMat3(M3)) === fmtM(M3.transpose())",
             "true"},
            {"fmtM(mat3.mul(M3, M3)) === fmtM(mat3Mul(M3, M3)) && fmtM(mat3Div(M3, M3)) === fmtM(new mat3())", "true"},
            {"fmtM(inverseMat4(persp)) === fmtM(persp.inverse()) && fmtM(transposeMat4(persp)) === fmtM(persp.transpose())",
             "true"},
            {"fmtM(mat4.makeBasis(new vec3(1, 2, 3), new vec3(4, 5, 6), new vec3(7, 8, 9)))",
             "(1, 2, 3, 0)(4, 5, 6, 0)(7, 8, 9, 0)(0, 0, 0, 1)"},
            {"fmt(mat4.lookAt(new vec3(0, 0, 5), new vec3(0, 0, 0), new vec3(0, 1, 0)).multiplyPoint(new vec3(0, 0, 0)))",
             "(0, 0, -5)"},
            {"fmtM(mat4.lookAt(new vec3(0, 0, 0), new vec3(0, 0, 0), new vec3(0, 1, 0))).indexOf('NaN') >= 0", "true"},
            {"fmtM(mat4Add(persp, persp)) === fmtM(persp.multiplyScalar(2))", "true"},
            {"fmtM(new mat3().multiplyScalar(NaN))", "(0, 0, 0)(0, 0, 0)(0, 0, 0)"},
            {"fmtM(mat4.div(Rxyz, Rxyz))", "(1, 0, 0, 0)(0, 1, 0, 0)(0, 0, 1, 0)(0, 0, 0, 1)"},
            {"fmtM(mat4.zero().inverse()).indexOf('1') < 0", "true"},
        });
}

TEST(MatrixScriptTest, Errors) {
    MathFixture f;
    // The matrix constructors accept no arguments, so values can be set only afterwards, by
    // column. Assigning to description checks the type first: 5 fails as not being a string, and
    // only a real string reaches the matrix's own refusal.
    const Case cases[] = {
        {"new mat2(1, 2, 3, 4)", "Wrong argument number count, expected 0, got 4"},
        {"new mat3(new vec3(1, 0, 0), new vec3(0, 1, 0), new vec3(0, 0, 1))",
         "Wrong argument number count, expected 0, got 3"},
        {"mat4()", "Constructor must be called with new T()."},
        {"new mat4(1)", "Wrong argument number count, expected 0, got 1"},
        {"new mat2().description = 'x'", "matrix: trying to set mat description"},
        {"new mat3().description = 5", "Argument 0: Value is not a string"},
        {"new mat3().multiplyScalar('2')", "Argument 0: Value is not a number"},
        {"new mat3().add(new mat4())", "Argument 0: Incorrect native object type"},
        {"new mat4().column0 = new vec3(1, 2, 3)", "Argument 0: Incorrect native object type"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.errorOf(c.expression), c.expected) << c.expression;
        // Clears what a row may have left pending in the engine's interrupt context, so that one
        // failing expression can't affect the next.
        f.engine->getInterruptContext().clearPending();
    }
    // The refusal is an ordinary script exception that try/catch can handle, and the matrix is
    // still the identity after it.
    EXPECT_EQ(f.eval("var m = new mat2(); try { m.description = 'x'; } catch (e) {} m.toString()"), "[1, 0][0, 1]");
}

}  // namespace
}  // namespace BV::ScriptTests
