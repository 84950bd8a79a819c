#pragma once
// The batcher's plug-ins with their own classes: the full set this package plugs into every
// batcher, and the plug-ins that tests and benchmarks look into or swap. The look-ups give
// null where another set (or none) was plugged.

#include <memory>

#include "Src/Diorel/Rendering/RendererPlugins.h"

namespace BV::Diorel::Rendering {

class FaceStretchRenderingPlugin;
class HairRenderingPlugin;
class ImageRenderingPlugin;
class RenderUnitsBatcher;

RendererPluginSet makeSceneRendererPlugins();
// The end of a frame for the liquify plug-ins, then the face-stretch one; the hair and image
// plug-ins keep no frame state. A kind holding a plug-in of another class is left alone.
void endSceneRendererPluginsFrame(const RendererPluginSet& set);

FaceStretchRenderingPlugin* faceStretchPlugin(const RenderUnitsBatcher& batcher);
HairRenderingPlugin* hairPlugin(const RenderUnitsBatcher& batcher);
ImageRenderingPlugin* imagePlugin(const RenderUnitsBatcher& batcher);
// An image plug-in made with other settings (it reads its batching switch once); gives
// back the one it replaces (null where it was no image plug-in).
std::unique_ptr<ImageRenderingPlugin> setImagePlugin(RenderUnitsBatcher& batcher,
                                                     std::unique_ptr<ImageRenderingPlugin> plugin);

}  // namespace BV::Diorel::Rendering
