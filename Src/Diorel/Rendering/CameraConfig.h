#pragma once
// The projection inputs of one camera, and the matrices made from them. Usable without
// a camera: the renderer fills its own records from its flat copy of each camera.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>

#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Rendering/CameraEnums.h"

namespace BV::Diorel::Components {

// Per eye: its pose relative to the camera, and focal lengths and principal point
// normalized to the image size.
struct StereoParameters {
    std::array<glm::mat4, 2> eyeTransforms{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::vec2, 2> eyeFocalLengths{glm::vec2(0.0f), glm::vec2(0.0f)};
    std::array<glm::vec2, 2> eyePrincipalPoints{glm::vec2(0.0f), glm::vec2(0.0f)};
};

struct CameraConfig {
    CameraType cameraType = CameraType::Perspective;
    bool isStereo = false;
    bool orthonormalizeTransform = false;
    float fov = 1.109f;  // vertical, radians
    float aspect = 1.0f;
    float size = 20.0f;  // orthographic height
    float near = 1.0f;
    float far = 1000.0f;
    StereoParameters stereo;
};

struct ViewProjection {
    bool isStereo = false;
    glm::mat4 viewMatrix{1.0f};
    glm::mat4 projectionMatrix{1.0f};
    glm::mat4 viewProjectionMatrix{1.0f};
    glm::mat4 inversedViewProjectionMatrix{1.0f};
    std::array<glm::vec4, 2> stereoClipPlanes{glm::vec4(0.0f), glm::vec4(0.0f)};
    std::array<glm::mat4, 2> eyeViewMatrices{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::mat4, 2> eyeProjectionMatrices{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::mat4, 2> eyeViewProjectionMatrices{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::mat4, 2> eyeInversedViewProjectionMatrices{glm::mat4(1.0f), glm::mat4(1.0f)};
    Frustum frustum;

    ViewProjection() { setIdentity(); }
    // Every matrix identity, clip planes zero, each frustum plane (0, 0, 1, 0).
    void setIdentity();
    // Fills the record from the config and the camera's world matrix. Mono: the eye
    // matrices and clip planes are left as they were.
    void assign(const CameraConfig& config, const glm::mat4& world);

    // The projection of the config alone (no stereo adjustment).
    static glm::mat4 projection(const CameraConfig& config);
};

}  // namespace BV::Diorel::Components
