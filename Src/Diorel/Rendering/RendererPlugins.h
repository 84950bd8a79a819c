#pragma once
// The rendering plug-ins that draw batched render units: face stretch and liquify deform
// what is already on screen, hair and image visuals have their own drawing. A plug-in gets
// a container unit whose `batched` list holds copies of its members. Until a plug-in has
// drawing of its own, it draws every member as an ordinary unit.

#include "Src/Diorel/Rendering/FlatIds.h"

namespace BV::Diorel::Rendering {

class ForwardRenderer;
struct RenderUnit;

class IRendererPlugin {
public:
    virtual ~IRendererPlugin() = default;
    virtual void render(ForwardRenderer* renderer, FlatCameraId camera, RenderUnit* unit);
};

class HairRenderingPlugin : public IRendererPlugin {};

class ImageRenderingPlugin : public IRendererPlugin {};

class FaceStretchRenderingPlugin : public IRendererPlugin {
public:
    void endFrame() {}
};

class LiquifyRenderingPlugin : public IRendererPlugin {
public:
    virtual void endFrame() {}
};

class LegacyLiquifyRenderingPlugin : public LiquifyRenderingPlugin {};

class FaceStretchLiquifyRenderingPlugin : public LiquifyRenderingPlugin {
public:
    explicit FaceStretchLiquifyRenderingPlugin(FaceStretchRenderingPlugin* faceStretch) : faceStretch(faceStretch) {}

protected:
    FaceStretchRenderingPlugin* faceStretch;
};

class LiquifyFaceStretchRenderingPlugin : public FaceStretchLiquifyRenderingPlugin {
public:
    using FaceStretchLiquifyRenderingPlugin::FaceStretchLiquifyRenderingPlugin;
};

}  // namespace BV::Diorel::Rendering
