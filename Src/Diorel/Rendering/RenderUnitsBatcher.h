#pragma once
// Groups the sorted units of one camera, in place, for the rendering plug-ins: face-stretch
// and liquify visuals of one render order (or all face-stretch visuals, by the scene's
// strategy), liquify and face-stretch groups that follow each other, and image visuals of
// one order, layer and material list. A group is a container unit holding copies of its
// members; the members are marked merged and skipped when drawing.

#include <memory>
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
    // The end of a frame for the plug-ins that keep per-frame state (the plugged frame end).
    void endFrame();

    // The plug-in drawing the containers of that kind: the plugged one, or the base class
    // that draws members one by one.
    IRendererPlugin* getPlugin(RendererPluginKind kind) const;
    // A plug-in made with other settings (the image plug-in reads its switch once); gives
    // back the one it replaces (null where the base class drew).
    std::unique_ptr<IRendererPlugin> setPlugin(RendererPluginKind kind, std::unique_ptr<IRendererPlugin> plugin);

private:
    void processFaceStretch(const FlatContent& content, std::vector<RenderUnit*>& units);
    void processLiquify(const FlatContent& content, std::vector<RenderUnit*>& units);
    void autobatchFaceStretchLiquify(bool enabled, std::vector<RenderUnit*>& units);
    void processPlugins(const FlatContent& content, std::vector<RenderUnit*>& units);

    std::vector<RenderUnit*> scratch_;
    RendererPluginSet plugins_;
    RendererPluginsFrameEnd frameEnd_ = nullptr;
    mutable IRendererPlugin unplugged_;
};

}  // namespace BV::Diorel::Rendering
