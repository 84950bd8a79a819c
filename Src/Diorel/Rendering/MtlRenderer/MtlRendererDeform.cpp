// The Metal renderer's mesh deformations: blend shapes (up to six GPU buffers
// a draw, the surplus summed on the CPU into the render object's two stacks)
// and skinned draws, one per skin group with its bones' matrices.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/BlendShapeStack.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "platform/metal/MetalCommands.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace BV::Diorel::Rendering {

namespace {

// Position delta then normal delta, three floats each.
constexpr std::size_t BLEND_SHAPE_VERTEX_BYTES = 24;

// A null pointer or a buffer of another class fails the cast and gives null, so callers have to be
// ready for a missing Metal buffer.
std::shared_ptr<Mtl::Buffer> bufferOf(const std::shared_ptr<INativeBuffer>& buffer) {
    auto* mtl = dynamic_cast<MtlNativeBuffer*>(buffer.get());
    return mtl ? mtl->getBuffer() : nullptr;
}

// The uniform names of bone position j: model matrix, normal matrix. Made as the
// positions are first asked for (only the processing thread draws).
const std::pair<PooledString, PooledString>& boneNames(std::size_t j) {
    // The list lives as long as the program, so each name is built and pooled once, however many
    // skinned draws ask for it.
    static std::vector<std::pair<PooledString, PooledString>> names;
    while (names.size() <= j) {
        const std::string index = std::to_string(names.size());
        names.emplace_back(PooledString("vl_SkinBonesModelMatrices[" + index + "]"),
                           PooledString("vl_SkinBonesNormalMatrices[" + index + "]"));
    }
    // The reference points into a vector that grows, so it holds only until a call with a larger
    // j. Callers use it before asking for the next name.
    return names[j];
}

}  // namespace

// Expects the active shapes sorted with the most recently changed first, since position in the
// list decides which shapes get a GPU buffer of their own and which are summed on the CPU.
// Uniforms and buffers set here have to be in place before the draw calls that follow in render.
void MtlRenderer::applyBlendShapes(MtlShaderStateItem& item, RenderObject& object, const DataToRender& d) {
    const std::size_t n = d.activeBlendShapes.size();
    // With more than six shapes two slots are held back for the two CPU stacks. Six shapes give a
    // limit of 6 and no CPU work; seven give a limit of 4, so three shapes are summed and the
    // stacks fill at most slots 4 and 5.
    const std::size_t limit = n <= MAX_GPU_BLEND_SHAPES ? MAX_GPU_BLEND_SHAPES : MAX_GPU_BLEND_SHAPES - 2;
    std::vector<std::shared_ptr<INativeBuffer>> buffers;
    BlendShapeWeights weights{};
    std::multimap<float, std::string> cpuShapes;
    const auto& table = object.getBlendShapeBuffers();
    for (std::size_t i = 0; i < n; ++i) {
        const ActiveBlendShape& shape = d.activeBlendShapes[i];
        if (i < limit) {
            const auto found = table.find(shape.name);
            if (found == table.end() || !found->second.buffer)
                continue;
            buffers.push_back(found->second.buffer);
            // The index comes from the buffer count and not from i: a skipped shape takes no slot,
            // and each weight stays beside its own buffer.
            weights[buffers.size() - 1] = shape.weight;
        } else {
            // A multimap keeps shapes that share a weight; a plain map would drop all but one of
            // them.
            cpuShapes.emplace(shape.weight, shape.name);
        }
    }
    const bool withNormals = d.blendShapesMode == BlendShapesMode::PositionsAndNormals;
    if (!cpuShapes.empty()) {
        // The stacks take this draw's names and weights first, because cpuBlendShapes reads the
        // weights and the dirty flag from them.
        updateBlendStacks(object, cpuShapes);
        cpuBlendShapes(object, buffers, weights, true, withNormals);
        cpuBlendShapes(object, buffers, weights, false, withNormals);
    }
    if (buffers.empty())
        return;
    // The shader reads one delta per vertex it draws: a shorter buffer would be read past its end.
    const std::uint32_t vertexSize = object.getVertexLayout().getVertexSize();
    // A 3200-byte vertex buffer with 32-byte vertices holds 100 vertices, so each shape buffer
    // needs at least 2400 bytes. A missing vertex buffer or a zero vertex size counts as 0
    // vertices and every length passes.
    const std::uint64_t vertices = object.vertexBuffer && vertexSize ? object.vertexBuffer->getSize() / vertexSize : 0;
    for (const auto& buffer : buffers)
        if (buffer->getSize() < vertices * BLEND_SHAPE_VERTEX_BYTES)
            throw Exception("Blend shape buffer is shorter than the mesh");
    gpuBlendShapes(item, buffers, weights);
}

