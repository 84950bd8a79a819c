#pragma once
// Converts poses and points between the conventions that meet in surface
// tracking: the lenses' GL convention (camera down −z, y up), the vision
// camera of the processing image (down +z, y down, possibly turned by quarter
// turns) and the surface engine's world (z up). It also carries the world
// translation offset that keeps the lens's world origin still when the engine
// re-anchors. Matrices are column-major; products are column-vector products.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace BV {

class SLAMCoordinateTransformHelper {
public:
    enum class OrvalisCoordinateFrame : std::int32_t {
        TrackingPoint = 0,  // the engine's own frame, origin at its tracking point: with the offset
        World = 1,          // the lens world in engine axes: no offset
        Target = 2,
    };

    SLAMCoordinateTransformHelper();

    void setInputImageTransform(const glm::mat4& transform);

    glm::mat4 transformGLToCamera(const glm::mat4& m) const { return glToCamera_ * m; }
    glm::mat4 transformCameraToGL(const glm::mat4& m) const { return cameraToGL_ * m; }
    glm::mat4 transformGLToOrvalis(const glm::mat4& m, OrvalisCoordinateFrame frame) const;
    // The exact inverse of transformGLToOrvalis in the TrackingPoint frame.
    glm::mat4 transformOrvalisToGL(const glm::mat4& m) const;
    // m := m · T(−v).
    static void applyWorldTranslationOffset(glm::mat4& m, const glm::vec3& v);
    // The offset becomes the camera position of `before` minus that of `after`,
    // so the camera the lens sees does not jump when the engine re-anchors.
    void setTranslationOffset(const glm::mat4& before, const glm::mat4& after);

    glm::vec2 transformNormalizedScreenCoordinatesToCameraPixels(const glm::vec2& point, const glm::vec2& size) const;
    glm::vec2 transformCameraPixelsToNormalizedScreenCordinates(const glm::vec2& pixel, const glm::vec2& size) const;

    const glm::mat4& getGLToCameraAxes() const { return glToCameraAxes_; }
    const glm::mat4& getCameraToGLAxes() const { return cameraToGLAxes_; }
    const glm::mat4& getGLToOrvalisAxes() const { return glToOrvalisAxes_; }
    const glm::mat4& getOrvalisToGLAxes() const { return orvalisToGLAxes_; }
    const glm::mat4& getInputImageTransform() const { return inputImageTransform_; }
    const glm::mat4& getInverseInputImageTransform() const { return inverseInputImageTransform_; }

    const glm::vec3& getWorldTranslationOffset() const { return worldTranslationOffset_; }
    void setWorldTranslationOffset(const glm::vec3& offset) { worldTranslationOffset_ = offset; }
    bool isNotRotated() const { return notRotated_; }
    // True when the processing image is not turned by 90° or 270°.
    void setNotRotated(bool notRotated) { notRotated_ = notRotated; }
    const glm::vec3& getTargetPoint() const { return targetPoint_; }
    void setTargetPoint(const glm::vec3& point) { targetPoint_ = point; }

private:
    glm::mat4 glToCameraAxes_;
    glm::mat4 cameraToGLAxes_;
    glm::mat4 glToOrvalisAxes_;
    glm::mat4 orvalisToGLAxes_;
    glm::mat4 inputImageTransform_{1.0f};
    glm::mat4 inverseInputImageTransform_{1.0f};
    glm::mat4 cameraToGL_{1.0f};
    glm::mat4 glToCamera_{1.0f};
    glm::vec3 worldTranslationOffset_{0.0f};
    bool notRotated_ = false;
    glm::vec3 targetPoint_{0.0f};
};

}  // namespace BV
