// Render encoders record their draws first and open the Vulkan rendering at
// endEncoding, when the store actions are known (Metal lets them be given
// until then).

#include "platform/metal/MetalCommands.h"
#include "platform/metal/internal/AttachmentOps.h"
#include "platform/metal/internal/VulkanObjects.h"

#include <array>

namespace Mtl {

using Detail::loadOpOf;
using Detail::resolvesMultisample;
using Detail::storeOpOf;

struct RenderCommandEncoder::Impl {
    CommandBuffer* owner = nullptr;
    RenderPassDescriptor pass;
    std::uint32_t width = 1, height = 1;
    bool ended = false;
    std::vector<std::function<void(VkCommandBuffer)>> recorded;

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
    std::array<BoundBuffer, MAX_BUFFER_BINDINGS> buffers;
    std::array<std::shared_ptr<Texture>, MAX_TEXTURE_BINDINGS> textures;
    std::array<std::shared_ptr<SamplerState>, MAX_SAMPLER_BINDINGS> samplers;
    // What an unbound slot the pipeline reads gets, so that no descriptor is left invalid.
    std::shared_ptr<Buffer> emptyBuffer;
    std::shared_ptr<Texture> emptyTexture;
    std::shared_ptr<SamplerState> emptySampler;

    void flush(PrimitiveType type);
};

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer& owner, const RenderPassDescriptor& descriptor)
    : impl_(std::make_unique<Impl>()) {
    impl_->owner = &owner;
    impl_->pass = descriptor;
    const std::shared_ptr<Texture>* first = nullptr;
    for (std::uint32_t i = 0; i < descriptor.colorAttachmentCount; ++i)
        if (descriptor.colorAttachments[i].texture) {
            first = &descriptor.colorAttachments[i].texture;
            impl_->width = std::max(1u, (*first)->width() >> descriptor.colorAttachments[i].level);
            impl_->height = std::max(1u, (*first)->height() >> descriptor.colorAttachments[i].level);
            break;
        }
    if (!first && descriptor.depthAttachment.texture) {
        impl_->width = std::max(1u, descriptor.depthAttachment.texture->width() >> descriptor.depthAttachment.level);
        impl_->height = std::max(1u, descriptor.depthAttachment.texture->height() >> descriptor.depthAttachment.level);
    }
    impl_->viewport = {0.0f, 0.0f, static_cast<float>(impl_->width), static_cast<float>(impl_->height), 0.0f, 1.0f};
}

RenderCommandEncoder::~RenderCommandEncoder() = default;

void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state) {
    impl_->pipeline = state;
}

void RenderCommandEncoder::setViewport(double x, double y, double width, double height, double znear, double zfar) {
    impl_->viewport = {static_cast<float>(x),      static_cast<float>(y),     static_cast<float>(width),
                       static_cast<float>(height), static_cast<float>(znear), static_cast<float>(zfar)};
}

void RenderCommandEncoder::setCullMode(CullMode mode) { impl_->cull = mode; }
void RenderCommandEncoder::setFrontFacingWinding(Winding winding) { impl_->winding = winding; }
void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode) { impl_->fill = mode; }

void RenderCommandEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) {
    impl_->depth = state ? state->descriptor : DepthStencilDescriptor{};
}

void RenderCommandEncoder::setDepthBias(float units, float slopeScale, float clamp) {
    impl_->biasUnits = units;
    impl_->biasSlope = slopeScale;
    impl_->biasClamp = clamp;
}

void RenderCommandEncoder::setBlendColor(float r, float g, float b, float a) { impl_->blendColor = {r, g, b, a}; }

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset,
                                           std::uint32_t index) {
    if (index < MAX_BUFFER_BINDINGS)
        impl_->buffers[index] = {buffer, offset};
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset,
                                             std::uint32_t index) {
    setVertexBuffer(buffer, offset, index);
}

void RenderCommandEncoder::setVertexTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index) {
    if (index < MAX_TEXTURE_BINDINGS)
        impl_->textures[index] = texture;
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index) {
    setVertexTexture(texture, index);
}

void RenderCommandEncoder::setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index) {
    if (index < MAX_SAMPLER_BINDINGS)
        impl_->samplers[index] = sampler;
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index) {
    setVertexSamplerState(sampler, index);
}

