#pragma once
// The rendering plug-ins that draw batched render units: face stretch and liquify deform
// what is already on screen, hair and image visuals have their own drawing. A plug-in gets
// a container unit whose `batched` list holds copies of its members (hair: the unit
// itself).

#include "Src/Diorel/Graphics/FlatIds.h"

namespace BV::Diorel::Rendering {

class ForwardRenderer;
struct RenderUnit;

class IRendererPlugin {
public:
    virtual ~IRendererPlugin() = default;
    virtual void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit);
};

}  // namespace BV::Diorel::Rendering

// The plug-ins with drawing of their own derive from the interface above.
#include "Src/Diorel/Rendering/Infrastructure/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/Rendering/Infrastructure/HairRenderingPlugin.h"
#include "Src/Diorel/Rendering/Infrastructure/ImageRenderingPlugin.h"
#include "Src/Diorel/Rendering/Infrastructure/LiquifyRenderingPlugin.h"
