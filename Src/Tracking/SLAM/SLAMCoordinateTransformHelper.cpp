/*
 * Converts poses by multiplying camera-side matrices on the left and world-side axes on the right.
 * The axis matrices are fixed at construction, while the cameraToGL_ and glToCamera_ pair follows
 * the input image transform. setInputImageTransform has to run before poses are converted, because
 * the pair is the identity until then.
 */
#include "Src/Tracking/SLAM/SLAMCoordinateTransformHelper.h"

#include "Src/Tracking/SLAM/MatrixInverse.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace BV {

namespace {

// cos and sin of a half and a quarter turn in single precision, as the axes were always built.
constexpr float HALF_TURN_SIN = -8.742278e-8f;
constexpr float QUARTER_TURN_COS = -8.742278e-8f;

glm::mat4 translation(const glm::vec3& v) { return glm::translate(glm::mat4(1.0f), v); }

// The camera position of a model-view matrix [A | t]: −A⁻¹·t.
glm::vec3 cameraPosition(const glm::mat4& modelView) {
    // Finds the world point p with A·p + t = 0, the one the view places at the camera's own
    // origin.
    return -(glm::inverse(glm::mat3(modelView)) * glm::vec3(modelView[3]));
}

}  // namespace

// The two inverses read matrices initialised just before them, so the declaration order of these
// fields must stay. The engine axes send the GL point (1, 2, 3) to about (1, −3, 2), turning y up
// into z up.
SLAMCoordinateTransformHelper::SLAMCoordinateTransformHelper()
    : glToCameraAxes_(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, HALF_TURN_SIN, 0), glm::vec4(0, -HALF_TURN_SIN, -1, 0),
                      glm::vec4(0, 0, 0, 1)),
      cameraToGLAxes_(SLAM::invertMatrix(glToCameraAxes_)),
      glToOrvalisAxes_(glm::vec4(1, 0, 0, 0), glm::vec4(0, QUARTER_TURN_COS, 1, 0),
                       glm::vec4(0, -1, QUARTER_TURN_COS, 0), glm::vec4(0, 0, 0, 1)),
      orvalisToGLAxes_(SLAM::invertMatrix(glToOrvalisAxes_)) {}

void SLAMCoordinateTransformHelper::setInputImageTransform(const glm::mat4& transform) {
    inputImageTransform_ = transform;
    inverseInputImageTransform_ = SLAM::invertMatrix(transform);
    // A half turn is its own inverse, so the GL-to-camera axes also serve in the camera-to-GL
    // direction here.
    cameraToGL_ = transform * glToCameraAxes_;
    glToCamera_ = SLAM::invertMatrix(cameraToGL_);
}

glm::mat4 SLAMCoordinateTransformHelper::transformGLToOrvalis(const glm::mat4& m, OrvalisCoordinateFrame frame) const {
    const glm::mat4 r = glToCamera_ * m * orvalisToGLAxes_;
    return frame == OrvalisCoordinateFrame::TrackingPoint ? r * translation(worldTranslationOffset_) : r;
}

glm::mat4 SLAMCoordinateTransformHelper::transformOrvalisToGL(const glm::mat4& m) const {
    return cameraToGL_ * (m * translation(-worldTranslationOffset_)) * glToOrvalisAxes_;
}

void SLAMCoordinateTransformHelper::applyWorldTranslationOffset(glm::mat4& m, const glm::vec3& v) {
    m = m * translation(-v);
}

void SLAMCoordinateTransformHelper::setTranslationOffset(const glm::mat4& before, const glm::mat4& after) {
    // With the camera at z = 2 before and 1.5 after, the offset is 0.5; transformOrvalisToGL then
    // puts the new camera back at 2.
    worldTranslationOffset_ = cameraPosition(before) - cameraPosition(after);
}

glm::vec2 SLAMCoordinateTransformHelper::transformNormalizedScreenCoordinatesToCameraPixels(
    const glm::vec2& point, const glm::vec2& size) const {
    // In the turned case, (0.25, 0.5) on 1280 × 720 becomes pixel (640, 540), and the reverse
    // method returns (0.25, 0.5).
    return notRotated_ ? glm::vec2(point.x * size.x, point.y * size.y)
                       : glm::vec2(point.y * size.x, (1.0f - point.x) * size.y);
}

glm::vec2 SLAMCoordinateTransformHelper::transformCameraPixelsToNormalizedScreenCordinates(
    const glm::vec2& pixel, const glm::vec2& size) const {
    return notRotated_ ? glm::vec2(pixel.x / size.x, pixel.y / size.y)
                       : glm::vec2(1.0f - pixel.y / size.y, pixel.x / size.x);
}

}  // namespace BV