void MtlRenderer::updateBlendStacks(RenderObject& object, const std::multimap<float, std::string>& cpuShapes) {
    std::vector<std::string> first, second;
    std::shared_ptr<BlendShapeStack> stackA = object.getBlendShapeStack(true);
    std::shared_ptr<BlendShapeStack> stackB = object.getBlendShapeStack(false);
    for (const auto& [weight, name] : cpuShapes) {
        // A weight of exactly 1 belongs to the second stack. A shape growing from 0.9 to 1.0
        // therefore changes stacks between draws, and the name lists below let its old stack drop
        // it.
        if (weight < 1.0f) {
            stackA->setBlendShape(name, weight);
            first.push_back(name);
        } else {
            stackB->setBlendShape(name, weight);
            second.push_back(name);
        }
    }
    stackA->removeUnusedShapes(first);
    stackB->removeUnusedShapes(second);
}

// Sums one stack's shapes into a single delta buffer and appends it to the draw's GPU buffers. The
// sum is made again only when the stack is dirty; otherwise the stack's existing buffer is used as
// it is.
void MtlRenderer::cpuBlendShapes(RenderObject& object, std::vector<std::shared_ptr<INativeBuffer>>& buffers,
                                 BlendShapeWeights& weights, bool firstStack, bool withNormals) {
    std::shared_ptr<BlendShapeStack> stack = object.getBlendShapeStack(firstStack);
    if (stack->getWeights().empty())
        return;
    if (stack->isDirty()) {
        const auto size = static_cast<std::size_t>(stack->getBufferSize());
        // The sum starts from zero, and the scratch memory is kept between calls to spare an
        // allocation.
        blendShapeScratch.assign(size, 0);
        const std::size_t vertices = size / BLEND_SHAPE_VERTEX_BYTES;
        // Without normals only the three position floats are added. The normal half of each vertex
        // stays zero, so the stride is the same in both modes.
        const std::size_t components = withNormals ? 6 : 3;
        const auto& table = object.getBlendShapeBuffers();
        for (const auto& [name, weight] : stack->getWeights()) {
            const auto found = table.find(name);
            if (found == table.end())
                continue;
            const std::vector<std::uint8_t>& deltas = found->second.data;
            // A shape with fewer deltas than the stack's vertices adds only those it has.
            const std::size_t count = std::min(vertices, deltas.size() / BLEND_SHAPE_VERTEX_BYTES);
            for (std::size_t v = 0; v < count; ++v)
                for (std::size_t c = 0; c < components; ++c) {
                    float delta = 0.0f, sum = 0.0f;
                    // Vertex 2, component 3 lies at 2 * 24 + 3 * 4 = 60, the first normal float of
                    // the third vertex. The data is raw bytes, hence the copies through memcpy
                    // instead of a float pointer.
                    const std::size_t at = v * BLEND_SHAPE_VERTEX_BYTES + c * sizeof(float);
                    std::memcpy(&delta, deltas.data() + at, sizeof delta);
                    std::memcpy(&sum, blendShapeScratch.data() + at, sizeof sum);
                    sum += weight * delta;
                    std::memcpy(blendShapeScratch.data() + at, &sum, sizeof sum);
                }
        }
        stack->updateData(blendShapeScratch.data());
    }
    if (buffers.size() >= MAX_GPU_BLEND_SHAPES)
        return;
    buffers.push_back(stack->getVertexBuffer());
    // The shapes' weights are already multiplied into the sum, so the stack itself counts in full.
    weights[buffers.size() - 1] = 1.0f;
}

