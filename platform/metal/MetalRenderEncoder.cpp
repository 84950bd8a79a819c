// Render encoders record their draws first and open the Vulkan rendering at
// endEncoding, when the store actions are known (Metal lets them be given
// until then).

#include "platform/metal/MetalCommands.h"
#include "platform/metal/internal/AttachmentOps.h"
#include "platform/metal/internal/DescriptorSetCache.h"
#include "platform/metal/internal/VulkanObjects.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Mtl {

using Detail::loadOpOf;
using Detail::resolvesMultisample;
using Detail::storeOpOf;

// Setters write the state of the next draw, and the draw calls turn it into entries of `lists`:
// runToExtend offers the last entry when nothing changed, otherwise flush takes a snapshot into a
// new one. endEncoding then opens the rendering and replay walks the entries in order. The
// commands come that late, so the objects a draw reads go on the owner's retained list as soon as
// it is recorded.
struct RenderCommandEncoder::Impl {
    // Not owned: the command buffer has to outlive recording and endEncoding, since retain and
    // replay go through it.
    CommandBuffer* owner = nullptr;
    // A copy, so that store actions can still be changed here whatever becomes of the caller's
    // descriptor.
    RenderPassDescriptor pass;
    std::uint32_t width = 1, height = 1;
    bool ended = false;

    // Draws are recorded as plain values (no closures, no per-draw
    // allocations once the lists have grown) and replayed at endEncoding,
    // which sends only the state that differs from the draw before. A draw
    // that follows one of the same kind with no state set differently in
    // between only adds its vertex or index range to that draw's run, which
    // goes to the device as one multi-draw command.
    using Resource = DescriptorResource;
    // Equality covers all three fields, so replay binds a slot again even when just its offset
    // moved.
    struct VertexBinding {
        std::uint32_t index = 0;
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceSize offset = 0;
        bool operator==(const VertexBinding&) const = default;
    };
    // The state sent with vkCmdSet commands instead of being fixed in the pipeline. Each draw
    // carries a full copy, so replay can compare neighbours without knowing which setters ran.
    struct Dynamic {
        VkViewport viewport{};
        VkRect2D scissor{};
        VkCullModeFlags cull = VK_CULL_MODE_NONE;
        VkFrontFace front = VK_FRONT_FACE_CLOCKWISE;
        VkBool32 depthTest = VK_FALSE, depthWrite = VK_FALSE, biasOn = VK_FALSE;
        VkCompareOp compare = VK_COMPARE_OP_ALWAYS;
        float units = 0.0f, clamp = 0.0f, slope = 0.0f;
        std::array<float, 4> blend{};
    };
    // A draw names its resources, offsets, vertex bindings and runs by first position and count in
    // the shared lists, not by pointer, because those vectors may move their storage while
    // recording goes on.
    struct Draw {
        VkPipeline pipeline = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        Dynamic dynamic;
        std::uint32_t firstResource = 0, resourceCount = 0;
        // The offsets of the dynamic uniform blocks, in binding order.
        std::uint32_t firstOffset = 0, offsetCount = 0;
        std::uint32_t firstVertexBinding = 0, vertexBindingCount = 0;
        bool indexed = false;
        VkBuffer indexBuffer = VK_NULL_HANDLE;
        VkDeviceSize indexOffset = 0;
        VkIndexType indexType = VK_INDEX_TYPE_UINT16;
        PrimitiveType type = PrimitiveType::Triangle;
        std::uint32_t instances = 1;
        // The ranges drawn, in vertexRuns or indexedRuns.
        std::uint32_t firstRun = 0, runCount = 0;
    };
    // The recorded draws and what they read; their storage goes from encoder to encoder,
    // so that a frame's draws do not grow them again.
    struct Lists {
        std::vector<Draw> draws;
        std::vector<Resource> resources;
        std::vector<std::uint32_t> dynamicOffsets;
        std::vector<VertexBinding> vertexBindings;
        std::vector<VkMultiDrawInfoEXT> vertexRuns;
        std::vector<VkMultiDrawIndexedInfoEXT> indexedRuns;
        // Each object is retained by the command buffer once per run of draws that bind it.
        std::vector<const void*> lastRetained;
    };
    Lists lists;
    // Shared by the encoders of all threads, so the vector is touched under the mutex.
    struct KeptLists {
        std::mutex mutex;
        std::vector<Lists> lists;
    };
    // Bounds the memory held between encoders: lists given back while eight sets are already
    // waiting are freed.
    static constexpr std::size_t KEPT_LISTS = 8;
    // Never destroyed: an encoder may end while statics go.
    static KeptLists& kept() {
        static auto* lists = new KeptLists;
        return *lists;
    }
    Impl();
    ~Impl();
    // The Vulkan pipeline of the draw before, for the draws that keep its state, topology and fill
    // (the state is retained, so the pointer names no other object while the encoder lives).
    const RenderPipelineState::Impl* lastState = nullptr;
    PrimitiveType lastType = PrimitiveType::Triangle;
    TriangleFillMode lastFill = TriangleFillMode::Fill;
    VkPipeline lastPipeline = VK_NULL_HANDLE;
    // Whether a setter changed the state since the last recorded draw, and the index buffer
    // object that draw read.
    bool changed = true;
    const Buffer* lastIndexBuffer = nullptr;
    // The device's multi-draw limit (a command's count must stay below it, as the Vulkan rules word
    // it); zero without multi-draw (each range is a draw then).
    std::uint32_t maxRun = 0;

