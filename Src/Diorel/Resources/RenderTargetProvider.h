#pragma once
// The provider of a texture that cameras render into. Least form until the
// forward renderer lands: it registers in its scene's entity registry, keeps
// its size, clear settings and input texture from the scene file, and holds
// the native texture the scene host fills (its own, or the caller's output target).

#include <cstdint>
#include <memory>

#include <glm/vec4.hpp>

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Resources/IResourceProvider.h"

namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

class RenderTargetProvider : public IResourceProvider {
public:
    enum class OutputResolution : std::uint8_t { Camera = 0, Custom = 1, Screen = 2 };
    enum class ClearColorOption : std::uint8_t {
        None = 0,
        Background = 1,
        CustomColor = 2,
        CustomTexture = 3,
        EnableLegacy = 4
    };

    explicit RenderTargetProvider(Scene* scene);
    std::string getTypeName() const override { return "Provider.RenderTargetProvider"; }
    bool isOfType(const std::string& name) const override {
        return name == getTypeName() || IResourceProvider::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void clear() override {}
    void visit(IResourceProviderVisitor* visitor) override;

    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }
    std::shared_ptr<Primitives::Texture> takeInputTexture() { return std::move(inputTexture_); }

    // Fails with "Wrong camera texture width." / "...height." for 0 or oversized values.
    void setResolution(const Size<unsigned>& resolution);
    Size<unsigned> getResolution() const { return resolution_; }
    OutputResolution getOutputResolution() const { return outputResolution_; }
    void setOutputResolution(OutputResolution mode) { outputResolution_ = mode; }
    ClearColorOption getClearColorOption() const { return clearColorOption_; }
    void setClearColorOption(ClearColorOption option) { clearColorOption_ = option; }
    const glm::vec4& getClearColor() const { return clearColor_; }
    void setClearColor(const glm::vec4& colour) { clearColor_ = colour; }

    // Draw into the caller's texture (Screen) or, with none, into an own one (Custom).
    void setOutputTarget(std::shared_ptr<Graphics::INativeTexture> texture);
    // The texture the target is drawn into; the host makes an own one of the resolution.
    const std::shared_ptr<Graphics::INativeTexture>& getNativeTexture() const {
        return outputTarget_ ? outputTarget_ : ownTexture_;
    }
    void setOwnTexture(std::shared_ptr<Graphics::INativeTexture> texture) { ownTexture_ = std::move(texture); }
    // Loaded once it has a texture to draw into.
    LoadStatus getLoadStatus() const override { return getNativeTexture() ? LoadStatus::Loaded : LoadStatus::Idle; }

    static constexpr unsigned MAX_TEXTURE_SIZE = 8192;

private:
    Infrastructure::SceneEntity sceneEntity_;
    std::shared_ptr<Primitives::Texture> inputTexture_;
    Size<unsigned> resolution_;
    OutputResolution outputResolution_ = OutputResolution::Custom;
    ClearColorOption clearColorOption_ = ClearColorOption::None;
    glm::vec4 clearColor_{0.0f, 0.0f, 0.0f, 1.0f};
    std::shared_ptr<Graphics::INativeTexture> outputTarget_;
    std::shared_ptr<Graphics::INativeTexture> ownTexture_;
};

}  // namespace BV::Diorel::Resources
