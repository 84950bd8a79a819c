#pragma once
// Command queues, command buffers and their encoders. Buffers run on the GPU in
// the order they were enqueued, whatever order they are committed in; each
// completes on the queue's completion thread, which runs its handlers. A buffer
// nothing was recorded into goes to no device: it completes once the buffers
// before it did. A buffer whose submission fails completes with status Error
// and an error text, and its handlers still run.

#include "platform/metal/MetalDevice.h"
#include "platform/metal/MetalLibrary.h"
#include "platform/metal/MetalTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Mtl {

class CommandBuffer;
class BlitCommandEncoder;
class RenderCommandEncoder;
struct QueueImpl;

class CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<DeviceImpl> device);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    std::shared_ptr<CommandBuffer> commandBuffer();
    // Test hook: the next `count` submissions fail as a lost device would.
    void failNextSubmissions(int count);

private:
    std::shared_ptr<QueueImpl> impl_;
};

struct RenderPassColorAttachment {
    std::shared_ptr<Texture> texture;
    std::uint32_t level = 0;
    std::uint32_t slice = 0;
    std::shared_ptr<Texture> resolveTexture;
    std::uint32_t resolveLevel = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Unknown;
    std::array<double, 4> clearColor{0.0, 0.0, 0.0, 1.0};
};
struct RenderPassDepthAttachment {
    std::shared_ptr<Texture> texture;
    std::uint32_t level = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Unknown;
    double clearDepth = 1.0;
    std::uint32_t clearStencil = 0;
};
struct RenderPassDescriptor {
    std::array<RenderPassColorAttachment, 4> colorAttachments;
    std::uint32_t colorAttachmentCount = 0;
    RenderPassDepthAttachment depthAttachment;
};

class CommandBuffer : public std::enable_shared_from_this<CommandBuffer> {
public:
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    void enqueue();
    void commit();
    CommandBufferStatus status() const;
    // Empty unless the buffer failed.
    std::optional<std::string> error() const;
    void waitUntilScheduled();
    void waitUntilCompleted();
    // Runs on the completion thread once the GPU finished (or the submission failed).
    void addCompletedHandler(std::function<void(CommandBuffer&)> handler);

    std::shared_ptr<BlitCommandEncoder> blitCommandEncoder();
    std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& descriptor);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    friend class CommandQueue;
    friend struct QueueImpl;
    explicit CommandBuffer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class BlitCommandEncoder {
public:
    explicit BlitCommandEncoder(CommandBuffer& owner);
    void copyFromBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t sourceOffset, std::size_t bytesPerRow,
                        std::size_t bytesPerImage, const Size3& size, const std::shared_ptr<Texture>& texture,
                        std::uint32_t slice, std::uint32_t level, const Origin& origin);
    void copyFromTexture(const std::shared_ptr<Texture>& texture, std::uint32_t slice, std::uint32_t level,
                         const Origin& origin, const Size3& size, const std::shared_ptr<Buffer>& buffer,
                         std::size_t destinationOffset, std::size_t bytesPerRow, std::size_t bytesPerImage);
    void generateMipmapsForTexture(const std::shared_ptr<Texture>& texture);
    void endEncoding();

private:
    CommandBuffer* owner_;
    bool ended_ = false;
};

// As on Metal, viewports map normalised y = +1 to the first row of the target, and
// winding is judged in normalised coordinates (y up).
class RenderCommandEncoder {
public:
    RenderCommandEncoder(CommandBuffer& owner, const RenderPassDescriptor& descriptor);
    ~RenderCommandEncoder();
    RenderCommandEncoder(const RenderCommandEncoder&) = delete;
    RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

    void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state);
    void setViewport(double x, double y, double width, double height, double znear, double zfar);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setTriangleFillMode(TriangleFillMode mode);
    void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state);
    void setDepthBias(float units, float slopeScale, float clamp);
    void setBlendColor(float r, float g, float b, float a);
    void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset, std::uint32_t index);
    void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t offset, std::uint32_t index);
    void setVertexTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index);
    void setFragmentTexture(const std::shared_ptr<Texture>& texture, std::uint32_t index);
    void setVertexSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index);
    void setFragmentSamplerState(const std::shared_ptr<SamplerState>& sampler, std::uint32_t index);
    void drawPrimitives(PrimitiveType type, std::uint32_t vertexStart, std::uint32_t vertexCount,
                        std::uint32_t instanceCount);
    void drawIndexedPrimitives(PrimitiveType type, std::uint32_t indexCount, IndexType indexType,
                               const std::shared_ptr<Buffer>& indexBuffer, std::size_t indexBufferOffset,
                               std::uint32_t instanceCount);
    // Store actions may be given up to the end of encoding, as on Metal.
    void setColorStoreAction(StoreAction action, std::uint32_t index);
    void setDepthStoreAction(StoreAction action);
    void setStencilStoreAction(StoreAction action);
    void endEncoding();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mtl
