// The "TensorMath" script namespace: typed arrays become spans over the script's memory.
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Features::NN::Common {

namespace {

// Wraps the script array without copying, so what a native method writes through the span is
// already in the script's own buffer and nothing is copied back. The span owns nothing: it is good
// only while the caller's shared pointer keeps the array alive, which covers the duration of one
// call. It must not be stored.
template <typename T>
Span<T> view(const std::shared_ptr<Duk::DukTypedArray<T>>& array) {
    return {array->data, array->count()};
}

// Turns an optional script object into a reference, or throws with the position of the argument.
// Positions count from 0 over the script's argument list: isInRectangle takes points, shape,
// rectangle, so the rectangle is number 2.
template <typename T>
const T& required(const std::shared_ptr<T>& object, int argument) {
    if (!object)
        throw Exception(string_format("Argument %d: Native object was null", argument));
    return *object;
}

using F = TensorMathJS::FloatTypedArrayPtr;
using U8 = TensorMathJS::Uint8TypedArrayPtr;

}  // namespace

// The JS wrappers from here on share one pattern: typed arrays become spans, other values pass
// through unchanged, and size checks are left to the method called. None of them allocates a
// result; the script supplies the output array and must size it beforehand.
void TensorMathJS::softMaxJS(const F& input, const glm::vec3& shape, const F& output) {
    softMax(view(input), shape, view(output));
}
void TensorMathJS::softArgMaxJS(const F& input, const glm::vec3& shape, const F& output, bool normalized) {
    softArgMax(view(input), shape, view(output), normalized);
}
// Coordinates are whole positions here, hence the Uint32 output; softArgMax and subpixelArgMax
// give fractions and write floats.
void TensorMathJS::argMaxJS(const F& input, const glm::vec3& shape, const Uint32TypedArrayPtr& output) {
    argMax(view(input), shape, view(output));
}
void TensorMathJS::subpixelArgMaxJS(const F& input, const glm::vec3& shape, const F& output, std::int32_t radius) {
    subpixelArgMax(view(input), shape, view(output), radius);
}
void TensorMathJS::maxJS(const F& input, const glm::vec3& shape, const F& output) {
    max(view(input), shape, view(output));
}
void TensorMathJS::minJS(const F& input, const glm::vec3& shape, const F& output) {
    min(view(input), shape, view(output));
}
// Element-wise calls carry no shape, because the length of the input array alone says how many
// values are processed.
void TensorMathJS::powerJS(const F& input, float exponent, const F& output) {
    power(view(input), exponent, view(output));
}
void TensorMathJS::clampJS(const F& input, float minimum, float maximum, const F& output) {
    clamp(view(input), minimum, maximum, view(output));
}
void TensorMathJS::mulScalarJS(const F& input, float factor, const F& output) {
    mulScalar(view(input), factor, view(output));
}
void TensorMathJS::addScalarJS(const F& input, float addend, const F& output) {
    addScalar(view(input), addend, view(output));
}
// Each operand has its own shape, since the two may differ on an axis where one of them has size
// 1. The output has no shape argument: it must hold the larger size of every axis multiplied
// together.
void TensorMathJS::addTensorsJS(const F& a, const glm::vec3& shapeA, const F& b, const glm::vec3& shapeB,
                                const F& output) {
    addTensors(view(a), shapeA, view(b), shapeB, view(output));
}
void TensorMathJS::subTensorsJS(const F& a, const glm::vec3& shapeA, const F& b, const glm::vec3& shapeB,
                                const F& output) {
    subTensors(view(a), shapeA, view(b), shapeB, view(output));
}
void TensorMathJS::mulTensorsJS(const F& a, const glm::vec3& shapeA, const F& b, const glm::vec3& shapeB,
                                const F& output) {
    mulTensors(view(a), shapeA, view(b), shapeB, view(output));
}
void TensorMathJS::divTensorsJS(const F& a, const glm::vec3& shapeA, const F& b, const glm::vec3& shapeB,
                                const F& output) {
    divTensors(view(a), shapeA, view(b), shapeB, view(output));
}
// Unlike min and max, the two sliding-window calls write to a Uint32 array, so a script cannot
// hand them the float buffer it uses for those.
void TensorMathJS::minInSlideWindowJS(const F& input, const glm::vec3& shape, const glm::vec3& window,
                                      const Uint32TypedArrayPtr& output) {
    minInSlideWindow(view(input), shape, window, view(output));
}
void TensorMathJS::maxInSlideWindowJS(const F& input, const glm::vec3& shape, const glm::vec3& window,
                                      const Uint32TypedArrayPtr& output) {
    maxInSlideWindow(view(input), shape, window, view(output));
}
void TensorMathJS::rotatePoints3dJS(const F& points, const glm::vec3& shape, const glm::quat& rotation,
                                    const F& output) {
    rotatePoints3d(view(points), shape, rotation, view(output));
}
// The rectangle is a native object that may arrive as null, so it goes through required before it
// is dereferenced. The answer is one byte per point.
void TensorMathJS::isInRectangleJS(const F& points, const glm::vec3& shape, const std::shared_ptr<Rect>& rectangle,
                                   const U8& output) {
    isInRectangle(view(points), shape, required(rectangle, 2), view(output));
}
// The result has one entry per point of a, not of b, so swapping the operands changes both the
// values and the output length needed.
void TensorMathJS::findMinDistancesBetweenJS(const F& a, const glm::vec3& shapeA, const F& b, const glm::vec3& shapeB,
                                             const F& output) {
    findMinDistancesBetween(view(a), shapeA, view(b), shapeB, view(output));
}
void TensorMathJS::getVectorsLengthJS(const F& vectors, const glm::vec3& shape, const F& output) {
    getVectorsLength(view(vectors), shape, view(output));
}
// The only named wrapper here that returns its result instead of filling an array, as the result
// is a single number.
float TensorMathJS::maxDistanceBetweenPointsJS(const F& points, const glm::vec3& shape) {
    return maxDistanceBetweenPoints(view(points), shape);
}

void TensorMathJS::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    // Tested before beginScope, so that a binder which does not admit PUBLIC members gets no
    // TensorMath scope at all, and no begin is left without its end.
    if (!binder.admitsMember(PUBLIC))
        return;
    binder.beginScope("TensorMath", PUBLIC);
    // Taking the address by the bare name works because the wrappers are static members: the
    // result is a plain function pointer with no object behind it.
    binder.addNativeFunction("softMax", &softMaxJS, PUBLIC);
    binder.addNativeFunction("softArgMax", &softArgMaxJS, PUBLIC);
    binder.addNativeFunction("argMax", &argMaxJS, PUBLIC);
    binder.addNativeFunction("subpixelArgMax", &subpixelArgMaxJS, PUBLIC);
    // Bound through a lambda that does the same job as the named wrappers. Its parameter list is
    // the script signature, so reordering the parameters changes the call for scripts even though
    // the native call below stays valid. The result of solvePnP goes back to the script, next to
    // what is written to pose.
    binder.addNativeFunction(
        "solvePnP",
        [](const F& objectPoints, const F& imagePoints, const glm::vec3& shape, const glm::mat3& cameraMatrix,
           std::int32_t method, const F& pose) {
            return solvePnP(view(objectPoints), view(imagePoints), shape, cameraMatrix, method, view(pose));
        },
        PUBLIC);
    // Adds distortion coefficients, with a shape of their own, and the extrinsic-guess flag to the
    // arguments of solvePnP. It is registered as INTERNAL, unlike the plain form.
    binder.addNativeFunction(
        "solvePnPExtended",
        [](const F& objectPoints, const F& imagePoints, const glm::vec3& shape, const glm::mat3& cameraMatrix,
           const F& distCoeffs, const glm::vec3& distShape, bool useExtrinsicGuess, std::int32_t method,
           const F& pose) {
            return solvePnPExtended(view(objectPoints), view(imagePoints), shape, cameraMatrix, view(distCoeffs),
                                    distShape, useExtrinsicGuess, method, view(pose));
        },
        INTERNAL);
    // Takes two arrays after the method number: inliers as bytes, then pose as floats. The native
    // call keeps that order.
    binder.addNativeFunction(
        "solvePnPRansac",
        [](const F& objectPoints, const F& imagePoints, const glm::vec3& shape, const glm::mat3& cameraMatrix,
           const F& distCoeffs, const glm::vec3& distShape, bool useExtrinsicGuess, std::int32_t iterationsCount,
           float reprojectionError, double confidence, std::int32_t method, const U8& inliers, const F& pose) {
            return solvePnPRansac(view(objectPoints), view(imagePoints), shape, cameraMatrix, view(distCoeffs),
                                  distShape, useExtrinsicGuess, iterationsCount, reprojectionError, confidence, method,
                                  view(inliers), view(pose));
        },
        INTERNAL);
    // Both images share imageShape and both point arrays share pointsShape, so the two images must
    // agree in size, and so must the two point sets. Images are bytes, points are floats. Nothing
    // is returned to the script.
    binder.addNativeFunction(
        "opticalFlow",
        [](const U8& prevImage, const U8& nextImage, const glm::vec3& imageShape, const F& prevPoints,
           const F& nextPoints, const glm::vec3& pointsShape, const glm::vec2& windowSize, std::int32_t maxLevel,
           std::int32_t maxCount, float epsilon) {
            opticalFlow(view(prevImage), view(nextImage), imageShape, view(prevPoints), view(nextPoints), pointsShape,
                        windowSize, maxLevel, maxCount, epsilon);
        },
        PUBLIC);
    binder.addNativeFunction(
        "textureToGrayscale",
        [](const std::shared_ptr<Diorel::Primitives::Texture>& texture, const U8& output, const glm::vec3& shape) {
            // Called only for its null check, and the reference it returns is dropped:
            // textureToGrayscale takes the shared pointer itself.
            required(texture, 0);
            textureToGrayscale(texture, view(output), shape);
        },
        PUBLIC);
    binder.addNativeFunction("max", &maxJS, PUBLIC);
    binder.addNativeFunction("min", &minJS, PUBLIC);
    binder.addNativeFunction("power", &powerJS, PUBLIC);
    binder.addNativeFunction("clamp", &clampJS, PUBLIC);
    binder.addNativeFunction("mulScalar", &mulScalarJS, PUBLIC);
    binder.addNativeFunction("addScalar", &addScalarJS, PUBLIC);
    binder.addNativeFunction("addTensors", &addTensorsJS, PUBLIC);
    binder.addNativeFunction("subTensors", &subTensorsJS, PUBLIC);
    binder.addNativeFunction("mulTensors", &mulTensorsJS, PUBLIC);
    binder.addNativeFunction("divTensors", &divTensorsJS, PUBLIC);
    // Returns the number of contour points written, which the script needs because the output
    // array may be longer than the result.
    binder.addNativeFunction(
        "getContour",
        [](const F& mask, const glm::vec3& shape, std::int32_t threshold, std::int32_t radius, std::int32_t maxOutside,
           const F& output) { return getContour(view(mask), shape, threshold, radius, maxOutside, view(output)); },
        PUBLIC);
    // Has no output array: the points are reordered inside the script's own buffer, so a script
    // that still needs the old order must copy it first.
    binder.addNativeFunction(
        "polarSort2d",
        [](const F& points, const glm::vec3& shape, const glm::vec2& centre) {
            polarSort2d(view(points), shape, centre);
        },
        PUBLIC);
    // The input and output arrays may be the same one, in which case the rows are smoothed in
    // place.
    binder.addNativeFunction(
        "smoothPoints",
        [](const F& input, const glm::vec3& shape, float step, const F& output) {
            smoothPoints(view(input), shape, step, view(output));
        },
        PUBLIC);
    binder.addNativeFunction("rotatePoints3d", &rotatePoints3dJS, PUBLIC);
    binder.addNativeFunction("isInRectangle", &isInRectangleJS, PUBLIC);
    binder.addNativeFunction("findMinDistancesBetween", &findMinDistancesBetweenJS, PUBLIC);
    binder.addNativeFunction("minInSlideWindow", &minInSlideWindowJS, PUBLIC);
    binder.addNativeFunction("maxInSlideWindow", &maxInSlideWindowJS, PUBLIC);
    binder.addNativeFunction("getVectorsLength", &getVectorsLengthJS, PUBLIC);
    binder.addNativeFunction("maxDistanceBetweenPoints", &maxDistanceBetweenPointsJS, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Features::NN::Common
