/*
 * Draws the image units of a batch either one at a time or merged, up to BATCH_SIZE quads per draw
 * call. For a merged draw, fillBatch transforms the quads into the current ring mesh, the provider
 * takes over the changed mesh, and the first image's pass draws it with an identity matrix. The
 * constructor prepares the index lists once, so a batch rewrites vertices and sets an element
 * count. A chunk that fillBatch refuses falls back to single draws, and debug shapes come after
 * all the images.
 */
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"

#include <glm/glm.hpp>

#include <cstring>
#include <vector>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Experiment.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Primitives/Quad.h"
#include "Src/Diorel/Primitives/RenderingSpace.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering {

namespace {
using Primitives::PredefinedAttribute;

constexpr Experiment::Parameter BATCHING_PARAMETER{"enable", ""};

// A missing context or provider, or a value other than exactly "true", leaves batching off.
bool readBatchingSwitch() {
    const auto* context = BrevantCoreContext::getContext(false);
    const auto* provider = context ? context->getExperimentProvider() : nullptr;
    return provider &&
           Experiment::getStringOrDefault(provider, ImageRenderingPlugin::EXPERIMENT, BATCHING_PARAMETER) == "true";
}

// Where position, normal, both texture coordinates and tangent sit in a vertex; empty when
// the layout lacks one of them as floats of the batched size.
struct Offsets {
    std::uint32_t position = 0, normal = 0, uv0 = 0, uv1 = 0, tangent = 0;
    // Must be checked before the offsets are used: offsetsOf stops at the first unsuitable
    // attribute and leaves the later ones at 0.
    bool valid = false;
};

Offsets offsetsOf(const Primitives::VertexLayout& layout) {
    // Accepts plain floats of the exact byte size: 12 bytes for three components, 8 for two, 16
    // for four. fillBatch copies with fixed vector types, so another size would read or write into
    // the neighbouring attribute.
    const auto take = [&](PredefinedAttribute kind, std::uint32_t bytes, std::uint32_t& offset) {
        const Primitives::Attribute* attribute = layout.getAttribute(kind);
        if (!attribute || attribute->type != Primitives::AttributeType::Float || attribute->normalized ||
            attribute->calculateDataSize() != bytes)
            return false;
        offset = attribute->offset;
        return true;
    };
    Offsets o;
    o.valid = take(PredefinedAttribute::Position, 12, o.position) && take(PredefinedAttribute::Normal, 12, o.normal) &&
              take(PredefinedAttribute::Texture0, 8, o.uv0) && take(PredefinedAttribute::Texture1, 8, o.uv1) &&
              take(PredefinedAttribute::Tangent, 16, o.tangent);
    return o;
}

// Copies through memcpy because a byte buffer promises no alignment or type for T; T has to be
// trivially copyable.
template <typename T>
T load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
void store(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof(T));
}

// The dynamic_cast also gives null for a null component or a visual that is not an image, and
// fillBatch then refuses the chunk.
const Components::Image* imageOf(const FlatContent& content, FlatVisualId id) {
    const auto& visuals = content.getSrc().visuals;
    if (id.isNone() || id.index() >= visuals.size())
        return nullptr;
    return dynamic_cast<const Components::Image*>(visuals[id.index()].visual);
}

void drawDebugRenders(ForwardRenderer& renderer, const std::vector<RenderUnit>& children) {
    FlatContent& content = renderer.getFlatContent();
    for (const RenderUnit& child : children) {
        if (child.visualId.isNone() || child.visualId.index() >= content.getSrc().visuals.size())
            continue;
        const FlatVisualSrc& visual = content.getSrc().visuals[child.visualId.index()];
        if (visual.debugRender)
            renderer.drawAndClearDebugRender(*visual.debugRender, visual.worldMatrix);
    }
}

void drawOneByOne(ForwardRenderer& renderer, RenderUnit* children, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        renderer.updateVisualRenderState(children[i]);
        renderer.renderUnit(children[i]);
    }
}
}  // namespace

ImageRenderingPlugin::ImageRenderingPlugin() : ImageRenderingPlugin(readBatchingSwitch()) {}

ImageRenderingPlugin::ImageRenderingPlugin(bool batching) : batching_(batching) {
    std::vector<std::uint16_t> indices(BATCH_SIZE * INDICES_PER_QUAD);
    for (std::size_t k = 0; k < BATCH_SIZE; ++k) {
        // Quad k owns vertices 4k to 4k + 3, so quad 1 gets indices 4, 5, 6, 6, 5, 7. The highest
        // index, 59, fits well into 16 bits.
        const auto v = static_cast<std::uint16_t>(k * VERTICES_PER_QUAD);
        const std::uint16_t quad[INDICES_PER_QUAD] = {v,
                                                      static_cast<std::uint16_t>(v + 1),
                                                      static_cast<std::uint16_t>(v + 2),
                                                      static_cast<std::uint16_t>(v + 2),
                                                      static_cast<std::uint16_t>(v + 1),
                                                      static_cast<std::uint16_t>(v + 3)};
        std::memcpy(&indices[k * INDICES_PER_QUAD], quad, sizeof(quad));
    }
    for (Slot& slot : slots_) {
        slot.quad = std::make_shared<Primitives::Quad>();
        if (slot.quad->getConfig().baseSize != glm::vec2(2.0f))
            slot.quad->setBaseSize(glm::vec2(2.0f));
        // The quad's update runs before its indices, topology and vertex storage are replaced with
        // those of a batch.
        slot.quad->update(false);
        slot.provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, slot.quad);
        slot.provider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
        Primitives::Mesh& mesh = *slot.quad;
        // A one-cell quad is a strip; the batch is a list, or its quads would be joined.
        mesh.indexType = Primitives::IndexType::UInt16;
        mesh.topology = Primitives::Topology::Triangles;
        mesh.indices.resize(indices.size() * sizeof(std::uint16_t));
        std::memcpy(mesh.indices.data(), indices.data(), mesh.indices.size());
        // Room for 60 vertices. fillBatch writes without a bounds check and relies on a count of
        // at most BATCH_SIZE.
        mesh.resizeVertices(VERTICES_PER_QUAD * BATCH_SIZE);
        slot.provider->updateCurrentMesh();
    }
}