    // State of the next draw.
    std::shared_ptr<RenderPipelineState> pipeline;
    VkViewport viewport{};
    CullMode cull = CullMode::None;
    Winding winding = Winding::Clockwise;
    TriangleFillMode fill = TriangleFillMode::Fill;
    DepthStencilDescriptor depth;
    float biasUnits = 0.0f, biasSlope = 0.0f, biasClamp = 0.0f;
    std::array<float, 4> blendColor{0.0f, 0.0f, 0.0f, 0.0f};
    struct BoundBuffer {
        std::shared_ptr<Buffer> buffer;
        std::size_t offset = 0;
    };
    // Both stages use these tables. The fragment setters write the same slots as the vertex
    // setters, so the last call for an index wins.
    std::array<BoundBuffer, MAX_BUFFER_BINDINGS> buffers;
    std::array<std::shared_ptr<Texture>, MAX_TEXTURE_BINDINGS> textures;
    std::array<std::shared_ptr<SamplerState>, MAX_SAMPLER_BINDINGS> samplers;
    // What an unbound slot the pipeline reads gets, so that no descriptor is left invalid.
    std::shared_ptr<Buffer> emptyBuffer;
    std::shared_ptr<Texture> emptyTexture;
    std::shared_ptr<SamplerState> emptySampler;

    // Retention slots: 0 the pipeline, then the buffers, textures, samplers
    // and vertex buffers by index, then the index buffer.
    static constexpr std::size_t BUFFER_SLOTS = 1, TEXTURE_SLOTS = BUFFER_SLOTS + MAX_BUFFER_BINDINGS,
                                 SAMPLER_SLOTS = TEXTURE_SLOTS + MAX_TEXTURE_BINDINGS,
                                 VERTEX_SLOTS = SAMPLER_SLOTS + MAX_SAMPLER_BINDINGS,
                                 INDEX_SLOT = VERTEX_SLOTS + MAX_BUFFER_BINDINGS;

    // Appends a draw with a snapshot of the current state and lowers `changed`. The caller fills
    // in the instance count, the start of the run and the index fields at once, as the reference
    // holds only until the next draw is appended.
    Draw& flush(PrimitiveType type);
    // The last draw, when the next one of that kind may join its run.
    Draw* runToExtend(PrimitiveType type, bool indexed, std::uint32_t instances) {
        if (changed || lists.draws.empty())
            return nullptr;
        Draw& last = lists.draws.back();
        // With a maxRun of 4 a draw grows to 3 ranges: at a runCount of 2 the test is 3 >= 4 and
        // the range joins, at 3 it is 4 >= 4 and a new draw starts. That one repeats the same
        // state, so replay sends little more than its draw command.
        if (last.type != type || last.indexed != indexed || last.instances != instances ||
            (maxRun != 0 && last.runCount + 1 >= maxRun))
            return nullptr;
        return &last;
    }
    void clearLists() {
        lists.draws.clear();
        lists.resources.clear();
        lists.dynamicOffsets.clear();
        lists.vertexBindings.clear();
        lists.vertexRuns.clear();
        lists.indexedRuns.clear();
    }
    // Gives the command buffer a reference unless the same object was the last one retained for
    // this slot. Comparing addresses is enough, because the reference already in the list keeps
    // that object alive and its address taken. Two objects that take turns in one slot are pushed
    // at each change.
    template <class T>
    void retain(std::size_t slot, const std::shared_ptr<T>& object) {
        // Sized for all slots at once. With 16 bindings of each kind, buffers start at 1, textures
        // at 17, samplers at 33, vertex buffers at 49, and the index buffer is 65, which makes 66
        // entries.
        if (lists.lastRetained.size() <= slot)
            lists.lastRetained.resize(INDEX_SLOT + 1, nullptr);
        if (lists.lastRetained[slot] == object.get())
            return;
        lists.lastRetained[slot] = object.get();
        owner->impl().retained.push_back(object);
    }
    void replay(VkCommandBuffer commands) const;
};