void RenderCommandEncoder::Impl::flush(PrimitiveType type) {
    if (!pipeline)
        throw std::runtime_error("draw without a render pipeline state");
    auto& state = pipeline->impl();
    auto& device = *owner->impl().device;
    const VkPipeline vkPipeline = state.pipeline(type, fill);
    auto& retained = owner->impl().retained;
    retained.push_back(pipeline);

    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    std::vector<VkDescriptorImageInfo> imageInfos;
    bufferInfos.reserve(state.bindings.size());
    imageInfos.reserve(state.bindings.size());
    for (const auto& [binding, kind] : state.bindings) {
        auto write = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstBinding = binding;
        write.descriptorCount = 1;
        write.descriptorType = kind.first;
        if (kind.first == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || kind.first == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
            BoundBuffer bound = binding < MAX_BUFFER_BINDINGS ? buffers[binding] : BoundBuffer{};
            if (!bound.buffer) {
                if (!emptyBuffer)
                    emptyBuffer = std::shared_ptr<Buffer>(Device::systemDefault()->newBuffer(4096));
                bound = {emptyBuffer, 0};
            }
            retained.push_back(bound.buffer);
            bufferInfos.push_back({bound.buffer->handle().buffer, bound.offset, VK_WHOLE_SIZE});
            write.pBufferInfo = &bufferInfos.back();
        } else if (kind.first == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
            const std::uint32_t slot = binding - TEXTURE_BINDING_BASE;
            std::shared_ptr<Texture> texture = slot < MAX_TEXTURE_BINDINGS ? textures[slot] : nullptr;
            if (!texture) {
                if (!emptyTexture)
                    emptyTexture = Device::systemDefault()->newTexture(TextureDescriptor{});
                texture = emptyTexture;
            }
            retained.push_back(texture);
            imageInfos.push_back({VK_NULL_HANDLE, texture->handle().sampledView, VK_IMAGE_LAYOUT_GENERAL});
            write.pImageInfo = &imageInfos.back();
        } else {
            const std::uint32_t slot = binding - SAMPLER_BINDING_BASE;
            std::shared_ptr<SamplerState> sampler = slot < MAX_SAMPLER_BINDINGS ? samplers[slot] : nullptr;
            if (!sampler) {
                if (!emptySampler)
                    emptySampler = Device::systemDefault()->newSamplerState(SamplerDescriptor{});
                sampler = emptySampler;
            }
            retained.push_back(sampler);
            imageInfos.push_back({sampler->handle().sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL});
            write.pImageInfo = &imageInfos.back();
        }
        writes.push_back(write);
    }

    std::vector<std::pair<std::uint32_t, BoundBuffer>> vertexBuffers;
    for (const auto& [index, layout] : state.descriptor.vertexDescriptor.layouts) {
        BoundBuffer bound = index < MAX_BUFFER_BINDINGS ? buffers[index] : BoundBuffer{};
        if (!bound.buffer)
            throw std::runtime_error("vertex buffer " + std::to_string(index) + " not set");
        retained.push_back(bound.buffer);
        vertexBuffers.emplace_back(index, bound);
    }

    const VkCullModeFlags cullMode = cull == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                                     : cull == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                              : VK_CULL_MODE_NONE;
    const VkFrontFace front =
        winding == Winding::CounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    const bool depthTest = depth.depthCompareFunction != CompareFunction::Always || depth.depthWriteEnabled;
    const bool biasOn = biasUnits != 0.0f || biasSlope != 0.0f;
    const VkCompareOp compare = static_cast<VkCompareOp>(depth.depthCompareFunction);
    const bool writeDepth = depth.depthWriteEnabled;
    const VkViewport port = viewport;
    const VkRect2D scissor{{0, 0}, {width, height}};
    const float units = biasUnits, slope = biasSlope, clamp = biasClamp;
    const auto blend = blendColor;
    const VkPipelineLayout layout = state.layout;
    const PFN_vkCmdPushDescriptorSetKHR push = device.pushDescriptorSet;
    const bool hasDepth = pass.depthAttachment.texture != nullptr;
    recorded.push_back([=, writes = std::move(writes), bufferInfos = std::move(bufferInfos),
                        imageInfos = std::move(imageInfos),
                        vertexBuffers = std::move(vertexBuffers)](VkCommandBuffer commands) mutable {
        // The infos moved with the writes; point the writes at their new homes.
        std::size_t b = 0, i = 0;
        for (auto& write : writes) {
            if (write.pBufferInfo)
                write.pBufferInfo = &bufferInfos[b++];
            else
                write.pImageInfo = &imageInfos[i++];
        }
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, vkPipeline);
        vkCmdSetViewport(commands, 0, 1, &port);
        vkCmdSetScissor(commands, 0, 1, &scissor);
        vkCmdSetCullMode(commands, cullMode);
        vkCmdSetFrontFace(commands, front);
        vkCmdSetDepthTestEnable(commands, hasDepth && depthTest);
        vkCmdSetDepthWriteEnable(commands, hasDepth && writeDepth);
        vkCmdSetDepthCompareOp(commands, compare);
        vkCmdSetDepthBiasEnable(commands, biasOn);
        vkCmdSetDepthBias(commands, units, clamp, slope);
        vkCmdSetBlendConstants(commands, blend.data());
        if (!writes.empty())
            push(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, static_cast<std::uint32_t>(writes.size()),
                 writes.data());
        for (const auto& [index, bound] : vertexBuffers) {
            const VkDeviceSize offset = bound.offset;
            vkCmdBindVertexBuffers(commands, index, 1, &bound.buffer->handle().buffer, &offset);
        }
    });
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                                          std::uint32_t instanceCount) {
    impl_->flush(type);
    impl_->recorded.push_back([=](VkCommandBuffer commands) {
        vkCmdDraw(commands, vertexCount, std::max(instanceCount, 1u), vertexStart, 0);
    });
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount, IndexType indexType,
                                                 const std::shared_ptr<Buffer>& indexBuffer,
                                                 std::size_t indexBufferOffset, std::uint32_t instanceCount) {
    impl_->flush(type);
    impl_->owner->impl().retained.push_back(indexBuffer);
    const VkBuffer buffer = indexBuffer->handle().buffer;
    const VkIndexType vkType = indexType == IndexType::UInt16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
    impl_->recorded.push_back([=](VkCommandBuffer commands) {
        vkCmdBindIndexBuffer(commands, buffer, indexBufferOffset, vkType);
        vkCmdDrawIndexed(commands, indexCount, std::max(instanceCount, 1u), 0, 0, 0);
    });
}

