// The members the focused tables leave out, one row each, so that every
// registered maths name is called at least once with valid arguments.
#include <gtest/gtest.h>

#include "Src/Diorel/Scripting/tests/MathTestSupport.h"

namespace BV::ScriptTests {
namespace {

// All rows run in one engine and share a3, b3, M, N and P, so a row must not change these. Rows
// that assign to a component or a column work on a variable of their own, such as v4, u, q or col.
TEST(MathCoverageTest, RemainingMembers) {
    MathFixture f;
    // A new matrix is the identity, and columns that are not assigned stay that way. M therefore
    // has the columns (2, 0, 0), (0, 1, 0) and (0, 1, 4), with determinant 2 * 1 * 4 = 8. N is a
    // translation by (1, 2, 3), and P scales by 2 with a last diagonal entry of 1, so its
    // determinant is also 8.
    f.eval(
        "var a3 = new vec3(1, 2, 3); var b3 = new vec3(4, 5, 6);"
        "var M = new mat3(); M.column0 = new vec3(2, 0, 0); M.column2 = new vec3(0, 1, 4);"
        "var N = new mat4(); N.column3 = new vec4(1, 2, 3, 1); var P = mat4.fromScale(new vec3(2, 2, 2));");
    // Colour names alias the coordinates: v4.b = 7 sets z, which gives 1 + 4 + 49 + 16 = 70 for
    // the squared length and 8.367 for the length. The reflect row computes v - 2 * dot * n: the
    // dot product is 4, so w becomes 4 - 8 = -4. The quat constructor takes w first, while
    // toString prints it last. The transpose row also prints M.column2, to show that M itself is
    // unchanged. A description begins with a newline, so splitting it gives one piece more than
    // the matrix has rows: 4 and 5.
    const std::pair<const char*, const char*> cases[] = {
        {"fmt(a3.subVec(b3)) + fmt(a3.mulVec(b3))", "(-3, -3, -3)(4, 10, 18)"},
        {"fmt(new vec2(3, 4).normalize())", "(0.6, 0.8)"},
        {"fmt(new vec4(0, 0, 3, 4).normalize())", "(0, 0, 0.6, 0.8)"},
        {"fmt(vec3.lerp(a3, b3, 0.5)) + fmt(vec3.max(a3, b3)) + fmt(vec3.min(a3, b3))",
         "(2.5, 3.5, 4.5)(4, 5, 6)(1, 2, 3)"},
        {"fmt(vec4.max(new vec4(1, 0, 0, 9), vec4.one())) + fmt(vec4.min(new vec4(1, 0, 0, 9), vec4.one()))",
         "(1, 1, 1, 9)(1, 0, 0, 1)"},
        {"fmt(vec3.one()) + fmt(vec3.zero()) + fmt(vec3.down()) + fmt(vec3.left()) + fmt(vec3.right())",
         "(1, 1, 1)(0, 0, 0)(0, -1, 0)(-1, 0, 0)(1, 0, 0)"},
        {"var v4 = new vec4(1, 2, 3, 4); v4.b = 7; v4.z + ' ' + v4.length.toFixed(3) + ' ' + v4.lengthSquared",
         "7 8.367 70"},
        {"fmt(new vec4(1, 2, 3, 4).reflect(new vec4(0, 0, 0, 1)))", "(1, 2, 3, -4)"},
        {"r4(new vec3(1, 0, 0).angleTo(new vec3(0, 0, 1))) + ' ' + r4(new vec4(1, 0, 0, 0).distance(vec4.zero()))",
         "1.5708 1"},
        {"var u = new vec3(0, 3, 0); u.g = 4; u.r = 3; u.length", "5"},
        {"fmt(quat.angleAxis(1, new vec3(0, 1, 0)).getAxis()) + r4(quat.angleAxis(1, new vec3(0, 1, 0)).getAngle())",
         "(0, 1, 0)1"},
        {"var q = new quat(1, 0, 0, 0); q.y = 2; q.z = 3; q.w = 4; q.toString()", "{x: 0, y: 2, z: 3, w: 4}"},
        {"fmtM(M.add(M)) + fmtM(M.sub(M))", "(4, 0, 0)(0, 2, 0)(0, 2, 8)(0, 0, 0)(0, 0, 0)(0, 0, 0)"},
        {"fmtM(M.mult(M.inverse())) + M.determinant() + ' ' + M.equal(M)", "(1, 0, 0)(0, 1, 0)(0, 0, 1)8 true"},
        {"fmtM(M.div(M)) === fmtM(mat3.identity()) && fmtM(mat3.div(M, M)) === fmtM(mat3.identity())", "true"},
        {"fmtM(mat3.add(M, M)) === fmtM(mat3Add(M, M)) && fmtM(mat3.sub(M, M)) === fmtM(mat3Sub(M, M))", "true"},
        {"fmtM(M.transpose()) + fmt(M.column2)", "(2, 0, 0)(0, 1, 1)(0, 0, 4)(0, 1, 4)"},
        {"fmtM(mat2Add(new mat2(), new mat2())) + fmtM(mat2Sub(new mat2(), new mat2())) + fmtM(mat2Div(new mat2(), new mat2()))",
         "(2, 0)(0, 2)(0, 0)(0, 0)(1, 0)(0, 1)"},
        {"fmtM(mat2.add(new mat2(), mat2.identity())) + fmtM(mat2.sub(mat2.identity(), mat2.zero())) + fmtM(mat2.div(mat2.identity(), mat2.identity()))",
         "(2, 0)(0, 2)(1, 0)(0, 1)(1, 0)(0, 1)"},
        {"fmtM(mat4.add(P, P)) === fmtM(P.add(P)) && fmtM(mat4.sub(P, P)) === fmtM(mat4.zero()) && fmtM(P.sub(P)) === fmtM(mat4.zero())",
         "true"},
        {"fmtM(mat4.mul(P, N)) === fmtM(P.mult(N)) && fmtM(mat4Mul(P, N)) === fmtM(P.mult(N))", "true"},
        {"fmtM(mat4Sub(P, P)) === fmtM(mat4.zero()) && fmtM(mat4Div(P, P)) === fmtM(mat4.identity()) && fmtM(P.div(P)) === fmtM(mat4.identity())",
         "true"},
        {"P.determinant() + ' ' + P.equal(P) + ' ' + fmtM(P.inverse()) + ' ' + fmtM(N.transpose()).slice(0, 12)",
         "8 true (0.5, 0, 0, 0)(0, 0.5, 0, 0)(0, 0, 0.5, 0)(0, 0, 0, 1) (1, 0, 0, 1)"},
        {"fmtM(matrixCompMultMat4(P, P)) === fmtM(mat4.compMult(P, P))", "true"},
        {"fmtM(eulerAngleY(0.4)) === fmtM(mat4.fromEulerY(0.4)) && fmtM(eulerAngleZ(0.4)) === fmtM(mat4.fromEulerZ(0.4))",
         "true"},
        {"fmt(mat4.fromEulerY(Math.PI / 2).multiplyDirection(new vec3(0, 0, 1)))", "(1, 0, 0)"},
        {"fmt(mat4.fromEulerX(Math.PI / 2).multiplyDirection(new vec3(0, 1, 0)))", "(0, 0, 1)"},
        {"fmt(mat4.fromRotation(quat.angleAxis(Math.PI / 2, new vec3(0, 0, 1))).multiplyDirection(new vec3(1, 0, 0)))",
         "(0, 1, 0)"},
        {"var col = new mat4(); col.column1 = new vec4(5, 6, 7, 8); fmt(col.column1) + fmt(col.column0)",
         "(5, 6, 7, 8)(1, 0, 0, 0)"},
        {"fmtM(mat3.zero()) + fmtM(mat3.mul(mat3.identity(), M)).slice(0, 9)", "(0, 0, 0)(0, 0, 0)(0, 0, 0)(2, 0, 0)"},
        {"new mat3().description.split('\\n').length + ' ' + new mat4().description.split('\\n').length", "4 5"},
        {"getCoreVersion() + ' ' + typeof beginMeasure", "134 function"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed expression tells which row
    // failed.
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(f.eval(expression), expected) << expression;
}

}  // namespace
}  // namespace BV::ScriptTests