// Takes over a waiting set of lists with the capacity earlier encoders gave it, or starts with
// empty ones when none is waiting.
RenderCommandEncoder::Impl::Impl() {
    KeptLists& pool = kept();
    std::lock_guard lock(pool.mutex);
    if (pool.lists.empty())
        return;
    lists = std::move(pool.lists.back());
    pool.lists.pop_back();
}

RenderCommandEncoder::Impl::~Impl() {
    clearLists();
    // These addresses tell what this encoder's command buffer holds. Left in place, they would
    // make the next user of the lists skip retaining an object that its own command buffer does
    // not hold yet.
    lists.lastRetained.clear();
    KeptLists& pool = kept();
    std::lock_guard lock(pool.mutex);
    if (pool.lists.size() < KEPT_LISTS)
        pool.lists.push_back(std::move(lists));
}

namespace {

// Metal's viewport: its origin is the target's first row and normalised y = +1 lands there.
// Vulkan puts y = -1 there, so the viewport runs upwards from its bottom edge.
VkViewport metalViewport(double x, double y, double width, double height, double znear, double zfar) {
    // For y = 20 and height = 50 this gives y = 70 and height = -50. Vulkan then places normalised
    // y at 45 - 25 * y, so +1 lands on row 20 and -1 on row 70.
    return {static_cast<float>(x),       static_cast<float>(y + height), static_cast<float>(width),
            static_cast<float>(-height), static_cast<float>(znear),      static_cast<float>(zfar)};
}

}  // namespace

// Takes the target size from the first colour attachment with a texture, or from the depth texture
// when there is none; with neither it stays 1 x 1. That size sets the default viewport, the
// scissor of each draw and the render area.
RenderCommandEncoder::RenderCommandEncoder(CommandBuffer& owner, const RenderPassDescriptor& descriptor)
    : impl_(std::make_unique<Impl>()) {
    impl_->owner = &owner;
    impl_->pass = descriptor;
    impl_->maxRun = owner.impl().device->maxMultiDrawCount;
    const std::shared_ptr<Texture>* first = nullptr;
    for (std::uint32_t i = 0; i < descriptor.colorAttachmentCount; ++i)
        if (descriptor.colorAttachments[i].texture) {
            first = &descriptor.colorAttachments[i].texture;
            // The size is that of the mip level drawn to: a width of 1024 at level 3 gives 128. A
            // short side can shift down to 0, as 4 >> 3 does, hence the lower bound of 1.
            impl_->width = std::max(1u, (*first)->width() >> descriptor.colorAttachments[i].level);
            impl_->height = std::max(1u, (*first)->height() >> descriptor.colorAttachments[i].level);
            break;
        }
    if (!first && descriptor.depthAttachment.texture) {
        impl_->width = std::max(1u, descriptor.depthAttachment.texture->width() >> descriptor.depthAttachment.level);
        impl_->height = std::max(1u, descriptor.depthAttachment.texture->height() >> descriptor.depthAttachment.level);
    }
    impl_->viewport = metalViewport(0.0, 0.0, impl_->width, impl_->height, 0.0, 1.0);
}

// Defined here because the unique_ptr needs the complete Impl to destroy it. Draws that
// endEncoding has not sent are dropped with it.
RenderCommandEncoder::~RenderCommandEncoder() = default;

namespace {

// The Vulkan struct has no equality of its own, so its fields are compared one by one.
bool sameViewport(const VkViewport& a, const VkViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth &&
           a.maxDepth == b.maxDepth;
}

// Sets `slot` to `value`, noting whether that changed anything.
template <class T>
void update(T& slot, const T& value, bool& changed) {
    // Shared pointers compare by address, so another object with equal contents still counts as a
    // change.
    if (slot == value)
        return;
    slot = value;
    // Raised but never lowered here, so that many setters can share one flag; flush lowers it.
    changed = true;
}

}  // namespace

// Setters note a change only when the value differs: most draws set again what the draw
// before set, and those may join its run.
void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state) {
    update(impl_->pipeline, state, impl_->changed);
}

void RenderCommandEncoder::setViewport(double x, double y, double width, double height, double znear, double zfar) {
    const VkViewport viewport = metalViewport(x, y, width, height, znear, zfar);
    if (sameViewport(viewport, impl_->viewport))
        return;
    impl_->viewport = viewport;
    impl_->changed = true;
}

