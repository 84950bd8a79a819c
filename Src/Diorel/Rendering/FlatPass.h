#pragma once
// A material pass as the renderer draws it for one frame: render state,
// typed parameters and textures with their samplers. Least form until the
// forward renderer core lands: textures are native textures with the
// transform and clipping their providers would give.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/Sampler.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BV::Diorel::Rendering {

struct FlatPassTexture {
    PooledString name;
    std::shared_ptr<Graphics::INativeTexture> texture;  // null: not loaded
    Primitives::Sampler sampler;
    glm::mat3 transform{1.0f};
    glm::vec4 uvMinMax{0.0f, 0.0f, 1.0f, 1.0f};
};

struct FlatPass {
    enum Flag : std::uint32_t { Failed = 1, DepthWrite = 2, DepthTest = 4, TwoSided = 8 };
    enum CullMode : std::uint8_t { CullFront = 0, CullBack = 1, CullFrontAndBack = 2 };

    std::uint32_t flags = DepthWrite | DepthTest;
    std::uint8_t colorMask = 0xF;  // bit 0 red .. bit 3 alpha
    std::uint8_t cullMode = CullBack;
    Primitives::BlendState blendState;  // record 0 disabled
    std::uint8_t polygonMode = 0;       // 0 fill, 1 line, 2 point
    std::uint8_t depthFunction = 3;     // 0 never .. 7 always; 3 less-or-equal
    std::uint32_t instanceCount = 1;
    glm::vec2 polygonOffset{0.0f};
    float lineWidth = 1.0f;
    std::map<PooledString, std::shared_ptr<Primitives::Parameter>, PooledString::PtrComparator> parameters;
    std::vector<FlatPassTexture> textures;
    std::string name;

    template <typename T>
    void setParameter(const PooledString& parameterName, const T& value) {
        parameters[parameterName] = std::make_shared<Primitives::Parameter>(parameterName, value);
    }
};

}  // namespace BV::Diorel::Rendering
