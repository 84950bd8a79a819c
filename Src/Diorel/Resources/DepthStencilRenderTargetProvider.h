#pragma once
// The texture provider of a camera's depth-stencil target. It owns the renderer's
// depth-stencil render target (D24S8), keeps its size (fixed or following the camera),
// its mipmap switch, an input texture that starts the pass's depth, and the depth-clear
// settings a lens stores; the renderer records here the depth terms of the projection
// of the last camera that rendered into it.

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Components/CameraEnums.h"
#include "Src/Diorel/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Resources/IResolvable.h"
#include "Src/Diorel/Resources/TextureProvider.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Rendering {
class ForwardRendererRenderTarget;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class DepthStencilRenderTargetProvider final : public TextureProvider, public IResolvable {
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
    void load(LoadHint) override {}
    void clear() override {}
    void visit(IResourceProviderVisitor* visitor) override;
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    const glm::mat3& getTransform() override;
    void resolve(Rendering::IRenderer* renderer) override;

    // The render target, created on first use and given the size, mipmap switch and format.
    Rendering::ForwardRendererRenderTarget* getRenderTarget();

    // "Wrong camera texture width." / "...height." for 0 or past the back end's maximum.
    void setResolution(const Size<unsigned>& resolution);
    const Size<unsigned>& getResolution() const { return resolution_; }
    glm::vec2 getResolutionScriptBinding() const {
        return {static_cast<float>(resolution_.width), static_cast<float>(resolution_.height)};
    }
    void setResolutionScriptBinding(const glm::vec2& resolution);
    // Only D24S8: any other format is refused with a warning.
    void setTextureFormat(Format format);
    Format getTextureFormat() const { return textureFormat_; }

    OutputResolution getOutputResolution() const { return outputResolution_; }
    void setOutputResolution(OutputResolution mode) { outputResolution_ = mode; }
    bool getEnableMipmaps() const { return mipmaps_; }
    void setEnableMipmaps(bool value) { mipmaps_ = value; }
    DepthClearOption getDepthClearOption() const { return depthClearOption_; }
    void setDepthClearOption(DepthClearOption option) { depthClearOption_ = option; }
    float getClearDepth() const { return clearDepth_; }
    void setClearDepth(float depth) { clearDepth_ = depth; }
    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }

    // Elements [2][2] and [3][2] of the projection of the last camera that rendered here.
    const glm::vec2& getProjectionTerms() const { return projectionTerms_; }
    void setProjectionTerms(const glm::vec2& terms) { projectionTerms_ = terms; }

    static void bindScript(Scripting::Binder& binder);

private:
    Format textureFormat_ = Format::Depth24Stencil8;
    OutputResolution outputResolution_ = OutputResolution::Custom;
    Size<unsigned> resolution_{0, 0};
    bool mipmaps_ = false;
    DepthClearOption depthClearOption_ = DepthClearOption::None;
    float clearDepth_ = 1.0f;
    std::shared_ptr<Primitives::Texture> inputTexture_;
    std::shared_ptr<Rendering::ForwardRendererRenderTarget> renderTarget_;
    glm::vec2 projectionTerms_{0.0f};
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
};

}  // namespace BV::Diorel::Resources
