#pragma once
// The base of render-object providers: a render object is the back end's GPU form of a mesh,
// which visuals hand to the renderer. Assets hold their meshes through it; the concrete
// providers (Src/Diorel/Rendering/MeshRenderObjectProvider.h and those of the providers'
// package) decide where the mesh comes from.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Core/Replay/Replay.h"

namespace BV::Diorel::Rendering {
class RenderObject;
}
namespace BV::Diorel::Primitives {
class Mesh;
}

namespace BV::Diorel::Resources {

class RenderObjectProvider : public ResourceProvider<Rendering::RenderObject>, public IReplayResource {
public:
    explicit RenderObjectProvider(Scene* scene) : ResourceProvider<Rendering::RenderObject>(scene) {}

    bool isOfType(std::string_view name) const override {
        return name == "RenderObjectProvider" || IResourceProvider::isOfType(name);
    }
    void setVertexBufferDrawUsage(Rendering::DrawUsage usage);
    void setIndexBufferDrawUsage(Rendering::DrawUsage usage);
    Rendering::DrawUsage getVertexBufferDrawUsage() const { return vertexBufferDrawUsage_; }
    Rendering::DrawUsage getIndexBufferDrawUsage() const { return indexBufferDrawUsage_; }
    // Blend-shape name to default weight; a later shape of the same name wins.
    virtual std::map<std::string, float> getDefaultBlendShapeWeights();

    // The render object's bounding box, acquired with loading (a pending upload happens
    // first); none when the acquisition gives no loaded render object.
    virtual std::optional<Aabb> acquireRenderObjectBounds() { return std::nullopt; }

    virtual const std::shared_ptr<Primitives::Mesh>& getOrLoadMesh() = 0;
    virtual bool hasMesh() const = 0;
    // What a warm-up frame draws while this provider has nothing yet (a mesh the tracking
    // makes later): a provider of a small mesh of the layout its own will have. None here.
    virtual RenderObjectProvider* warmUpStandIn() { return nullptr; }
    // Whether the back end's render object is made, and letting go of it while keeping the
    // mesh (the next load makes it again): a warm-up gives back what it made for a visual
    // the lens keeps switched off.
    virtual bool holdsRenderObject() const { return false; }
    virtual void releaseRenderObject() {}
    virtual void invalidateRenderObject() = 0;

    static void bindScript(Scripting::Binder& binder);

protected:
    Rendering::DrawUsage vertexBufferDrawUsage_ = Rendering::DrawUsage::StaticDraw;
    Rendering::DrawUsage indexBufferDrawUsage_ = Rendering::DrawUsage::StaticDraw;
};

}  // namespace BV::Diorel::Resources