void MtlRenderer::gpuBlendShapes(MtlShaderStateItem& item, std::span<const std::shared_ptr<INativeBuffer>> buffers,
                                 const BlendShapeWeights& weights) {
    static const PooledString WEIGHT_NAMES[3] = {PooledString("weights0"), PooledString("weights1"),
                                                 PooledString("weights2")};
    static const PooledString SHAPE_NAMES[MAX_GPU_BLEND_SHAPES] = {PooledString("shape0"), PooledString("shape1"),
                                                                   PooledString("shape2"), PooledString("shape3"),
                                                                   PooledString("shape4"), PooledString("shape5")};
    // Weight i goes to component i % 4 of vector i / 4: the fifth shape's weight is the x of
    // weights1. Slots without a shape keep the zero they were initialised with.
    for (std::size_t i = 0; i < 3; ++i)
        if (auto handle = item.tryGetUniform(WEIGHT_NAMES[i]))
            item.write(handle, glm::vec4(weights[4 * i], weights[4 * i + 1], weights[4 * i + 2], weights[4 * i + 3]));
    if (buffers.empty())
        return;
    // The shader declares all six buffers, so each needs a binding. Spare slots repeat the first
    // buffer, and their zero weight keeps it from adding anything. With three shapes, slots 3 to 5
    // hold buffer 0.
    for (std::size_t i = 0; i < MAX_GPU_BLEND_SHAPES; ++i) {
        const auto found = item.vertexBufferArguments.find(SHAPE_NAMES[i]);
        if (found == item.vertexBufferArguments.end())
            throw Exception("shape buffer not found");
        renderEncoder->setVertexBuffer(bufferOf(i < buffers.size() ? buffers[i] : buffers[0]), 0,
                                       static_cast<std::uint32_t>(found->second));
    }
}

void MtlRenderer::renderSkinned(MtlShaderStateItem& item, const RenderObject& object, const DataToRender& d,
                                std::uint32_t instances) {
    const MtlShaderStateItem::Handle first = item.tryGetUniform(boneNames(0).first);
    if (!first)
        throw Exception("Shader does not have skinning uniforms.");
    auto vertices = bufferOf(object.vertexBuffer);
    if (!vertices)
        return;
    // One binding at offset 0 serves all groups, which differ only in their index range and bone
    // matrices.
    renderEncoder->setVertexBuffer(vertices, 0, static_cast<std::uint32_t>(item.vertexBufferIndex));
    const auto& infos = object.getBoneInfos();
    for (const RenderObject::RenderingGroup& group : object.getRenderingGroups()) {
        if (first->size() != 1)
            throw Exception("Skin uniforms appeared in more than 1 buffer");
        for (std::size_t j = 0; j < group.bones.size(); ++j) {
            const std::uint32_t b = group.bones[j];
            // A group may name a bone the render object does not describe or the visual has no
            // matrix for; both arrays are indexed below, so both limits are checked.
            if (b >= infos.size() || b >= d.bones.size())
                continue;
            const auto& [modelName, normalName] = boneNames(j);
            getStatisticsProcessor().beginJointProcessing();
            // The bone's offset applies to the vertex first, then the bone's current matrix. The
            // uniform index is j, the position within the group, not the bone number b.
            const glm::mat4 m = d.bones[b] * infos[b].offset;
            // Normals need the inverse transpose to stay perpendicular under uneven scaling: a
            // scale of (2, 1, 1) becomes (0.5, 1, 1).
            const glm::mat3 n = glm::inverseTranspose(glm::mat3(m));
            getStatisticsProcessor().endJointProcessing();
            // Positions past the program's bone array have no uniform: nothing is written there.
            item.write(item.tryGetUniform(modelName), m);
            item.write(item.tryGetUniform(normalName), n);
        }
        // Each group needs its own draw, as the next one overwrites the same uniforms. The offset
        // is passed in bytes: index 300 of two-byte indices becomes 600.
        renderVAO(item, object, group.indexOffset * object.indexElementSize, group.indexCount, instances);
    }
}

}  // namespace BV::Diorel::Rendering