void RenderCommandEncoder::setCullMode(CullMode mode) { update(impl_->cull, mode, impl_->changed); }
void RenderCommandEncoder::setFrontFacingWinding(Winding winding) { update(impl_->winding, winding, impl_->changed); }
void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode) { update(impl_->fill, mode, impl_->changed); }

// Copies the two values instead of keeping the object, so another state object with equal values
// does not end a run. A null state gives the defaults, which compare with Always and write
// nothing.
void RenderCommandEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) {
    const DepthStencilDescriptor depth = state ? state->descriptor : DepthStencilDescriptor{};
    update(impl_->depth.depthCompareFunction, depth.depthCompareFunction, impl_->changed);
    update(impl_->depth.depthWriteEnabled, depth.depthWriteEnabled, impl_->changed);
}

void RenderCommandEncoder::setDepthBias(float units, float slopeScale, float clamp) {
    update(impl_->biasUnits, units, impl_->changed);
    update(impl_->biasSlope, slopeScale, impl_->changed);
    update(impl_->biasClamp, clamp, impl_->changed);
}

void RenderCommandEncoder::setBlendColor(float r, float g, float b, float a) {
    // The braced list takes no part in template deduction: T comes from blendColor, and the four
    // components are compared as one array.
    update(impl_->blendColor, {r, g, b, a}, impl_->changed);
}

// Fills one slot of the table that uniform blocks, storage blocks and vertex layouts all read. An
// index past the table is ignored. A null buffer empties the slot: flush then puts the empty
// buffer in a descriptor, but throws when a vertex layout needs the slot.
void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset,
                                           std::uint32_t index) {
    if (index >= MAX_BUFFER_BINDINGS)
        return;
    // Most draws bind what the draw before bound: no reference count traffic then.
    auto& bound = impl_->buffers[index];
    update(bound.buffer, buffer, impl_->changed);
    update(bound.offset, offset, impl_->changed);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset,
                                             std::uint32_t index) {
    setVertexBuffer(buffer, offset, index);
}

void RenderCommandEncoder::setVertexTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index) {
    if (index < MAX_TEXTURE_BINDINGS)
        update(impl_->textures[index], texture, impl_->changed);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index) {
    setVertexTexture(texture, index);
}

void RenderCommandEncoder::setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index) {
    if (index < MAX_SAMPLER_BINDINGS)
        update(impl_->samplers[index], sampler, impl_->changed);
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index) {
    setVertexSamplerState(sampler, index);
}

