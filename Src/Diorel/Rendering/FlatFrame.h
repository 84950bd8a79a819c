#pragma once
// The per-frame records the back ends read besides passes: the current
// camera and a visual's lights. Least form until the forward renderer core
// lands.

#include "Src/Diorel/Components/AmbientLightState.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Components/CameraConfig.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <memory>
#include <cstdint>
#include <vector>

namespace BV::Diorel::Rendering {

struct FlatCamera {
    Components::CameraConfig config;
    std::array<glm::vec4, 2> clipPlanes{};
    glm::vec3 position{0.0f};
    // Per view: one for a mono camera, two for a stereo one.
    std::array<glm::mat4, 2> view{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::mat4, 2> projection{glm::mat4(1.0f), glm::mat4(1.0f)};
    std::array<glm::mat4, 2> viewProjection{glm::mat4(1.0f), glm::mat4(1.0f)};
    bool stereo() const { return config.isStereo; }
};

struct FlatPointLight {
    glm::vec3 position{0.0f};
    glm::vec4 color{1.0f};
};

struct FlatDirLight {
    std::uint32_t flags = 0;  // bit 1: casts shadows
    float shadowDensity = 1.0f;
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
    glm::vec4 color{1.0f};
    glm::vec4 shadowColor{0.0f};
};

struct FlatAmbientLight {
    std::uint32_t kind = 0;  // kind 4 takes the light set's intensity factor
    Components::AmbientLightState state;
    std::shared_ptr<Graphics::INativeTexture> diffuseEnvMap;
    std::shared_ptr<Graphics::INativeTexture> specularEnvMap;
};

struct FlatLightSet {
    std::vector<FlatPointLight> pointLights;
    std::vector<FlatDirLight> directionalLights;
    std::vector<FlatAmbientLight> ambientLights;
    float intensityFactor = 1.0f;
};

}  // namespace BV::Diorel::Rendering
