#pragma once
// The state of one ambient light as the flattened frame carries it.
// Least form until the light components land.

#include "Src/Diorel/Rendering/RenderingEnums.h"

#include <glm/vec3.hpp>

#include <vector>

namespace BV::Diorel::Components {

struct AmbientLightState {
    AmbientLightMode mode = AmbientLightMode::None;
    bool estimation = false;  // spherical harmonics come from light estimation
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float envmapExposure = 0.0f;
    float envmapRotation = 0.0f;
    std::vector<glm::vec3> sphericalHarmonics;
};

}  // namespace BV::Diorel::Components
