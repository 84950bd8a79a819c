#pragma once
// One flattened material pass as the renderer draws it for a frame: the pass's
// render state copied, its parameter map and define set referred to (the
// material's own), and one texture slot per texture parameter.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/Sampler.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BV::Diorel::Primitives {
class Pass;
}
namespace BV::Diorel::Resources {
class ShaderProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

// One texture slot of a flat pass.
struct FlatTexParam {
    PooledString name;
    Resources::TextureProvider* provider = nullptr;  // null: the parameter has no texture
    std::uint16_t valueKind = 13;
    Primitives::Sampler sampler{};

    void assign(const PooledString& parameterName, const Primitives::TextureParameter& parameter);
};

struct FlatPass {
    enum Flag : std::uint8_t { Broken = 1, DepthWrite = 2, DepthTest = 4, TwoSided = 8 };
    enum CullMode : std::uint8_t { CullFront = 0, CullBack = 1, CullFrontAndBack = 2 };

    const std::string* name = nullptr;
    std::uint8_t flags = 0;
    std::uint8_t passCount = 0;    // on a material's first pass: its number of consecutive passes
    std::uint8_t colorMask = 0xF;  // bit 0 red .. bit 3 alpha
    std::uint8_t cullMode = CullBack;
    Primitives::BlendState blendState =
        Primitives::BlendState::getPredefinedBlendState(Primitives::BlendMode::Disabled);
    std::uint8_t fillMode = 0;  // 0 fill, 1 lines, 2 points
    std::uint8_t depthFunction = 7;
    std::uint32_t instanceCount = 1;
    glm::vec2 polygonOffset{0.0f};
    float lineWidth = 1.0f;
    Primitives::Pass* pass = nullptr;
    Primitives::PassParameterMap* parameters = nullptr;
    std::vector<FlatTexParam> textures;
    Primitives::PassDefineSet* defines = nullptr;
    Resources::ShaderProvider* shaderProvider = nullptr;

    // Copies the pass's state; keeps bits 4 to 7 of the flags and the pass count.
    void assign(Primitives::Pass& source);

    bool isBroken() const { return flags & Broken; }
    // The name, else "BrokenUnnamedPass" or "UnnamedPass".
    std::string_view getLogName() const;
    std::string toString() const;

    // The slot of that name, else a new one at the end.
    void setTexture(const PooledString& slotName, Resources::TextureProvider* provider,
                    const Primitives::Sampler& sampler);
    // Overwrite a parameter of the same kind, add a missing one, leave one of another kind.
    void setScalarParameter(const PooledString& parameterName, float value);
    void setVec2Parameter(const PooledString& parameterName, const glm::vec2& value);
    void setVec4Parameter(const PooledString& parameterName, const glm::vec4& value);
    void setMat3Parameter(const PooledString& parameterName, const glm::mat3& value);

    template <typename T>
    void setParameter(const PooledString& parameterName, const T& value);
};

template <typename T>
void FlatPass::setParameter(const PooledString& parameterName, const T& value) {
    if (!parameters)
        return;
    auto found = parameters->find(parameterName);
    if (found == parameters->end()) {
        if constexpr (std::is_same_v<T, glm::mat3>)
            parameters->emplace(parameterName, Primitives::Parameter::createMat3(parameterName, value));
        else if constexpr (std::is_same_v<T, glm::vec4>)
            parameters->emplace(parameterName, Primitives::Parameter::createVec4(parameterName, value));
        else
            parameters->emplace(parameterName, std::make_shared<Primitives::Parameter>(parameterName, value));
        return;
    }
    if (found->second && found->second->getType() == Primitives::Parameter::dataTypeOf<T>())
        found->second->setValue(value);
}

}  // namespace BV::Diorel::Rendering