void RenderCommandEncoder::setColorStoreAction(StoreAction action, std::uint32_t index) {
    if (index < impl_->pass.colorAttachmentCount)
        impl_->pass.colorAttachments[index].storeAction = action;
}

void RenderCommandEncoder::setDepthStoreAction(StoreAction action) { impl_->pass.depthAttachment.storeAction = action; }
void RenderCommandEncoder::setStencilStoreAction(StoreAction) {}

void RenderCommandEncoder::endEncoding() {
    if (impl_->ended)
        return;
    impl_->ended = true;
    auto& owner = impl_->owner->impl();
    VkDevice device = owner.device->device;
    const RenderPassDescriptor& pass = impl_->pass;

    std::array<VkRenderingAttachmentInfo, 4> colors{};
    for (std::uint32_t i = 0; i < pass.colorAttachmentCount; ++i) {
        const auto& attachment = pass.colorAttachments[i];
        auto& info = colors[i];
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
        stencil = depth;
    }
    auto rendering = make<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {impl_->width, impl_->height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = pass.colorAttachmentCount;
    rendering.pColorAttachments = colors.data();
    if (pass.depthAttachment.texture) {
        rendering.pDepthAttachment = &depth;
        rendering.pStencilAttachment = &stencil;
    }
    VkCommandBuffer commands = owner.commands;
    fullBarrier(commands);
    vkCmdBeginRendering(commands, &rendering);
    for (auto& command : impl_->recorded)
        command(commands);
    vkCmdEndRendering(commands);
    fullBarrier(commands);
    impl_->recorded.clear();
}

}  // namespace Mtl
