#pragma once
// Hair: the simulated strands of each strand group are packed into a float texture, the
// strand data map (one row per strand, one texel per point: position and a neighbour
// index), which the hair shader samples while the visual's strip template is drawn
// instanced, once per strand plus its interpolated strands. Without a simulation the
// visual's static ribbon mesh is drawn with its fallback material.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Components {
class HairVisual;
}
namespace BV::Diorel::Infrastructure {
class StrandDataMapPool;
}

namespace BV::Diorel::Rendering {

class FlatContent;
class IRenderer;
struct FlatPass;

class HairRenderingPlugin : public IRendererPlugin {
public:
    // The shader's instance id over its strand count stays a valid GL count, also when a
    // stereo target doubles it.
    static constexpr std::uint32_t MAX_INSTANCES = 0x3FFFFFFF;

    HairRenderingPlugin();
    ~HairRenderingPlugin() override;

    void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) override;
    void renderPrimaryPass(IRenderer* renderer, FlatVisualId visual);
    void renderFallbackPass(IRenderer* renderer, FlatVisualId visual);

    // (single + multi + 1) × strands, in 64 bits, capped at MAX_INSTANCES.
    static std::uint32_t instanceCount(std::uint32_t single, std::uint32_t multi, std::uint32_t strands);

    const std::shared_ptr<Infrastructure::StrandDataMapPool>& getPool() const { return pool; }

private:
    // The frame's copy of pass `id`, with parameters and defines of its own.
    FlatPass& writablePass(FlatContent& content, FlatPassId id);
    void setCommonParameters(FlatPass& pass, const Components::HairVisual& visual) const;

    // Per pass id, what the frame's copy holds instead of the material pass's own state.
    struct PassStates;
    std::shared_ptr<Infrastructure::StrandDataMapPool> pool;
    std::unique_ptr<PassStates> passStates;
    bool warnedTextureLimit = false;
};

}  // namespace BV::Diorel::Rendering