ImageRenderingPlugin::~ImageRenderingPlugin() = default;

// Needs at least one child, since the first is read for its pass. On false the mesh may already
// hold some of the quads; render then neither uploads it nor advances the ring, and the next fill
// overwrites them.
bool ImageRenderingPlugin::fillBatch(FlatContent& content, const RenderUnit* children, std::size_t count) {
    Primitives::Mesh& target = *slots_[ring_].quad;
    const Offsets to = offsetsOf(target.layout);
    const std::uint32_t targetSize = target.layout.getVertexSize();
    if (!to.valid)
        return false;
    if (children[0].passId.isNone())
        return false;
    for (std::size_t k = 0; k < count; ++k) {
        const Components::Image* image = imageOf(content, children[k].visualId);
        const Primitives::Quad* quad = image ? image->getQuad().get() : nullptr;
        // The batch is drawn as object-space geometry already in world space.
        if (!quad || content.getSrc().visuals[children[k].visualId.index()].renderingSpace !=
                         static_cast<std::uint8_t>(Primitives::RenderingSpace::ObjectSpace))
            return false;
        const Offsets from = offsetsOf(quad->layout);
        const std::uint32_t size = quad->layout.getVertexSize();
        // Exactly four vertices, or the fixed index pattern would not describe the quad.
        if (!from.valid || size == 0 || quad->vertices.size() != VERTICES_PER_QUAD * size)
            return false;
        const glm::mat4& model = content.getTmp().visuals.at(children[k].visualId.index()).modelMatrix;
        // The inverse transpose keeps normals perpendicular to their surface under uneven scaling:
        // a model stretched by 2 in x halves the x of a normal.
        const glm::mat4 normalMatrix = glm::transpose(glm::inverse(model));
        for (std::size_t v = 0; v < VERTICES_PER_QUAD; ++v) {
            const std::uint8_t* in = quad->vertices.data() + v * size;
            // Child 2, vertex 3 lands at vertex 11 of the batch. Source and target strides are
            // kept apart because the two layouts may differ in size.
            std::uint8_t* out = target.vertices.data() + (k * VERTICES_PER_QUAD + v) * targetSize;
            store(out + to.position, glm::vec3(model * glm::vec4(load<glm::vec3>(in + from.position), 1.0f)));
            store(out + to.normal, glm::mat3(normalMatrix) * load<glm::vec3>(in + from.normal));
            store(out + to.uv0, load<glm::vec2>(in + from.uv0));
            store(out + to.uv1, load<glm::vec2>(in + from.uv1));
            store(out + to.tangent, normalMatrix * load<glm::vec4>(in + from.tangent));
        }
    }
    return true;
}

void ImageRenderingPlugin::render(ForwardRenderer* renderer, FlatCameraId, RenderUnit* unit) {
    if (!renderer || !unit)
        return;
    std::vector<RenderUnit>& children = unit->batched;
    if (!batching_ || children.size() <= 1) {
        drawOneByOne(*renderer, children.data(), children.size());
        drawDebugRenders(*renderer, children);
        return;
    }
    FlatContent& content = renderer->getFlatContent();
    for (std::size_t first = 0; first < children.size(); first += BATCH_SIZE) {
        // 32 children give chunks of 15, 15 and 2.
        const std::size_t count = std::min(BATCH_SIZE, children.size() - first);
        // A child without its component (replayed content) or with another mesh has no
        // quad to read: such a batch is drawn image by image.
        if (!fillBatch(content, &children[first], count)) {
            drawOneByOne(*renderer, &children[first], count);
            continue;
        }
        Slot& slot = slots_[ring_];
        slot.quad->indexType = Primitives::IndexType::UInt16;
        slot.provider->updateCurrentMesh();
        auto acquired = slot.provider->acquire(Resources::NoArgs(), true);
        if (acquired.resource) {
            acquired.resource->setElementOffset(0);
            // Limits the draw to the quads just written, 12 indices for 2 images; vertices left
            // behind them by an earlier, fuller batch are not drawn.
            acquired.resource->setElementCount(static_cast<std::uint32_t>(count * INDICES_PER_QUAD));
            RenderUnit& head = children[first];
            content.getWritablePass(head.passId).instanceCount = 1;
            renderer->updateVisualRenderState(head);
            // Identity, because the vertices already carry each image's model matrix.
            renderer->render(slot.provider.get(), head.passId, glm::mat4(1.0f));
        }
        // Moves on so that the next batch does not write the mesh just drawn. The slot array has
        // BATCH_SIZE entries too, so the modulo covers it exactly, and a mesh comes round again
        // after 15 merged batches.
        ring_ = (ring_ + 1) % BATCH_SIZE;
    }
    drawDebugRenders(*renderer, children);
}

}  // namespace BV::Diorel::Rendering