// Works in the order checks, new entry, descriptors, vertex bindings, dynamic state. A missing
// pipeline or vertex buffer is reported before the entry is appended, so those failures leave no
// half-filled draw in the list.
RenderCommandEncoder::Impl::Draw& RenderCommandEncoder::Impl::flush(PrimitiveType type) {
    if (!pipeline)
        throw std::runtime_error("draw without a render pipeline state");
    auto& state = pipeline->impl();
    // These three choose the Vulkan pipeline, so a change of one asks the state again, while a
    // changed buffer or viewport does not.
    if (&state != lastState || type != lastType || fill != lastFill) {
        lastPipeline = state.pipeline(type, fill);
        lastState = &state;
        lastType = type;
        lastFill = fill;
    }
    for (const auto& [index, layout] : state.descriptor.vertexDescriptor.layouts)
        if (index >= MAX_BUFFER_BINDINGS || !buffers[index].buffer)
            throw std::runtime_error("vertex buffer " + std::to_string(index) + " not set");
    Draw& draw = lists.draws.emplace_back();
    draw.type = type;
    draw.pipeline = lastPipeline;
    draw.layout = state.layout;
    draw.setLayout = state.setLayout;
    retain(0, pipeline);

    // Start positions are noted before the loop and the counts come from the growth after it: with
    // 10 resources in the list and 4 read by the pipeline, the draw gets 10 and 4.
    draw.firstResource = static_cast<std::uint32_t>(lists.resources.size());
    draw.firstOffset = static_cast<std::uint32_t>(lists.dynamicOffsets.size());
    for (const auto& [binding, kind] : state.bindings) {
        Resource r;
        r.binding = binding;
        r.type = kind.type;
        if (kind.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || kind.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC ||
            kind.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
            const BoundBuffer* bound = binding < MAX_BUFFER_BINDINGS ? &buffers[binding] : nullptr;
            const std::shared_ptr<Buffer>* buffer = bound && bound->buffer ? &bound->buffer : nullptr;
            std::size_t offset = buffer ? bound->offset : 0;
            // A slot left empty, or bound past its buffer's end, reads an empty buffer.
            if (!buffer || offset >= (*buffer)->length()) {
                // Made at the first miss and shared by the later ones, so consecutive draws with
                // the same slot unbound still have equal resources in replay.
                if (!emptyBuffer)
                    emptyBuffer = std::shared_ptr<Buffer>(Device::systemDefault()->newBuffer(4096));
                buffer = &emptyBuffer;
                offset = 0;
            }
            // A binding past the table shares the slot of index 0. The slot just remembers what
            // was retained last, so the object ends up on the list either way.
            retain(BUFFER_SLOTS + (binding < MAX_BUFFER_BINDINGS ? binding : 0), *buffer);
            r.buffer = (*buffer)->handle().buffer;
            // A uniform block covers what the functions declare (a storage block everything after
            // its offset), so a draw never hands the device more than it reads.
            const std::size_t rest = (*buffer)->length() - offset;
            // The offset is below the length by now, so `rest` is at least 1. With a length of
            // 1024 and an offset of 768 it is 256: a declared block of 64 bytes gets a range of
            // 64, one of 512 gets 256, and a size of 0 takes all 256.
            if (kind.type != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
                r.range = kind.blockSize > 0 ? std::min<VkDeviceSize>(kind.blockSize, rest) : rest;
            // A dynamic offset is kept out of the resource. Draws that read equally long parts of
            // one buffer then have equal resources, and replay can use one descriptor set for them
            // with different offsets.
            if (kind.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
                lists.dynamicOffsets.push_back(static_cast<std::uint32_t>(offset));
            else
                r.offset = offset;
        } else if (kind.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
            // A binding below the base would wrap to a huge unsigned slot, fail the range test and
            // end at the empty texture.
            const std::uint32_t slot = binding - TEXTURE_BINDING_BASE;
            const std::shared_ptr<Texture>* texture = slot < MAX_TEXTURE_BINDINGS ? &textures[slot] : nullptr;
            if (!texture || !*texture) {
                if (!emptyTexture)
                    emptyTexture = Device::systemDefault()->newTexture(TextureDescriptor{});
                texture = &emptyTexture;
            }
            retain(TEXTURE_SLOTS + (slot < MAX_TEXTURE_BINDINGS ? slot : 0), *texture);
            r.view = (*texture)->handle().sampledView;
        } else {
            // Whatever is neither a buffer nor a sampled image is taken for a sampler, so a new
            // descriptor kind needs a branch of its own before this one.
            const std::uint32_t slot = binding - SAMPLER_BINDING_BASE;
            const std::shared_ptr<SamplerState>* sampler = slot < MAX_SAMPLER_BINDINGS ? &samplers[slot] : nullptr;
            if (!sampler || !*sampler) {
                if (!emptySampler)
                    emptySampler = Device::systemDefault()->newSamplerState(SamplerDescriptor{});
                sampler = &emptySampler;
            }
            retain(SAMPLER_SLOTS + (slot < MAX_SAMPLER_BINDINGS ? slot : 0), *sampler);
            r.sampler = (*sampler)->handle().sampler;
        }
        lists.resources.push_back(r);
    }
    draw.resourceCount = static_cast<std::uint32_t>(lists.resources.size()) - draw.firstResource;
    draw.offsetCount = static_cast<std::uint32_t>(lists.dynamicOffsets.size()) - draw.firstOffset;

    draw.firstVertexBinding = static_cast<std::uint32_t>(lists.vertexBindings.size());
    for (const auto& [index, layout] : state.descriptor.vertexDescriptor.layouts) {
        // The check before the entry was appended has shown that this slot is in range and filled,
        // so its handle is read without another test.
        const BoundBuffer& bound = buffers[index];
        retain(VERTEX_SLOTS + index, bound.buffer);
        lists.vertexBindings.push_back({index, bound.buffer->handle().buffer, bound.offset});
    }
    draw.vertexBindingCount = static_cast<std::uint32_t>(lists.vertexBindings.size()) - draw.firstVertexBinding;

    Dynamic& d = draw.dynamic;
    d.cull = cull == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
             : cull == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                      : VK_CULL_MODE_NONE;
    d.front = winding == Winding::CounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    const bool hasDepth = pass.depthAttachment.texture != nullptr;
    // Vulkan writes depth only while the depth test is enabled, so writing with Always still turns
    // the test on. Always without writing would have no effect and leaves it off.
    const bool depthTest = depth.depthCompareFunction != CompareFunction::Always || depth.depthWriteEnabled;
    d.depthTest = hasDepth && depthTest;
    d.depthWrite = hasDepth && depth.depthWriteEnabled;
    // A plain cast works because Metal and Vulkan number the comparisons alike, from Never = 0 to
    // Always = 7.
    d.compare = static_cast<VkCompareOp>(depth.depthCompareFunction);
    // The clamp alone does not turn the bias on: with both factors at 0 there is nothing to limit.
    d.biasOn = biasUnits != 0.0f || biasSlope != 0.0f;
    d.viewport = viewport;
    // The offset is 0, 0 for each draw, which is why replay compares just the extents. A scissor
    // that can move would need its offset compared there too.
    d.scissor = {{0, 0}, {width, height}};
    d.units = biasUnits;
    d.slope = biasSlope;
    d.clamp = biasClamp;
    d.blend = blendColor;
    // From here on a further draw may join this one, until a setter raises the flag.
    changed = false;
    return draw;
}

// Sends the draws in the order they were recorded and leaves out state commands whose value the
// draw before already set. The first draw has no predecessor and sends all its dynamic state, so
// nothing depends on what the command buffer held earlier.
void RenderCommandEncoder::Impl::replay(VkCommandBuffer commands) const {
    auto& cache = owner->impl().descriptorSets;
    const DeviceImpl& device = *owner->impl().device;
    if (!cache)
        cache = std::make_unique<DescriptorSetCache>(owner->impl().device);
    const Draw* previous = nullptr;
    VkDescriptorSet boundSet = VK_NULL_HANDLE;
    for (const Draw& draw : lists.draws) {
        // Every pipeline declares the same dynamic states, so they outlive a pipeline change.
        const Dynamic& d = draw.dynamic;
        const Dynamic* p = previous ? &previous->dynamic : nullptr;
        if (!previous || draw.pipeline != previous->pipeline)
            vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.pipeline);
        if (!p || !sameViewport(d.viewport, p->viewport))
            vkCmdSetViewport(commands, 0, 1, &d.viewport);
        if (!p || d.scissor.extent.width != p->scissor.extent.width ||
            d.scissor.extent.height != p->scissor.extent.height)
            vkCmdSetScissor(commands, 0, 1, &d.scissor);
        if (!p || d.cull != p->cull)
            vkCmdSetCullMode(commands, d.cull);
        if (!p || d.front != p->front)
            vkCmdSetFrontFace(commands, d.front);
        if (!p || d.depthTest != p->depthTest)
            vkCmdSetDepthTestEnable(commands, d.depthTest);
        if (!p || d.depthWrite != p->depthWrite)
            vkCmdSetDepthWriteEnable(commands, d.depthWrite);
        if (!p || d.compare != p->compare)
            vkCmdSetDepthCompareOp(commands, d.compare);
        if (!p || d.biasOn != p->biasOn)
            vkCmdSetDepthBiasEnable(commands, d.biasOn);
        if (!p || d.units != p->units || d.clamp != p->clamp || d.slope != p->slope)
            vkCmdSetDepthBias(commands, d.units, d.clamp, d.slope);
        if (!p || d.blend != p->blend)
            vkCmdSetBlendConstants(commands, d.blend.data());

        // A bound set stays while the layout does: bind again when it, a resource or an
        // offset of a uniform block changes.
        const Resource* own = lists.resources.data() + draw.firstResource;
        const std::uint32_t* offsets = lists.dynamicOffsets.data() + draw.firstOffset;
        // The contents are compared, not the positions, as each draw has its own entries in the
        // list. A draw without resources has another count, so the next draw that has some looks
        // its set up again.
        const bool sameSet =
            previous && draw.layout == previous->layout && draw.resourceCount == previous->resourceCount &&
            std::equal(own, own + draw.resourceCount, lists.resources.data() + previous->firstResource);
        const bool sameOffsets = sameSet && std::equal(offsets, offsets + draw.offsetCount,
                                                       lists.dynamicOffsets.data() + previous->firstOffset);
        if (draw.resourceCount > 0 && !sameOffsets) {
            // Equal resources and offsets send nothing. Equal resources with a new offset, such as
            // 256 after 0 in the same uniform buffer, bind the same set again. Anything else asks
            // the cache for a set.
            if (!sameSet)
                boundSet = cache->find(draw.setLayout, {own, draw.resourceCount});
            vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, draw.layout, 0, 1, &boundSet,
                                    draw.offsetCount, offsets);
        }

        const VertexBinding* vertices = lists.vertexBindings.data() + draw.firstVertexBinding;
        const VertexBinding* before = previous ? lists.vertexBindings.data() + previous->firstVertexBinding : nullptr;
        for (std::uint32_t i = 0; i < draw.vertexBindingCount; ++i) {
            const VertexBinding& v = vertices[i];
            bool bound = false;
            // Looks just at the bindings of the draw before. A buffer bound two draws ago but not
            // by the last one is bound again, which costs a command and changes nothing.
            for (std::uint32_t j = 0; before && j < previous->vertexBindingCount && !bound; ++j)
                bound = before[j] == v;
            if (!bound)
                vkCmdBindVertexBuffers(commands, v.index, 1, &v.buffer, &v.offset);
        }

        if (draw.indexed) {
            // An unindexed draw in between makes the binding be sent again, because its own index
            // fields hold no buffer to compare with.
            if (!previous || !previous->indexed || draw.indexBuffer != previous->indexBuffer ||
                draw.indexOffset != previous->indexOffset || draw.indexType != previous->indexType)
                vkCmdBindIndexBuffer(commands, draw.indexBuffer, draw.indexOffset, draw.indexType);
            const VkMultiDrawIndexedInfoEXT* runs = lists.indexedRuns.data() + draw.firstRun;
            // Without the entry point the ranges go out as single draws in the same order. The
            // null last argument makes Vulkan take the vertex offset from each entry.
            if (draw.runCount > 1 && device.drawMultiIndexed) {
                device.drawMultiIndexed(commands, draw.runCount, runs, draw.instances, 0, sizeof *runs, nullptr);
            } else {
                for (std::uint32_t i = 0; i < draw.runCount; ++i)
                    vkCmdDrawIndexed(commands, runs[i].indexCount, draw.instances, runs[i].firstIndex,
                                     runs[i].vertexOffset, 0);
            }
        } else {
            const VkMultiDrawInfoEXT* runs = lists.vertexRuns.data() + draw.firstRun;
            if (draw.runCount > 1 && device.drawMulti) {
                device.drawMulti(commands, draw.runCount, runs, draw.instances, 0, sizeof *runs);
            } else {
                for (std::uint32_t i = 0; i < draw.runCount; ++i)
                    vkCmdDraw(commands, runs[i].vertexCount, draw.instances, runs[i].firstVertex, 0);
            }
        }
        // The address stays good because nothing is appended to the draws during replay.
        previous = &draw;
    }
}

