/*
 * Declares a set of static tensor and geometry functions in two layers, on a class without data
 * members. The forms ending in JS take the script's shared typed arrays, while the others take
 * spans and can be called directly from C++. A call goes from array to span, through checks of the
 * buffer sizes against the shape, to a computation that fills the caller's buffer. The pose
 * solvers and optical flow have no JS form here, and their result buffers also carry values in:
 * what the caller left in pose or nextPoints can affect what it finds there afterwards.
 */
#pragma once
// The array library of lens scripts ("TensorMath"): reductions, element-wise and
// broadcasting arithmetic, sliding-window extrema, camera pose, optical flow and point-set
// geometry over the typed arrays that models read and write. Every function reads the
// script's memory in place, writes into an output the caller supplies and throws
// BV::Exception with a precise message before writing anything when a buffer or shape
// does not fit.
//
// Tensors are a buffer and a (W, H, C) shape: element (x, y, c) at (y*W + x)*C + c (the
// sliding windows use (z*H + y)*W + x). Point sets have the shape (2, N, 1) or (3, N, 1).
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/Base/Span.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"

namespace BV::Diorel {
// Forward declarations are enough here because Rect, Texture and Binder appear only behind
// references and shared pointers. A source file that uses their members must include the full
// definitions itself.
class Rect;
namespace Primitives {
class Texture;
}
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Features::NN::Common {

// Shapes arrive as glm::vec3, so dimensions are floats and have to be converted to integers before
// they size or index anything; a float holds whole numbers exactly up to 16777216. A span carries
// its own length, which is what the checks compare with the shape, so a new function should run
// them before touching an element.
class TensorMathJS {
public:
    using FloatTypedArrayPtr = std::shared_ptr<Duk::DukTypedArray<float>>;
    using Uint32TypedArrayPtr = std::shared_ptr<Duk::DukTypedArray<std::uint32_t>>;
    using Uint8TypedArrayPtr = std::shared_ptr<Duk::DukTypedArray<std::uint8_t>>;

    // Registers the namespace with its 29 functions (two of them at the internal level).
    static void bindScript(Scripting::Binder& binder);

    // ---- script-facing forms: typed arrays turned into spans ----
    static void softMaxJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const FloatTypedArrayPtr& output);
    static void softArgMaxJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const FloatTypedArrayPtr& output,
                             bool normalized);
    static void argMaxJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const Uint32TypedArrayPtr& output);
    static void subpixelArgMaxJS(const FloatTypedArrayPtr& input, const glm::vec3& shape,
                                 const FloatTypedArrayPtr& output, std::int32_t radius);
    static void maxJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const FloatTypedArrayPtr& output);
    static void minJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const FloatTypedArrayPtr& output);
    static void powerJS(const FloatTypedArrayPtr& input, float exponent, const FloatTypedArrayPtr& output);
    static void clampJS(const FloatTypedArrayPtr& input, float minimum, float maximum,
                        const FloatTypedArrayPtr& output);
    static void mulScalarJS(const FloatTypedArrayPtr& input, float factor, const FloatTypedArrayPtr& output);
    static void addScalarJS(const FloatTypedArrayPtr& input, float addend, const FloatTypedArrayPtr& output);
    static void addTensorsJS(const FloatTypedArrayPtr& a, const glm::vec3& shapeA, const FloatTypedArrayPtr& b,
                             const glm::vec3& shapeB, const FloatTypedArrayPtr& output);
    static void subTensorsJS(const FloatTypedArrayPtr& a, const glm::vec3& shapeA, const FloatTypedArrayPtr& b,
                             const glm::vec3& shapeB, const FloatTypedArrayPtr& output);
    static void mulTensorsJS(const FloatTypedArrayPtr& a, const glm::vec3& shapeA, const FloatTypedArrayPtr& b,
                             const glm::vec3& shapeB, const FloatTypedArrayPtr& output);
    static void divTensorsJS(const FloatTypedArrayPtr& a, const glm::vec3& shapeA, const FloatTypedArrayPtr& b,
                             const glm::vec3& shapeB, const FloatTypedArrayPtr& output);
    static void minInSlideWindowJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const glm::vec3& window,
                                   const Uint32TypedArrayPtr& output);
    static void maxInSlideWindowJS(const FloatTypedArrayPtr& input, const glm::vec3& shape, const glm::vec3& window,
                                   const Uint32TypedArrayPtr& output);
    static void rotatePoints3dJS(const FloatTypedArrayPtr& points, const glm::vec3& shape, const glm::quat& rotation,
                                 const FloatTypedArrayPtr& output);
    // The rectangle comes as a shared pointer here but as a reference in isInRectangle. A
    // reference cannot stand for null, so a missing rectangle has to be dealt with before that
    // call.
    static void isInRectangleJS(const FloatTypedArrayPtr& points, const glm::vec3& shape,
                                const std::shared_ptr<Rect>& rectangle, const Uint8TypedArrayPtr& output);
    static void findMinDistancesBetweenJS(const FloatTypedArrayPtr& a, const glm::vec3& shapeA,
                                          const FloatTypedArrayPtr& b, const glm::vec3& shapeB,
                                          const FloatTypedArrayPtr& output);
    static void getVectorsLengthJS(const FloatTypedArrayPtr& vectors, const glm::vec3& shape,
                                   const FloatTypedArrayPtr& output);
    static float maxDistanceBetweenPointsJS(const FloatTypedArrayPtr& points, const glm::vec3& shape);

    // ---- checks (each throws BV::Exception) ----
    static void validateInputBufferSize(std::uint64_t size, const glm::vec3& shape);
    // For buffers whose length is not the product of the shape at hand. The pose solvers use it
    // for object points: their shape (2, N, 1) describes the image points, so with N = 4 the image
    // buffer is checked against 8 floats through the shape overload and the object buffer against
    // 12 through this one.
    static void validateInputBufferSize(std::uint64_t size, std::uint64_t required);
    static void validateOutputBufferSize(std::uint64_t bufferSize, std::uint64_t required);
    // Expected 0 accepts any value.
    static void validateFixedShape(const glm::vec3& shape, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t channels);
    // Unlike the void checks above, this one answers through its return value, so the caller has
    // to act on the result.
    static bool cannotBroadcast(std::int32_t a, std::int32_t b, std::int32_t larger);

    // ---- reductions and element-wise operations ----
    static void softMax(Span<const float> input, const glm::vec3& shape, Span<float> output);
    static void softArgMax(Span<const float> input, const glm::vec3& shape, Span<float> output, bool normalized);
    static void softArgMaxNormalized(Span<const float> input, const glm::vec3& shape, Span<float> output);
    static void softArgMaxUnnormalized(Span<const float> input, const glm::vec3& shape, Span<float> output);
    // The output is unsigned integers rather than floats, so an index above 16777216 is still
    // exact.
    static void argMax(Span<const float> input, const glm::vec3& shape, Span<std::uint32_t> output);
    static void subpixelArgMax(Span<const float> input, const glm::vec3& shape, Span<float> output,
                               std::int32_t radius);
    static void max(Span<const float> input, const glm::vec3& shape, Span<float> output);
    static void min(Span<const float> input, const glm::vec3& shape, Span<float> output);
    // This and the next three functions take no shape: each element is treated alike wherever it
    // lies, so the lengths of the two spans are all there is to compare.
    static void power(Span<const float> input, float exponent, Span<float> output);
    static void clamp(Span<const float> input, float minimum, float maximum, Span<float> output);
    static void mulScalar(Span<const float> input, float factor, Span<float> output);
    static void addScalar(Span<const float> input, float addend, Span<float> output);
    // No shape is passed for the output of the four tensor operations. It has to follow from
    // shapeA and shapeB, and the caller must size the buffer accordingly.
    static void addTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b, const glm::vec3& shapeB,
                           Span<float> output);
    static void subTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b, const glm::vec3& shapeB,
                           Span<float> output);
    static void mulTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b, const glm::vec3& shapeB,
                           Span<float> output);
    static void divTensors(Span<const float> a, const glm::vec3& shapeA, Span<const float> b, const glm::vec3& shapeB,
                           Span<float> output);

    // ---- sliding-window extrema: offsets of each window's best element ----
    static void minInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                 Span<std::uint32_t> output);
    // The layout here puts the third dimension outermost, unlike the interleaved channels used
    // elsewhere. In a (4, 3, 2) tensor the element x = 1, y = 2, z = 1 lies at (1*3 + 2)*4 + 1 =
    // 21, whereas the interleaved formula puts x = 1, y = 2, c = 1 at (2*4 + 1)*2 + 1 = 19. A
    // buffer in one layout must be rearranged before it is read in the other.
    static void maxInSlideWindow(Span<const float> input, const glm::vec3& shape, const glm::vec3& window,
                                 Span<std::uint32_t> output);

    // ---- camera pose and optical flow (pose: rotation vector, then translation) ----
    static bool solvePnP(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                         const glm::mat3& cameraMatrix, std::int32_t method, Span<float> pose);
    // Pose must hold six initialised floats on entry, because they are read even when
    // useExtrinsicGuess is false. On return it holds the solution, or six zeros if the result is
    // false. Distortion coefficients have the shape (1, M, 1).
    static bool solvePnPExtended(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                                 const glm::mat3& cameraMatrix, Span<const float> distCoeffs,
                                 const glm::vec3& distShape, bool useExtrinsicGuess, std::int32_t method,
                                 Span<float> pose);
    // Inliers receives one byte per point, 1 for a point that supports the pose and 0 otherwise;
    // bytes past the N-th are left alone. Pose follows the same contract as in solvePnPExtended,
    // so a false result overwrites the caller's guess with zeros.
    static bool solvePnPRansac(Span<const float> objectPoints, Span<const float> imagePoints, const glm::vec3& shape,
                               const glm::mat3& cameraMatrix, Span<const float> distCoeffs, const glm::vec3& distShape,
                               bool useExtrinsicGuess, std::int32_t iterationsCount, float reprojectionError,
                               double confidence, std::int32_t method, Span<std::uint8_t> inliers, Span<float> pose);
    // Both images share imageShape, which must have one channel, and both point buffers share
    // pointsShape (2, N, 1). A point that could not be tracked keeps the coordinates nextPoints
    // held before the call. There is no status result, so a caller that needs to recognise such
    // points can fill nextPoints with a marker value first.
    static void opticalFlow(Span<const std::uint8_t> prevImage, Span<const std::uint8_t> nextImage,
                            const glm::vec3& imageShape, Span<const float> prevPoints, Span<float> nextPoints,
                            const glm::vec3& pointsShape, const glm::vec2& windowSize, std::int32_t maxLevel,
                            std::int32_t maxCount, float epsilon);

    // ---- point sets, rows, masks and textures ----
    static void polarSort2d(Span<float> points, const glm::vec3& shape, const glm::vec2& centre);
    static void smoothPoints(Span<const float> input, const glm::vec3& shape, float step, Span<float> output);
    static std::int32_t getContour(Span<const float> mask, const glm::vec3& shape, std::int32_t threshold,
                                   std::int32_t radius, std::int32_t maxOutside, Span<float> output);
    static void rotatePoints3d(Span<const float> points, const glm::vec3& shape, const glm::quat& rotation,
                               Span<float> output);
    static void isInRectangle(Span<const float> points, const glm::vec3& shape, const Rect& rectangle,
                              Span<std::uint8_t> output);
    static void findMinDistancesBetween(Span<const float> a, const glm::vec3& shapeA, Span<const float> b,
                                        const glm::vec3& shapeB, Span<float> output);
    static void getVectorsLength(Span<const float> vectors, const glm::vec3& shape, Span<float> output);
    static float maxDistanceBetweenPoints(Span<const float> points, const glm::vec3& shape);
    // The output has the same 8-bit element type that opticalFlow reads for its images.
    static void textureToGrayscale(const std::shared_ptr<Primitives::Texture>& texture, Span<std::uint8_t> output,
                                   const glm::vec3& shape);
};

}  // namespace BV::Diorel::Features::NN::Common
