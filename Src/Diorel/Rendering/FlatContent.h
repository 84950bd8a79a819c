#pragma once
// The renderer's hold on one frame: the flat scene copy (moved in at the start
// of the frame and back at its end), the tables derived from it and the
// scene's flat resources. It also serves frames drawn without a scene.

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"

#include <utility>

namespace BV::Diorel::Rendering {

struct FlatSceneReplay;

class FlatContent {
public:
    void beginWithScene(FlatSceneSrc& source, FlatSceneRes* resources, FlatSceneReplay* replay);
    void endWithScene(FlatSceneSrc* destination, FlatSceneReplay* replay);
    void beginWithoutScene();
    void endWithoutScene();

    // The material's first flat pass this frame, flattened on first use; none for
    // a material without passes.
    FlatPassId findOrAddMaterialPasses(Primitives::Material& material);
    // The pass an id refers to, through the frame's pass table.
    const FlatPass& getPass(FlatPassId id) const;
    // The frame's own copy of a pass, made on first request; writes through it
    // never reach the captured passes.
    FlatPass& getWritablePass(FlatPassId id);
    std::pair<std::uint32_t, std::uint32_t> getTargetResolution(FlatCameraId camera) const;

    bool isInScene() const { return inScene; }
    const FlatSceneSrc& getSrc() const { return src; }
    FlatSceneSrc& getSrc() { return src; }
    const FlatSceneTmp& getTmp() const { return tmp; }
    FlatSceneTmp& getTmp() { return tmp; }
    FlatSceneRes* getResources() const { return resources; }

private:
    bool inScene = false;
    std::uint32_t withoutSceneDepth = 0;
    FlatSceneSrc src;
    FlatSceneTmp tmp;
    FlatSceneRes* resources = nullptr;
};

}  // namespace BV::Diorel::Rendering
