/*
 * Picks the textures of a material, keeps the full-screen quad and adds render units for the
 * visual handlers. Handlers and helpers meet in FlatContent: its source part names the passes and
 * handler types, its temporary part holds the frame's render object and matrix. The quad belongs
 * to a per-scene table and is lent to visuals as a raw pointer, so the table must outlive the
 * draws that use it. The unit helpers end in a visualisation builder or a plain one.
 */
#include "Src/Diorel/SceneRendering/Visuals/AllShared.h"

#include <cstring>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Infrastructure/MipPassCache.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Rendering/RenderUnit.h"

namespace BV::Diorel::Rendering {

// An index at or past the end means no main texture, so callers must compare the result with the
// size: an empty list gives 0, which equals its size.
std::size_t findMainTextureParameter(std::span<const FlatTexParam> textures, bool logWhenMissing) {
    if (textures.empty())
        return 0;
    static const PooledString MAIN_TEXTURE("mainTexture");
    static const PooledString BASE_TEX("baseTex");
    // The size of the list stands for "not found". The loop doesn't stop at a match, so a later
    // duplicate of a name replaces an earlier one.
    std::size_t main = textures.size(), base = textures.size();
    for (std::size_t i = 0; i < textures.size(); ++i) {
        if (textures[i].name == MAIN_TEXTURE)
            main = i;
        else if (textures[i].name == BASE_TEX)
            base = i;
    }
    if (main != textures.size())
        return main;
    if (base != textures.size())
        return base;
    if (logWhenMissing) {
        BV_LOG_DEBUG(
            "No baseTex uniform found! Certain components, like Image component, need to know which texture is the "
            "main texture. Please rename the main texture parameter of your material to 'baseTex'!\n");
        return textures.size();
    }
    // Names compare by their text, not by their place in the list: "noise", "albedo" gives index
    // 1. Of equal names the first stays, since the test is strict.
    std::size_t smallest = 0;
    for (std::size_t i = 1; i < textures.size(); ++i) {
        if (textures[i].name.view() < textures[smallest].name.view())
            smallest = i;
    }
    return smallest;
}

void setFrameRenderObjectProvider(FlatContent& content, FlatVisualId visual,
                                  Resources::RenderObjectProvider* provider) {
    content.getSrc().visuals.at(visual.index()).renderObjectProvider = provider;
    // The frame's list can be shorter than the source list; a visual without an entry there gets
    // the pointer in the source only.
    if (visual.index() < content.getTmp().visuals.size())
        content.getTmp().visuals[visual.index()].renderObjectProvider = provider;
}

void updateFrameModelMatrix(FlatContent& content, FlatVisualId visual, const Components::BaseMeshVisual& component) {
    FlatVisualTmp& frame = content.getTmp().visuals.at(visual.index());
    // Without a render object the matrix stays as it was, so a handler that sets one must do so
    // before it calls this.
    if (!frame.renderObjectProvider)
        return;
    const glm::mat4 world = component.getTransform() ? component.getTransform()->getMatrix() : glm::mat4(1.0f);
    const Transform* internal = component.getInternalTransform();
    // The internal transform applies first, then the world matrix: an internal shift of 1 along x
    // under a world scale of 2 puts the origin at x = 2.
    frame.modelMatrix = world * (internal ? internal->getMatrix() : glm::mat4(1.0f));
}

ScreenQuadTable::ScreenQuadTable() = default;

ScreenQuadTable::ScreenQuadTable(Scene* scene) {
    // Counter-clockwise: the renderer's front faces.
    constexpr float VERTICES[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    auto mesh = std::make_shared<Primitives::Mesh>();
    // Each row of the array is three floats of position, then two of texture coordinates, so the
    // attributes must be added in this order to match the copied bytes. The fan draws rows 0, 1, 2
    // and then 0, 2, 3.
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.calculateVertexSize();
    mesh->topology = Primitives::Topology::TriangleFan;
    mesh->vertices.resize(sizeof VERTICES);
    std::memcpy(mesh->vertices.data(), VERTICES, sizeof VERTICES);
    mesh->updateAABBox();
    quad = std::make_shared<Resources::MeshRenderObjectProvider>(scene, std::move(mesh));
}

ScreenQuadTable::~ScreenQuadTable() = default;

void* createScreenQuadTable(Scene* scene) { return new ScreenQuadTable(scene); }

// A void pointer carries no base class adjustment, so the table must have been stored as a
// ScreenQuadTable pointer; the virtual destructor then destroys derived tables in full.
void destroyScreenQuadTable(void* table) { delete static_cast<ScreenQuadTable*>(table); }

void drawOnScreenQuad(FlatContent& content, std::span<const FlatVisualId> visuals) {
    FlatSceneRes* resources = content.getResources();
    if (!resources)
        return;
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& visual = content.getSrc().visuals.at(id.index());
        if (auto* table = static_cast<ScreenQuadTable*>(resources->visualTables.get(visual.handlerType)))
            setFrameRenderObjectProvider(content, id, table->quad.get());
    }
}

std::pair<Resources::TextureProvider*, Resources::TextureProvider*> findMainAndSecondaryTextures(
    const FlatContent& content, std::span<const FlatPassId> passes) {
    const FlatPassId* first = nullptr;
    for (const FlatPassId& id : passes)
        if (!id.isNone()) {
            first = &id;
            break;
        }
    if (!first)
        return {nullptr, nullptr};
    const std::vector<FlatTexParam>& textures = content.getPass(*first).textures;
    const bool newer = content.getSrc().constants.exporterCoreVersion > 113;
    Resources::TextureProvider* main = nullptr;
    if (!textures.empty()) {
        // Above version 113 a list without either name yields no main texture: a lone "tex" with a
        // provider then becomes the secondary one, while up to 113 it is the main one and nothing
        // is secondary.
        const std::size_t index = findMainTextureParameter(textures, newer);
        if (index < textures.size())
            main = textures[index].provider;
    }
    const FlatTexParam* secondary = nullptr;
    std::size_t candidates = 0;
    for (const FlatTexParam& texture : textures) {
        if (!texture.provider || texture.provider == main)
            continue;
        ++candidates;
        // Byte order, a prefix before its longer names.
        if (!secondary || texture.name.view() < secondary->name.view())
            secondary = &texture;
    }
    if (candidates > 1 && newer) {
        BV_LOG_WARNING("Can't choose secondary texture, multiple textures available\n");
        return {main, nullptr};
    }
    return {main, secondary ? secondary->provider : nullptr};
}

void detachPassState(FlatPass& frameCopy, Primitives::PassParameterMap& parameters,
                     Primitives::PassDefineSet& defines) {
    // Equal addresses mean that the copy is detached already; going on would clear the very map it
    // reads from and lose the changes made to it.
    if (frameCopy.parameters != &parameters) {
        parameters.clear();
        // Copying the map alone would share the Parameter objects with the material, so each one
        // is cloned; null entries stay null.
        if (frameCopy.parameters)
            for (const auto& [name, parameter] : *frameCopy.parameters)
                parameters.emplace(name, parameter ? std::make_shared<Primitives::Parameter>(*parameter) : parameter);
        frameCopy.parameters = &parameters;
    }
    if (frameCopy.defines != &defines) {
        // A pass without defines gets an empty set, so its pointer is not null after this call.
        defines = frameCopy.defines ? *frameCopy.defines : Primitives::PassDefineSet{};
        frameCopy.defines = &defines;
    }
}

void addVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                           VisualizationRenderUnitListBuilder& builder) {
    for (FlatVisualId id : visuals)
        builder.acceptMeshVisual(content, id, RenderUnit::VisualType::Generic);
}

void addPostVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                               VisualizationRenderUnitListBuilder& builder) {
    const std::uint8_t excluded = content.getSrc().visualizationMode.screenMode;
    if (excluded == 2 || excluded == 3)
        return;
    addVisualizationUnits(content, visuals, builder);
}

void addSpriteVisualizationUnits(FlatContent& content, std::span<const FlatVisualId> visuals,
                                 VisualizationRenderUnitListBuilder& builder) {
    const std::uint8_t excluded = content.getSrc().visualizationMode.screenMode;
    if (excluded == 1 || excluded == 3)
        return;
    addVisualizationUnits(content, visuals, builder);
}

void addVisualRenderUnits(RenderUnitListBuilder& builder, FlatContent& content, FlatVisualId visual,
                          RenderUnit::VisualType type) {
    // The visualisation builder decides for itself which units to add, so the plain path below
    // must not run as well.
    if (auto* visualization = dynamic_cast<VisualizationRenderUnitListBuilder*>(&builder)) {
        visualization->acceptMeshVisual(content, visual, type);
        return;
    }
    addMeshVisualUnits(builder, content, visual, type, Infrastructure::SharedResources::currentOrNull());
}

}  // namespace BV::Diorel::Rendering
