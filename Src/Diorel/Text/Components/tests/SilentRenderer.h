/*
 * Stands in for a real renderer by giving fixed answers and recording what a test may want to
 * check. Calls to `render` look up the pass in the owned flat content, so pass ids have to come
 * from the content that `getFlatContent` returns. Each recorded draw is added to `draws`, which
 * this class never empties; a test that looks at one frame has to clear it or remember its length.
 */
#pragma once
// A renderer that draws nothing, over a flat content of its own: enough for the text
// pipeline and the text provider to run without a graphics back end.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"

namespace BV::Diorel::Testing {

// A renderer that draws nothing: it answers the mipmap question as told and counts targets.
class SilentRenderer final : public Rendering::IRenderer {
public:
    // The answer of `canGenerateMipmap` for every size and format; a test sets it to false to take
    // the path without mipmaps.
    bool mipmaps = true;
    // Begins and ends are counted apart, so a test can check that each target begun was also
    // ended.
    int targetsBegun = 0;
    int targetsEnded = 0;

    void renderScene(const Rendering::SceneRenderArgs&) override {}
    void resolve(Rendering::IRenderTarget*, bool) override {}
    // What each draw's pass holds at the time of the draw.
    struct Draw {
        // The values are copied out of the pass, since the same pass may hold other defines or
        // another colour by the next draw.
        Rendering::FlatPassId pass;
        std::set<std::string> defines;
        std::optional<glm::vec4> baseColor;
    };
    void render(Resources::RenderObjectProvider*, Rendering::FlatPassId id, const glm::mat4&) override {
        // A draw without a pass has nothing to look up and leaves no record, so `draws` can be
        // shorter than the number of calls.
        if (id.isNone())
            return;
        Draw draw{id, {}, std::nullopt};
        const Rendering::FlatPass& pass = content.getPass(id);
        if (pass.defines)
            for (const PooledString& define : *pass.defines)
                draw.defines.insert(define.str());
        // `baseColor` stays empty when the pass has no parameters, no such entry or a null one.
        // That keeps "not set" apart from a colour of zero.
        if (pass.parameters)
            if (const auto found = pass.parameters->find(PooledString("baseColor"));
                found != pass.parameters->end() && found->second)
                draw.baseColor = found->second->getValue<glm::vec4>();
        draws.push_back(std::move(draw));
    }
    void setFrameStatisticsEnabled(bool) override {}
    bool getFrameStatisticsEnabled() const override { return false; }
    const Rendering::FrameStatistics& getFrameStatistics() const override { return statistics; }
    std::shared_ptr<Graphics::INativeTexture> getCurrentScreenTexture(bool) override { return nullptr; }
    std::int32_t getTextureOrigin() const override { return 1; }
    const Rendering::RenderTargetDescriptor& getCurrentRenderTarget() const override { return target; }
    // The descriptor is kept after `endRenderTarget` too: `getCurrentRenderTarget` goes on
    // returning the last target begun, and nested targets are not restored.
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
    // Unlike `render`, this leaves no entry in `draws`.
    void renderVisual(Rendering::FlatVisualId, Rendering::FlatPassId) override {}
    Rendering::FlatContent& getFlatContent() override { return content; }
    void setInputResolution(const Size<std::uint32_t>&) override {}

    Rendering::FrameStatistics statistics;
    Rendering::RenderTargetDescriptor target;
    Viewport viewport{};
    Rendering::FlatContent content;
    std::vector<Draw> draws;
};

}  // namespace BV::Diorel::Testing