// Adds a vertex range to the last draw's run or starts a new draw for it. Two calls for vertices 0
// to 2 and 3 to 5, with nothing changed in between, leave one draw with the ranges {0, 3} and {3,
// 3}.
void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                                          std::uint32_t instanceCount) {
    const std::uint32_t instances = std::max(instanceCount, 1u);
    Impl::Draw* draw = impl_->runToExtend(type, false, instances);
    if (!draw) {
        draw = &impl_->flush(type);
        draw->instances = instances;
        // The range pushed below is the first of this draw. A run stays contiguous because only
        // the last draw can grow.
        draw->firstRun = static_cast<std::uint32_t>(impl_->lists.vertexRuns.size());
    }
    impl_->lists.vertexRuns.push_back({vertexStart, vertexCount});
    ++draw->runCount;
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount, IndexType indexType,
                                                 const std::shared_ptr<Buffer>& indexBuffer,
                                                 std::size_t indexBufferOffset, std::uint32_t instanceCount) {
    if (!indexBuffer)
        throw std::runtime_error("indexed draw without an index buffer");
    const std::uint32_t instances = std::max(instanceCount, 1u);
    const VkIndexType vkType = indexType == IndexType::UInt16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
    // The buffer is bound at its start and the offset becomes the first index, so that draws
    // reading other parts of the same buffer share the binding (and may share a run).
    const std::size_t indexSize = indexType == IndexType::UInt16 ? 2 : 4;
    const bool whole = indexBufferOffset % indexSize == 0;
    const VkDeviceSize bindOffset = whole ? 0 : indexBufferOffset;
    // An offset of 600 bytes becomes first index 300 with 16-bit indices and 150 with 32-bit ones,
    // while the buffer is bound at 0.
    const auto firstIndex = static_cast<std::uint32_t>(whole ? indexBufferOffset / indexSize : 0);
    Impl::Draw* draw = impl_->runToExtend(type, true, instances);
    // The index buffer is an argument of the draw and no setter notes its change, so it is
    // compared here together with the index type and the bind offset. A difference starts a new
    // draw.
    if (draw &&
        (impl_->lastIndexBuffer != indexBuffer.get() || draw->indexType != vkType || draw->indexOffset != bindOffset))
        draw = nullptr;
    if (!draw) {
        draw = &impl_->flush(type);
        impl_->retain(Impl::INDEX_SLOT, indexBuffer);
        impl_->lastIndexBuffer = indexBuffer.get();
        draw->indexed = true;
        draw->indexBuffer = indexBuffer->handle().buffer;
        draw->indexOffset = bindOffset;
        draw->indexType = vkType;
        draw->instances = instances;
        draw->firstRun = static_cast<std::uint32_t>(impl_->lists.indexedRuns.size());
    }
    // The last value is the vertex offset: 0 uses the indices as they stand.
    impl_->lists.indexedRuns.push_back({firstIndex, indexCount, 0});
    ++draw->runCount;
}

