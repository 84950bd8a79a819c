#pragma once
// Draws a batch of image units. With batching switched on (the experiment
// "VISTREL_IMAGE_COMP_BATCHING" reads "true"), up to 15 image quads at a time are moved into
// world space on the CPU, written into one of a ring of 15 shared meshes and drawn with one
// call and the pass of the batch's first image (the batcher only joins images with identical
// pass lists); otherwise, or for a single image, each image is drawn as an ordinary unit.

#include <array>
#include <cstdint>
#include <memory>

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Primitives {
class Quad;
}
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class FlatContent;

class ImageRenderingPlugin : public IRendererPlugin {
public:
    static constexpr const char* EXPERIMENT = "VISTREL_IMAGE_COMP_BATCHING";
    static constexpr std::size_t BATCH_SIZE = 15;
    static constexpr std::size_t INDICES_PER_QUAD = 6;
    static constexpr std::size_t VERTICES_PER_QUAD = 4;

    // Reads the switch from the engine's experiment provider, once.
    ImageRenderingPlugin();
    explicit ImageRenderingPlugin(bool batching);
    ~ImageRenderingPlugin() override;

    void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit) override;

    bool isBatching() const { return batching_; }
    // The ring mesh the next batch writes.
    std::size_t getRingPosition() const { return ring_; }

private:
    struct Slot {
        std::shared_ptr<Primitives::Quad> quad;
        std::shared_ptr<Resources::MeshRenderObjectProvider> provider;
    };
    // Writes the `count` children into the current ring mesh; false when one of them cannot
    // be batched (no component, another vertex layout or rendering space, not one quad).
    bool fillBatch(FlatContent& content, const RenderUnit* children, std::size_t count);

    bool batching_ = false;
    std::array<Slot, BATCH_SIZE> slots_;
    std::size_t ring_ = 0;
};

}  // namespace BV::Diorel::Rendering
