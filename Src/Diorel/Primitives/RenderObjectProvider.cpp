/*
 * Holds what render-object providers share: the draw usage of their buffers, the default
 * blend-shape weights and the script binding. Derived classes supply the mesh and the invalidation
 * that these methods call.
 */
#include "Src/Diorel/Primitives/RenderObjectProvider.h"

#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Resources {

void RenderObjectProvider::setVertexBufferDrawUsage(Rendering::DrawUsage usage) {
    // An unchanged usage returns early, so repeated calls do not invalidate the render object.
    if (usage == vertexBufferDrawUsage_)
        return;
    vertexBufferDrawUsage_ = usage;
    invalidateRenderObject();
}

void RenderObjectProvider::setIndexBufferDrawUsage(Rendering::DrawUsage usage) {
    if (usage == indexBufferDrawUsage_)
        return;
    indexBufferDrawUsage_ = usage;
    invalidateRenderObject();
}

std::map<std::string, float> RenderObjectProvider::getDefaultBlendShapeWeights() {
    std::map<std::string, float> weights;
    // This may load the mesh; without one the map stays empty.
    if (const auto& mesh = getOrLoadMesh())
        for (const auto& shape : mesh->blendShapes)
            weights[shape.name] = shape.defaultWeight;
    return weights;
}

void RenderObjectProvider::bindScript(Scripting::Binder& binder) {
    // The class is bound without members of its own, as a type beneath IResourceProvider.
    binder.beginClass<RenderObjectProvider, IResourceProvider>("RenderObjectProvider",
                                                               Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
