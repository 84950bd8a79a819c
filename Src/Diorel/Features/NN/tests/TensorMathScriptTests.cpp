/*
 * Calls TensorMath from scripts and compares the answers as text. The tests cover which functions
 * each visibility level sees, how typed arrays and vectors reach the native code, and how a bad
 * argument or a native exception comes back as an ERROR string. Most functions write into an array
 * the script passes in and return nothing, so the scripts read that array after the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"

using namespace BV::Diorel;

namespace {

// Object.keys lists names in the order they were added, so this string fixes the order of
// registration as well as the set. A new function has to be entered at its own place.
const char* const ALL_FUNCTIONS =
    "softMax,softArgMax,argMax,subpixelArgMax,solvePnP,solvePnPExtended,solvePnPRansac,opticalFlow,"
    "textureToGrayscale,max,min,power,clamp,mulScalar,addScalar,addTensors,subTensors,mulTensors,divTensors,"
    "getContour,polarSort2d,smoothPoints,rotatePoints3d,isInRectangle,findMinDistancesBetween,minInSlideWindow,"
    "maxInSlideWindow,getVectorsLength,maxDistanceBetweenPoints";

}  // namespace

TEST(TensorMathScript, NamespaceHoldsItsFunctionsByLevel) {
    Testing::ScriptScene internal(25);
    EXPECT_EQ(internal.eval("Object.keys(TensorMath).join(',')"), ALL_FUNCTIONS);
    Testing::ScriptScene lens(100);
    // The full list has 29 names; the two solvers checked next are the ones missing here.
    EXPECT_EQ(lens.eval("Object.keys(TensorMath).length"), "27");
    EXPECT_EQ(lens.eval("typeof TensorMath.solvePnPRansac + typeof TensorMath.solvePnPExtended"), "undefinedundefined");
    EXPECT_EQ(lens.eval("typeof TensorMath.solvePnP"), "function");
}

TEST(TensorMathScript, CallsWriteIntoTheScriptsArraysAndReturnTheirResults) {
    Testing::ScriptScene s(100);
    // The sum runs over all four values, not over each row: e^3 / (e + e^3 + 2 * e^2) is about
    // 20.09 / 37.58 = 0.5344. A single row would give 0.8808.
    EXPECT_EQ(
        s.eval("(function(){ var a = new Float32Array([1, 3, 2, 2]); var o = new Float32Array(4);"
               " var r = TensorMath.softMax(a, new vec3(2, 2, 1), o); return typeof r + ':' + o[1].toFixed(4); })()"),
        "undefined:0.5344");
    // In place, and a NaN exponent read as 0.
    EXPECT_EQ(
        s.eval(
            "(function(){ var a = new Float32Array([4, 9]); TensorMath.power(a, NaN, a); return Array.prototype.join.call(a); })()"),
        "1,1");
    // The answer is a column and a row: the 5 sits in column 1 of row 0.
    EXPECT_EQ(
        s.eval(
            "(function(){ var o = new Uint32Array(2);"
            " TensorMath.argMax(new Float32Array([0, 5, 1]), new vec3(3, 1, 1), o); return Array.prototype.join.call(o); })()"),
        "1,0");
    EXPECT_EQ(s.eval("TensorMath.maxDistanceBetweenPoints(new Float32Array([0, 0, 3, 4]), new vec3(2, 2, 1))"), "5");
    // The field is all zeros and the threshold is 1, so no pixel qualifies and the count returned
    // is 0.
    EXPECT_EQ(s.eval("TensorMath.getContour(new Float32Array(9), new vec3(3, 3, 1), 1, 1, 3, new Float32Array(4))"),
              "0");
    EXPECT_EQ(s.eval("(function(){ var o = new Uint8Array(2); TensorMath.isInRectangle(new Float32Array([0, 0, 5, 5]),"
                     " new vec3(2, 2, 1), Rect.create(-1, 1, -1, 1), o); return Array.prototype.join.call(o); })()"),
              "1,0");
    // The results are positions, not values. Five numbers have four windows of two: (3, 1) and (1,
    // 2) have their minimum at index 1, (2, 1) and (1, 5) at index 3. The fifth entry reads 0.
    EXPECT_EQ(
        s.eval(
            "(function(){ var o = new Uint32Array(5); TensorMath.minInSlideWindow("
            "new Float32Array([3, 1, 2, 1, 5]), new vec3(5, 1, 1), new vec3(2, 1, 1), o); return Array.prototype.join.call(o); })()"),
        "1,1,3,3,0");
}

TEST(TensorMathScript, ArgumentsAndFailuresReachTheScriptAsErrors) {
    Testing::ScriptScene s(100);
    // Arguments are counted from 0, and a wrong count is reported as such. Null gives a different
    // message for an array, a vector and a native object. The last two cases pass the argument
    // checks and fail in the native function: 3 floats cannot fill 2 * 2, and depths 2 and 3 don't
    // broadcast, since neither is 1.
    const std::pair<const char*, const char*> cases[] = {
        {"TensorMath.softMax(new Float32Array(4), new vec3(2, 2, 1))",
         "ERROR: Wrong argument number count, expected 3, got 2"},
        {"TensorMath.softMax(4, new vec3(2, 2, 1), new Float32Array(4))", "ERROR: Argument 0: Value is not an array"},
        {"TensorMath.softMax(null, new vec3(2, 2, 1), new Float32Array(4))",
         "ERROR: Argument 0: Value is not an array"},
        {"TensorMath.argMax(new Float32Array(4), new vec3(2, 2, 1), new Float32Array(2))",
         "ERROR: Argument 2: Wrong TypedArray type, expected Uint32Array"},
        {"TensorMath.softMax(new Float32Array(4), null, new Float32Array(4))",
         "ERROR: Argument 1: Value was null (native function expects reference)"},
        {"TensorMath.power(new Float32Array(4), 'x', new Float32Array(4))", "ERROR: Argument 1: Value is not a number"},
        {"TensorMath.softArgMax(new Float32Array(4), new vec3(2, 2, 1), new Float32Array(2), 1)",
         "ERROR: Argument 3: Value is not a boolean"},
        {"TensorMath.isInRectangle(new Float32Array(4), new vec3(2, 2, 1), null, new Uint8Array(2))",
         "ERROR: Argument 2: Native object was null"},
        {"TensorMath.textureToGrayscale(null, new Uint8Array(4), new vec3(2, 2, 1))",
         "ERROR: Argument 0: Native object was null"},
        {"TensorMath.softMax(new Float32Array(3), new vec3(2, 2, 1), new Float32Array(4))",
         "ERROR: Invalid shape 2 * 2 * 1 < 3"},
        {"TensorMath.addTensors(new Float32Array(24), new vec3(4, 3, 2), new Float32Array(36), new vec3(4, 3, 3),"
         " new Float32Array(36))",
         "ERROR: Operands could not be broadcast together with shapes (4,3,2) (4,3,3)"},
    };
    // All cases share one scene, so an error in one script must leave the next able to run. The
    // source is printed when a case fails.
    for (const auto& [source, message] : cases)
        EXPECT_EQ(s.eval(source), message) << source;
}
