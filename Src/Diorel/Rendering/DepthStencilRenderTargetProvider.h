#pragma once
// The texture provider of a camera's depth-stencil target. It owns the renderer's
// depth-stencil render target (D24S8), keeps its size (fixed or following the camera),
// its mipmap switch, an input texture that starts the pass's depth, and the depth-clear
// settings a lens stores; the renderer records here the depth terms of the projection
// of the last camera that rendered into it.

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Rendering/BaseRenderTargetProvider.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class DepthStencilRenderTargetProvider final : public Rendering::BaseRenderTargetProvider {
public:
    static constexpr const char* TYPE_NAME = "Provider.DepthStencilRenderTargetProvider";
    enum class OutputResolution : std::uint8_t { Custom = 0, Camera = 1 };
    using DepthClearOption = Components::DepthClearOption;

    explicit DepthStencilRenderTargetProvider(Scene* scene);
    ~DepthStencilRenderTargetProvider() override;

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override {
        return name == TYPE_NAME || name == "TextureProvider" || name == "Provider" || name == "ScriptObject";
    }
    std::string toString() const override { return "DepthStencilRenderTargetProvider"; }
    // A size past the back end's maximum is refused ("Wrong camera texture width." / "...height.").
    void read(Serialization::IDeserializationContext* context) override;
    // Fails for a depth clear option out of range.
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    // The render target, created on first use and given the size, mipmap switch and format.
    Rendering::ForwardRendererRenderTarget* getRenderTarget() override;

    // "Wrong camera texture width." / "...height." for 0 or past the back end's maximum.
    void setResolution(const Size<unsigned>& resolution);
    const Size<unsigned>& getResolution() const { return resolution_; }
    glm::vec2 getResolutionScriptBinding() const {
        return {static_cast<float>(resolution_.width), static_cast<float>(resolution_.height)};
    }
    void setResolutionScriptBinding(const glm::vec2& resolution);
    // Only D24S8: any other format is refused with a warning.
    void setTextureFormat(Format format);

    OutputResolution getOutputResolution() const { return outputResolution_; }
    void setOutputResolution(OutputResolution mode) { outputResolution_ = mode; }
    DepthClearOption getDepthClearOption() const { return depthClearOption_; }
    void setDepthClearOption(DepthClearOption option) { depthClearOption_ = option; }
    float getClearDepth() const { return clearDepth_; }
    void setClearDepth(float depth) { clearDepth_ = depth; }

    // Elements [2][2] and [3][2] of the projection of the last camera that rendered here.
    const glm::vec2& getProjectionTerms() const { return projectionTerms_; }
    void setProjectionTerms(const glm::vec2& terms) { projectionTerms_ = terms; }

    static void bindScript(Scripting::Binder& binder);

private:
    OutputResolution outputResolution_ = OutputResolution::Custom;
    DepthClearOption depthClearOption_ = DepthClearOption::None;
    float clearDepth_ = 1.0f;
    glm::vec2 projectionTerms_{0.0f};
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
};

}  // namespace BV::Diorel::Resources
