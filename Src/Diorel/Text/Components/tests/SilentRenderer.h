#pragma once
// A renderer that draws nothing, over a flat content of its own: enough for the text
// pipeline and the text provider to run without a graphics back end.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"

namespace BV::Diorel::Testing {

// A renderer that draws nothing: it answers the mipmap question as told and counts targets.
class SilentRenderer final : public Rendering::IRenderer {
public:
    bool mipmaps = true;
    int targetsBegun = 0;
    int targetsEnded = 0;

    void renderScene(const Rendering::SceneRenderArgs&) override {}
    void resolve(Rendering::IRenderTarget*, bool) override {}
    void render(Resources::RenderObjectProvider*, Rendering::FlatPassId, const glm::mat4&) override {}
    void setFrameStatisticsEnabled(bool) override {}
    bool getFrameStatisticsEnabled() const override { return false; }
    const Rendering::FrameStatistics& getFrameStatistics() const override { return statistics; }
    std::shared_ptr<Graphics::INativeTexture> getCurrentScreenTexture(bool) override { return nullptr; }
    std::int32_t getTextureOrigin() const override { return 1; }
    const Rendering::RenderTargetDescriptor& getCurrentRenderTarget() const override { return target; }
    void beginRenderTarget(const Rendering::RenderTargetDescriptor& d) override {
        target = d;
        ++targetsBegun;
    }
    void endRenderTarget(Rendering::StoreAction, Rendering::StoreAction) override { ++targetsEnded; }
    void blit(const std::shared_ptr<Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, Graphics::INativeTexture::Format) const override { return mipmaps; }
    void setViewport(const Viewport& v) override { viewport = v; }
    const Viewport& getViewport() const override { return viewport; }
    void renderVisual(Rendering::FlatVisualId, Rendering::FlatPassId) override {}
    Rendering::FlatContent& getFlatContent() override { return content; }
    void setInputResolution(const Size<std::uint32_t>&) override {}

    Rendering::FrameStatistics statistics;
    Rendering::RenderTargetDescriptor target;
    Viewport viewport{};
    Rendering::FlatContent content;
};

}  // namespace BV::Diorel::Testing
