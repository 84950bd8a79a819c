/*
 * Builds the set of scene plug-ins, ends their frame and finds or swaps single ones inside a
 * batcher. A plug-in's kind, cast to an index, is its place in the set. The set owns the plug-ins,
 * while the look-ups hand out plain pointers that own nothing. Since a slot is typed only by the
 * common interface, its class is checked at run time before use.
 */
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"

#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/HairRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/LiquifyRenderingPlugin.h"

namespace BV::Diorel::Rendering {

namespace {
// The cast yields null both for an empty slot and for a plug-in of another class, so callers need
// one null test.
template <typename Plugin>
Plugin* pluginOf(const RenderUnitsBatcher& batcher, RendererPluginKind kind) {
    return dynamic_cast<Plugin*>(batcher.getPlugin(kind));
}
}  // namespace

RendererPluginSet makeSceneRendererPlugins() {
    using Kind = RendererPluginKind;
    RendererPluginSet set;
    const auto at = [&](Kind kind) -> std::unique_ptr<IRendererPlugin>& { return set[static_cast<std::size_t>(kind)]; };
    auto faceStretch = std::make_unique<FaceStretchRenderingPlugin>();
    // Both combined plug-ins get the address of the one face-stretch plug-in, so they share its
    // state. The address must be taken before the move below empties `faceStretch`; the object
    // itself stays where it is.
    at(Kind::FaceStretchLiquify) = std::make_unique<FaceStretchLiquifyRenderingPlugin>(faceStretch.get());
    at(Kind::LiquifyFaceStretch) = std::make_unique<LiquifyFaceStretchRenderingPlugin>(faceStretch.get());
    at(Kind::FaceStretch) = std::move(faceStretch);
    at(Kind::Liquify) = std::make_unique<LiquifyRenderingPlugin>();
    at(Kind::LegacyLiquify) = std::make_unique<LegacyLiquifyRenderingPlugin>();
    at(Kind::Hair) = std::make_unique<HairRenderingPlugin>();
    at(Kind::Image) = std::make_unique<ImageRenderingPlugin>();
    return set;
}

void endSceneRendererPluginsFrame(const RendererPluginSet& set) {
    using Kind = RendererPluginKind;
    const auto plugin = [&](Kind kind) { return set[static_cast<std::size_t>(kind)].get(); };
    // The face-stretch plug-in last: the combined ones read its frame.
    for (Kind kind : {Kind::Liquify, Kind::FaceStretchLiquify, Kind::LiquifyFaceStretch, Kind::LegacyLiquify})
        if (auto* liquify = dynamic_cast<LiquifyRenderingPlugin*>(plugin(kind)))
            liquify->endFrame();
    // An empty slot casts to null and is skipped too.
    if (auto* faceStretch = dynamic_cast<FaceStretchRenderingPlugin*>(plugin(Kind::FaceStretch)))
        faceStretch->endFrame();
}

FaceStretchRenderingPlugin* faceStretchPlugin(const RenderUnitsBatcher& batcher) {
    return pluginOf<FaceStretchRenderingPlugin>(batcher, RendererPluginKind::FaceStretch);
}

HairRenderingPlugin* hairPlugin(const RenderUnitsBatcher& batcher) {
    return pluginOf<HairRenderingPlugin>(batcher, RendererPluginKind::Hair);
}

ImageRenderingPlugin* imagePlugin(const RenderUnitsBatcher& batcher) {
    return pluginOf<ImageRenderingPlugin>(batcher, RendererPluginKind::Image);
}

std::unique_ptr<ImageRenderingPlugin> setImagePlugin(RenderUnitsBatcher& batcher,
                                                     std::unique_ptr<ImageRenderingPlugin> plugin) {
    std::unique_ptr<IRendererPlugin> replaced = batcher.setPlugin(RendererPluginKind::Image, std::move(plugin));
    auto* image = dynamic_cast<ImageRenderingPlugin*>(replaced.get());
    if (!image)
        return nullptr;
    // Ownership is given up only after the cast succeeded: a plug-in of another class stays in
    // `replaced` and is destroyed on the early return.
    replaced.release();
    return std::unique_ptr<ImageRenderingPlugin>(image);
}

}  // namespace BV::Diorel::Rendering
