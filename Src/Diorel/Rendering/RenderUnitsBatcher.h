#pragma once
// Groups the sorted units of one camera, in place, for the rendering plug-ins: face-stretch
// and liquify visuals of one render order (or all face-stretch visuals, by the scene's
// strategy), liquify and face-stretch groups that follow each other, and image visuals of
// one order, layer and material list. A group is a container unit holding copies of its
// members; the members are marked merged and skipped when drawing.

#include <memory>
#include <utility>
#include <vector>

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Rendering {

class FlatContent;
struct RenderUnit;

class RenderUnitsBatcher {
public:
    RenderUnitsBatcher();
    ~RenderUnitsBatcher();
    RenderUnitsBatcher(const RenderUnitsBatcher&) = delete;
    RenderUnitsBatcher& operator=(const RenderUnitsBatcher&) = delete;

    // `units` are one camera's units in drawing order; the list itself is never reordered.
    void process(const FlatContent& content, std::vector<RenderUnit*>& units);
    // The end of a frame for the plug-ins that keep per-frame state.
    void endFrame();

    FaceStretchRenderingPlugin* getFaceStretchPlugin() const { return faceStretch_.get(); }
    LiquifyRenderingPlugin* getLiquifyPlugin() const { return liquify_.get(); }
    LegacyLiquifyRenderingPlugin* getLegacyLiquifyPlugin() const { return legacyLiquify_.get(); }
    FaceStretchLiquifyRenderingPlugin* getFaceStretchLiquifyPlugin() const { return faceStretchLiquify_.get(); }
    LiquifyFaceStretchRenderingPlugin* getLiquifyFaceStretchPlugin() const { return liquifyFaceStretch_.get(); }
    HairRenderingPlugin* getHairPlugin() const { return hair_.get(); }
    ImageRenderingPlugin* getImagePlugin() const { return image_.get(); }
    // A plug-in made with other settings (the image plug-in reads its switch once); gives
    // back the one it replaces.
    std::unique_ptr<ImageRenderingPlugin> setImagePlugin(std::unique_ptr<ImageRenderingPlugin> plugin) {
        std::swap(image_, plugin);
        return plugin;
    }

private:
    void processFaceStretch(const FlatContent& content, std::vector<RenderUnit*>& units);
    void processLiquify(const FlatContent& content, std::vector<RenderUnit*>& units);
    void autobatchFaceStretchLiquify(bool enabled, std::vector<RenderUnit*>& units);
    void processPlugins(const FlatContent& content, std::vector<RenderUnit*>& units);

    std::vector<RenderUnit*> scratch_;
    std::unique_ptr<FaceStretchRenderingPlugin> faceStretch_;
    std::unique_ptr<LiquifyRenderingPlugin> liquify_;
    std::unique_ptr<LegacyLiquifyRenderingPlugin> legacyLiquify_;
    std::unique_ptr<FaceStretchLiquifyRenderingPlugin> faceStretchLiquify_;
    std::unique_ptr<LiquifyFaceStretchRenderingPlugin> liquifyFaceStretch_;
    std::unique_ptr<HairRenderingPlugin> hair_;
    std::unique_ptr<ImageRenderingPlugin> image_;
};

}  // namespace BV::Diorel::Rendering
