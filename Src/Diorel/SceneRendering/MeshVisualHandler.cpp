/*
 * Takes mesh-type visuals through the frame in steps: refresh model matrices and render object
 * bounds, keep the ids that pass culling, then turn ids into render units. The steps share no
 * members; they communicate through the content's tmp entries and the render objects. Culling
 * reads the model matrix that the update stores, so the update has to come first in a frame. One
 * id indexes the src and tmp arrays alike.
 */
#include "Src/Diorel/SceneRendering/MeshVisualHandler.h"

#include <glm/matrix.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/SkinningBounds.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Rendering {

namespace {
// Folds every status other than Loaded into null, so callers need just one test.
RenderObject* loadedRenderObject(Resources::RenderObjectProvider& provider) {
    auto acquired = provider.acquire(Resources::NoArgs(), true);
    return acquired.status == Resources::LoadStatus::Loaded ? acquired.resource : nullptr;
}

// A handler type not listed here becomes Generic without any warning, so a new type with its own
// unit type needs a case.
RenderUnit::VisualType unitTypeOf(VisualHandlerType type) {
    switch (type) {
        case VisualHandlerType::FaceStretchVisual: return RenderUnit::VisualType::FaceStretch;
        case VisualHandlerType::LiquifyVisual: return RenderUnit::VisualType::Liquify;
        case VisualHandlerType::HairVisual: return RenderUnit::VisualType::Hair;
        case VisualHandlerType::Image: return RenderUnit::VisualType::Image;
        case VisualHandlerType::SpriteVisual:
        case VisualHandlerType::Label: return RenderUnit::VisualType::Sprite;
        default: return RenderUnit::VisualType::Generic;
    }
}
}  // namespace

void MeshVisualHandler::updateVisibilities(FlatContent& content, std::span<const FlatVisualId> visuals) {
    for (FlatVisualId id : visuals) {
        FlatVisualTmp& derived = content.getTmp().visuals.at(id.index());
        const FlatVisualSrc& captured = content.getSrc().visuals.at(id.index());
        if (!derived.renderObjectProvider)
            continue;
        // A replayed frame has no live component: its captured matrices stand.
        if (const auto* visual = dynamic_cast<const Components::BaseMeshVisual*>(captured.visual)) {
            const auto& renderMesh = visual->getRenderMesh();
            // The matrices come from the live component but the bounds go to the captured
            // provider's object, so both must refer to the same render mesh.
            mAssert(!renderMesh || renderMesh->getProvider().get() == captured.renderObjectProvider, "");
            // The screen-transform layout moves the internal transform; the capture owns the
            // component for the frame.
            auto* live = const_cast<Components::BaseMeshVisual*>(visual);
            // Has to run before the internal matrix is read below, or the model matrix would miss
            // this frame's layout.
            live->processInternalTransform();
            const glm::mat4 world = live->getTransform() ? live->getTransform()->getMatrix() : glm::mat4(1.0f);
            const Transform* internal = live->getInternalTransform();
            // The internal transform applies first, then the world one. With an internal scale of
            // 2 and a world shift of 10, x = 1 lands at 12; the reverse order would give 22. A
            // missing transform counts as identity.
            derived.modelMatrix = world * (internal ? internal->getMatrix() : glm::mat4(1.0f));
        }
        RenderObject* object = loadedRenderObject(*derived.renderObjectProvider);
        // The model matrix is already stored by now; only the bounds wait for the load.
        if (!object)
            continue;
        if ((captured.flags & FlatVisualSrc::Skinned) && captured.mesh)
            object->updateSkinAabb(*captured.mesh, glm::inverse(captured.worldMatrix), captured.boneMatrices);
        else
            object->clearSkinAabb();
        glm::vec3 minReach(0.0f), maxReach(0.0f);
        // Without a mesh there is nothing to bound the shapes by: no padding.
        if ((captured.flags & FlatVisualSrc::BlendShapesEnabled) && captured.mesh)
            getBlendShapeAabbPadding(*captured.mesh, captured.blendShapes, minReach, maxReach);
        // Set even when both reaches are zero, so that padding from an earlier update doesn't
        // outlive its blend shapes.
        object->setBlendShapePadding(minReach, maxReach);
        if ((captured.flags & FlatVisualSrc::VertexCacheActive) && captured.vertexCache)
            object->updateVertexCacheAabb(captured.mesh, captured.vertexCache->getCurrentTime(),
                                          captured.vertexCache->getWeight());
    }
}

// Writes the surviving ids in input order and returns one past the last: five visuals with two
// culled give out + 3. Nothing checks the capacity, so out needs room for visuals.size() ids.
FlatVisualId* MeshVisualHandler::checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                                   const Frustum& frustum, const glm::vec3&, FlatVisualId* out) {
    for (FlatVisualId id : visuals) {
        const FlatVisualTmp& derived = content.getTmp().visuals.at(id.index());
        const FlatVisualSrc& captured = content.getSrc().visuals.at(id.index());
        if (!derived.renderObjectProvider)
            continue;
        // A warm-up frame draws the stand-in of a mesh that is not there yet, wherever it is.
        if (content.getSrc().warmUp && !loadedRenderObject(*derived.renderObjectProvider)) {
            if (derived.renderObjectProvider->warmUpStandIn())
                *out++ = id;
            // Skips the frustum test, which needs a loaded object, and keeps the id from being
            // written twice.
            continue;
        }
        // Without this flag a visual passes even if its render object isn't loaded.
        if (captured.flags & FlatVisualSrc::FrustumCull) {
            const RenderObject* object = loadedRenderObject(*derived.renderObjectProvider);
            if (!object)
                continue;
            Aabb box = object->getCullAabb();
            // The box is a local copy, so the pad doesn't build up in the render object. It is
            // added before the model matrix applies: a pad of 0.5 under a scale of 2 reaches 1
            // unit in the world.
            box.halfSize += glm::vec3(captured.frustumCullPad);
            if (!frustum.isTransformedAABBInside(box, derived.modelMatrix))
                continue;
        }
        *out++ = id;
    }
    return out;
}

void MeshVisualHandler::addUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                 RenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        builder.addRenderUnitsForMaterials(content, id, unitTypeOf(visual.handlerType), true, visual.passIds);
        // Only ever raised here, so one such visual is enough for the whole list.
        if (visual.flags & FlatVisualSrc::NeedsAntialiasing)
            builder.requiresAntialiasing = true;
    }
}

void MeshVisualHandler::addVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                              VisualizationRenderUnitListBuilder& builder) {
    // The qualifier selects the namespace function; the bare name would find this method and
    // recurse.
    Rendering::addVisualizationUnits(content, visuals, builder);
}

}  // namespace BV::Diorel::Rendering