// Changes the encoder's copy of the pass, which endEncoding reads, so a call after that has no
// effect. An index past the attachments in use is ignored.
void RenderCommandEncoder::setColorStoreAction(StoreAction action, std::uint32_t index) {
    if (index < impl_->pass.colorAttachmentCount)
        impl_->pass.colorAttachments[index].storeAction = action;
}

void RenderCommandEncoder::setDepthStoreAction(StoreAction action) { impl_->pass.depthAttachment.storeAction = action; }
void RenderCommandEncoder::setStencilStoreAction(StoreAction) {}

// Turns the pass into Vulkan attachments, opens the rendering, replays the draws and closes it. A
// second call returns at once, so the commands are recorded once. A pass without draws still opens
// a rendering, so its clears and resolves take place.
void RenderCommandEncoder::endEncoding() {
    if (impl_->ended)
        return;
    impl_->ended = true;
    auto& owner = impl_->owner->impl();
    VkDevice device = owner.device->device;
    const RenderPassDescriptor& pass = impl_->pass;

    // The zeroed entries matter: an attachment without a texture keeps its index with a null view,
    // which Vulkan treats as unused, so the later ones do not move down.
    std::array<VkRenderingAttachmentInfo, 4> colors{};
    for (std::uint32_t i = 0; i < pass.colorAttachmentCount; ++i) {
        const auto& attachment = pass.colorAttachments[i];
        auto& info = colors[i];
        // Set before the skip below, since an unused entry is still part of the array Vulkan
        // reads.
        info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        if (!attachment.texture)
            continue;
        owner.retained.push_back(attachment.texture);
        info.imageView = attachment.texture->handle().attachmentView(device, *attachment.texture, attachment.level,
                                                                     attachment.slice);
        info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        info.loadOp = loadOpOf(attachment.loadAction);
        info.storeOp = storeOpOf(attachment.storeAction);
        for (int c = 0; c < 4; ++c)
            info.clearValue.color.float32[c] = static_cast<float>(attachment.clearColor[c]);
        // Vulkan resolves only from a multisampled view, so for a single-sampled texture a resolve
        // action comes down to the storeOp above.
        if (resolvesMultisample(attachment.storeAction) && attachment.resolveTexture &&
            attachment.texture->sampleCount() > 1) {
            owner.retained.push_back(attachment.resolveTexture);
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageView = attachment.resolveTexture->handle().attachmentView(
                device, *attachment.resolveTexture, attachment.resolveLevel, 0);
            info.resolveImageLayout = VK_IMAGE_LAYOUT_GENERAL;
        }
    }
    auto depth = make<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    auto stencil = make<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    if (pass.depthAttachment.texture) {
        const auto& attachment = pass.depthAttachment;
        owner.retained.push_back(attachment.texture);
        depth.imageView = attachment.texture->handle().attachmentView(device, *attachment.texture, attachment.level, 0);
        depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        depth.loadOp = loadOpOf(attachment.loadAction);
        depth.storeOp = storeOpOf(attachment.storeAction);
        depth.clearValue.depthStencil = {static_cast<float>(attachment.clearDepth), attachment.clearStencil};
        // Depth and stencil share one texture, so the stencil takes the same view and actions. The
        // clear value already holds both parts.
        stencil = depth;
    }
    auto rendering = make<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {impl_->width, impl_->height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = pass.colorAttachmentCount;
    rendering.pColorAttachments = colors.data();
    // Without a depth texture the pointers stay null, which tells Vulkan there is no such
    // attachment. flush turns depth testing off in the same case.
    if (pass.depthAttachment.texture) {
        rendering.pDepthAttachment = &depth;
        rendering.pStencilAttachment = &stencil;
    }
    VkCommandBuffer commands = owner.commands;
    owner.recorded = true;
    // Both barriers stand outside the rendering, because Vulkan restricts the barriers allowed
    // inside one.
    fullBarrier(commands);
    vkCmdBeginRendering(commands, &rendering);
    impl_->replay(commands);
    vkCmdEndRendering(commands);
    fullBarrier(commands);
    impl_->clearLists();
}

}  // namespace Mtl
