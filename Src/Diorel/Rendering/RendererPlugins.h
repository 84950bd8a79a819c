#pragma once
// The rendering plug-ins that draw batched render units: face stretch and liquify deform
// what is already on screen, hair and image visuals have their own drawing. A plug-in gets
// a container unit whose `batched` list holds copies of its members (hair: the unit
// itself). The plug-ins read the visuals' components, so they live above the renderer: the
// package that draws the scene's visuals plugs in the maker of a full set and the end of a
// frame for that set (`registerRendererPlugins`); every batcher made afterwards takes one set
// of its own. A kind left without a plug-in draws its members one by one (the base class).

#include <array>
#include <cstddef>
#include <memory>

#include "Src/Diorel/Graphics/FlatIds.h"

namespace BV::Diorel::Rendering {

class ForwardRenderer;
struct RenderUnit;

class IRendererPlugin {
public:
    virtual ~IRendererPlugin() = default;
    virtual void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit);
};

// In the order a set is made; it is destroyed in the reverse order (the combined liquify
// plug-ins hold the face-stretch one).
enum class RendererPluginKind : std::size_t {
    FaceStretch,
    Liquify,
    LegacyLiquify,
    FaceStretchLiquify,
    LiquifyFaceStretch,
    Hair,
    Image,
};

constexpr std::size_t RENDERER_PLUGIN_KIND_COUNT = 7;

using RendererPluginSet = std::array<std::unique_ptr<IRendererPlugin>, RENDERER_PLUGIN_KIND_COUNT>;
using RendererPluginsMaker = RendererPluginSet (*)();
// The end of a frame for the plug-ins of a set that keep per-frame state; the package that
// makes them knows which those are and calls each as its own class.
using RendererPluginsFrameEnd = void (*)(const RendererPluginSet& set);

// Static registration only.
void registerRendererPlugins(RendererPluginsMaker make, RendererPluginsFrameEnd endFrame);
// Null until a package plugs them in.
RendererPluginsMaker pluggedRendererPlugins();
RendererPluginsFrameEnd pluggedRendererPluginsFrameEnd();

}  // namespace BV::Diorel::Rendering
