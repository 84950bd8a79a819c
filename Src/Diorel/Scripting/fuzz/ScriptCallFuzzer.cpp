// Drives the maths and common bindings with calls built from the input:
// any member on any receiver with any arguments, as a method, a property
// write, a call with a foreign `this`, or through objects deriving from a
// receiver or a method. Every call must end in a result or a
// script error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <duktape.h>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/CommonBinder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"

namespace {
const char* const VALUES[] = {
    "new vec2(1, 2)",
    "new vec3(1, 2, 3)",
    "new vec4(1, 2, 3, 4)",
    "new vec4b(true, false, true, false)",
    "new quat(1, 0, 0, 0)",
    "new mat2()",
    "new mat3()",
    "new mat4()",
    "null",
    "undefined",
    "{}",
    "[1, 2]",
    "0",
    "NaN",
    "-1e30",
    "'text'",
    "true",
    "vec2",
    "vec3",
    "vec4",
    "quat",
    "mat2",
    "mat3",
    "mat4",
    "Math",
    "this",
    "v[0]",
    "v[1]",
    "v[2]",
    "v[3]",
    "new Float32Array(4)",
    "function() { return 1; }",
};
const char* const MEMBERS[] = {
    "x",
    "y",
    "z",
    "w",
    "r",
    "g",
    "b",
    "a",
    "length",
    "lengthSquared",
    "toString",
    "cross",
    "rotateTowards",
    "addVec",
    "add",
    "sub",
    "mult",
    "scale",
    "div",
    "uniformScale",
    "equal",
    "clampLength",
    "normalize",
    "angleTo",
    "distance",
    "dot",
    "moveTowards",
    "project",
    "projectOnPlane",
    "reflect",
    "invert",
    "toEulerAngles",
    "getAngle",
    "getAxis",
    "multiply",
    "multiplyVec3",
    "toEuler",
    "description",
    "column0",
    "column1",
    "column2",
    "column3",
    "determinant",
    "inverse",
    "transpose",
    "multiplyPoint",
    "multiplyDirection",
    "multiplyVector",
    "multiplyScalar",
    "extractEulerAngles",
    "extractEulerXYZ",
    "max",
    "min",
    "lerp",
    "slerp",
    "orthonormalize",
    "one",
    "zero",
    "up",
    "angleBetween",
    "angleAxis",
    "fromEulerAngles",
    "fromEulerVec",
    "rotationFromTo",
    "lookAt",
    "quatIdentity",
    "identity",
    "makeFromRotation",
    "compose",
    "makeBasis",
    "perspective",
    "orthographic",
    "fromRotation",
    "fromScale",
    "fromTranslation",
    "fromEulerX",
    "compMult",
    "outerProduct",
    "fromYawPitchRoll",
    "mul",
    "isNull",
    "getCoreVersion",
    "mat4Mul",
    "inverseMat3",
    "eulerAngleYXZ",
    "extractEulerAngleXYZ",
    "random",
    "endMeasure",
    "beginMeasure",
};
constexpr std::size_t VALUE_COUNT = sizeof(VALUES) / sizeof(VALUES[0]);
constexpr std::size_t MEMBER_COUNT = sizeof(MEMBERS) / sizeof(MEMBERS[0]);

std::string statement(const std::uint8_t* op) {
    const std::string receiver = VALUES[op[1] % VALUE_COUNT];
    const std::string member = MEMBERS[op[2] % MEMBER_COUNT];
    const unsigned argc = op[3] % 5;
    std::string args;
    for (unsigned i = 0; i < argc; ++i)
        args += std::string(i ? ", " : "") + VALUES[op[4 + i] % VALUE_COUNT];
    const std::string slot = "v[" + std::to_string(op[4] % 4) + "]";
    switch (op[0] % 9) {
        case 0: return "(" + receiver + ")." + member + "(" + args + ")";
        case 1: return "(" + receiver + ")." + member + " = " + VALUES[op[4] % VALUE_COUNT];
        case 2: return "(" + receiver + ")." + member + ".call(" + (args.empty() ? "null" : args) + ")";
        case 3: return slot + " = (" + receiver + ")." + member + "(" + args + ")";
        // Prototype tricks: objects deriving from wrappers and from methods
        // share their finalizers; the temporaries die at once, kept ones later.
        case 4: return "Object.create(" + receiver + "); " + slot + " = Object.create(" + receiver + ")";
        case 5: return "Object.setPrototypeOf({}, " + receiver + ")." + member + "(" + args + ")";
        case 6: return "({__proto__: " + receiver + "})." + member + "(" + args + ")";
        case 7: return "Object.create((" + receiver + ")." + member + ")";
        default: return slot + " = (" + receiver + ")." + member + ".bind(" + (args.empty() ? "null" : args) + ")";
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t OP_SIZE = 8;
    std::string source = "var v = [new vec3(0, 0, 1), new quat(1, 0, 0, 0), new mat4(), null];\n";
    for (std::size_t offset = 0; offset + OP_SIZE <= size && offset < 64 * OP_SIZE; offset += OP_SIZE)
        source += "try { " + statement(data + offset) + "; } catch (e) { String(e); }\n";
    auto engine = BV::JavaScriptEngine::create(nullptr);
    BV::JsBinder binder(engine->getContext());
    binder.setLevel(BV::Diorel::Infrastructure::VisibilityLevel::INTERNAL);
    BV::Diorel::Scripting::CommonBinder::bindScript(binder);
    BV::CommonBinder::MathBinder::bindScript(binder);
    duk_context* ctx = engine->getContext();
    if (duk_peval_string(ctx, source.c_str()) != 0) {
        // Only a SyntaxError would be ours; everything else is caught above.
    }
    duk_pop(ctx);
    // Finalize what is unreachable now, then use what is left once more.
    duk_gc(ctx, 0);
    if (duk_peval_string(ctx, "for (var i = 0; i < 4; ++i) try { String(v[i]); v[i].x; v[i](); } catch (e) {}") != 0) {
    }
    duk_pop(ctx);
    engine->getInterruptContext().clearPending();
    return 0;
}
