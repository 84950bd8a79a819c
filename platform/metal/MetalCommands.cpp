/*
 * Puts recorded GPU work on one Vulkan queue in a fixed order and reports when it is done. A
 * command buffer borrows a pool, a Vulkan command buffer and a fence from its queue, encoders
 * record into them, and commit() hands the result over. The queue submits by sequence number, and
 * a completion thread then waits for the fences in that same order, runs the handlers and sets the
 * final status. Status changes and the submission lists are guarded by the queue's mutex, and
 * waiters sleep on its condition variable. Used recordings return to a small cache with a mutex of
 * its own.
 */
#include "platform/metal/MetalCommands.h"

#include "platform/metal/internal/DescriptorSetCache.h"
#include "platform/metal/internal/VulkanObjects.h"

#include <algorithm>
#include <cstring>

namespace Mtl {

// The queue.

QueueImpl::QueueImpl(std::shared_ptr<DeviceImpl> d) : device(std::move(d)) {}

QueueImpl::~QueueImpl() {
    for (const auto& recording : recordings) {
        vkDestroyCommandPool(device->device, recording.pool, nullptr);
        vkDestroyFence(device->device, recording.fence, nullptr);
    }
}

// A Vulkan command pool may be used by one thread at a time. With one pool per recording,
// different command buffers can be recorded on different threads without a lock. A pool that is
// still null after the locked block means the cache was empty, so a new set is built.
QueueImpl::Recording QueueImpl::takeRecording() {
    Recording recording;
    {
        std::lock_guard lock(recordingsMutex);
        if (!recordings.empty()) {
            recording = recordings.back();
            recordings.pop_back();
        }
    }
    if (recording.pool) {
        // Nothing of it is pending: it came back once its buffer completed or never went out.
        check(vkResetCommandPool(device->device, recording.pool, 0), "vkResetCommandPool");
        // After a completed submission the fence is still signalled. vkQueueSubmit needs it
        // unsignalled, and a wait on it would otherwise return before the new work ran.
        check(vkResetFences(device->device, 1, &recording.fence), "vkResetFences");
        return recording;
    }
    auto poolInfo = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // The pool has no flag for resetting single buffers, so its one buffer is recycled by
    // resetting the whole pool, as in the branch above.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = device->queueFamily;
    check(vkCreateCommandPool(device->device, &poolInfo, nullptr, &recording.pool), "vkCreateCommandPool");
    auto allocate = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = recording.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device->device, &allocate, &recording.commands), "vkAllocateCommandBuffers");
    auto fence = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    check(vkCreateFence(device->device, &fence, nullptr, &recording.fence), "vkCreateFence");
    return recording;
}

// The caller must be sure the GPU no longer uses the recording. At most KEPT_RECORDINGS sets are
// cached; a surplus one is destroyed after the lock is released.
void QueueImpl::giveBack(const Recording& recording) {
    {
        std::lock_guard lock(recordingsMutex);
        if (recordings.size() < KEPT_RECORDINGS) {
            recordings.push_back(recording);
            return;
        }
    }
    vkDestroyCommandPool(device->device, recording.pool, nullptr);
    vkDestroyFence(device->device, recording.fence, nullptr);
}

// The thread holds a shared pointer to the queue, so the queue cannot be destroyed while the loop
// runs and stop() has to end it explicitly. This is not part of the constructor because
// shared_from_this() works only once a shared_ptr owns the object.
void QueueImpl::start() {
    completion = std::thread([self = shared_from_this()] { self->completionLoop(); });
}

void QueueImpl::stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (completion.joinable())
        completion.join();
}

// The sequence number is given out once, so a buffer enqueued by hand keeps its place when
// commit() calls this again. If A is enqueued before B but B is committed first, B stays in the
// committed list until A has been submitted.
void QueueImpl::enqueue(CommandBuffer::Impl& buffer) {
    std::lock_guard lock(mutex);
    if (buffer.enqueued)
        return;
    buffer.enqueued = true;
    buffer.sequence = nextEnqueue++;
    buffer.status = CommandBufferStatus::Enqueued;
}

void QueueImpl::abandon(std::uint64_t sequence) {
    std::lock_guard lock(mutex);
    abandoned[sequence] = true;
    submitReady();
}

void QueueImpl::commit(const std::shared_ptr<CommandBuffer>& buffer) {
    std::lock_guard lock(mutex);
    auto& impl = buffer->impl();
    impl.status = CommandBufferStatus::Committed;
    committed[impl.sequence] = buffer;
    submitReady();
    changed.notify_all();
}

// The caller must hold the mutex. The loop goes on until the next number in line is neither
// abandoned nor committed, so one commit can release several buffers that were waiting behind it.
void QueueImpl::submitReady() {
    for (;;) {
        // A buffer destroyed after enqueue() but before commit() leaves a gap in the numbering.
        // Stepping over it keeps the later buffers from waiting for a number that will not be
        // committed.
        if (auto skipped = abandoned.find(nextSubmit); skipped != abandoned.end()) {
            abandoned.erase(skipped);
            ++nextSubmit;
            continue;
        }
        auto next = committed.find(nextSubmit);
        if (next == committed.end())
            return;
        std::shared_ptr<CommandBuffer> buffer = next->second;
        committed.erase(next);
        ++nextSubmit;
        auto& impl = buffer->impl();
        VkResult result = VK_ERROR_DEVICE_LOST;
        // A forced failure takes the same path as a real one: result keeps VK_ERROR_DEVICE_LOST,
        // which is -4, and that number ends up in the error text.
        if (failSubmissions > 0) {
            --failSubmissions;
        } else if (!impl.recorded) {
            result = VK_SUCCESS;
        } else {
            auto submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &impl.commands;
            // Vulkan wants access to a queue serialised, and DeviceImpl::immediate() submits to
            // the same one. The order here is the queue's own mutex first, then queueMutex.
            std::lock_guard queueLock(device->queueMutex);
            result = vkQueueSubmit(device->queue, 1, &submit, impl.fence);
        }
        if (result == VK_SUCCESS) {
            impl.status = CommandBufferStatus::Scheduled;
        } else {
            impl.status = CommandBufferStatus::Error;
            impl.error = "command buffer submission failed with VkResult " + std::to_string(result);
        }
        // Failed and empty buffers go in as well, so their handlers run in sequence order with all
        // the others.
        inFlight.push_back(std::move(buffer));
    }
}

// Handles one buffer at a time, oldest first. After stop() it still drains what is in flight and
// returns only when the list is empty.
void QueueImpl::completionLoop() {
    for (;;) {
        std::shared_ptr<CommandBuffer> buffer;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !inFlight.empty() || stopping; });
            if (inFlight.empty())
                return;
            // The buffer stays at the front of the list while its handlers run, so a CommandQueue
            // being destroyed waits for the handlers too. The mutex is released meanwhile, which
            // lets a handler call status() or commit another buffer.
            buffer = inFlight.front();
        }
        auto& impl = buffer->impl();
        // Only a buffer that really reached the device has a fence that will signal. Waiting on
        // the fence of an empty or failed one would not end.
        if (impl.status != CommandBufferStatus::Error && impl.recorded)
            vkWaitForFences(device->device, 1, &impl.fence, VK_TRUE, UINT64_MAX);
        // The handlers run before the buffer reports completion: whoever sees it completed
        // also sees what its handlers did.
        for (auto& handler : impl.handlers)
            handler(*buffer);
        {
            std::lock_guard lock(mutex);
            // Other threads only append to the list, so the front is still this buffer.
            inFlight.pop_front();
            if (impl.status != CommandBufferStatus::Error)
                impl.status = CommandBufferStatus::Completed;
            impl.handlers.clear();
            // The GPU is done with the buffers and textures the encoders recorded, so the
            // references that kept them alive can go.
            impl.retained.clear();
        }
        changed.notify_all();
    }
}

// Error is set at submission, before the handlers have run, so it does not end the wait by itself.
// The emptied handler list shows that the completion thread has finished with the buffer. The last
// comparison needs the status values to be in lifecycle order.
void QueueImpl::wait(const CommandBuffer::Impl& buffer, CommandBufferStatus atLeast) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
        if (buffer.status == CommandBufferStatus::Error)
            return buffer.handlers.empty();
        if (atLeast == CommandBufferStatus::Completed)
            return buffer.status == CommandBufferStatus::Completed && buffer.handlers.empty();
        return buffer.status >= atLeast;
    });
}

CommandQueue::CommandQueue(std::shared_ptr<DeviceImpl> device) : impl_(std::make_shared<QueueImpl>(std::move(device))) {
    impl_->start();
}

CommandQueue::~CommandQueue() {
    // Everything committed runs to its end before the queue goes.
    {
        std::unique_lock lock(impl_->mutex);
        impl_->changed.wait(lock, [&] { return impl_->inFlight.empty(); });
    }
    impl_->stop();
}

void CommandQueue::failNextSubmissions(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->failSubmissions = count;
}

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
    auto impl = std::make_unique<CommandBuffer::Impl>();
    impl->queue = impl_;
    impl->device = impl_->device;
    const QueueImpl::Recording recording = impl_->takeRecording();
    impl->pool = recording.pool;
    impl->commands = recording.commands;
    impl->fence = recording.fence;
    auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(impl->commands, &begin);
    // Work of earlier buffers is visible to this one.
    fullBarrier(impl->commands);
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(std::move(impl)));
}

// Command buffers.

CommandBuffer::Impl::~Impl() = default;

CommandBuffer::CommandBuffer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CommandBuffer::~CommandBuffer() {
    auto queue = impl_->queue.lock();
    if (queue && impl_->enqueued && !impl_->committed)
        queue->abandon(impl_->sequence);
    // A committed buffer goes only once it completed (the queue holds it until then). Its
    // descriptor sets go before another buffer may take the recording.
    impl_->descriptorSets.reset();
    // The command buffer does not own its queue. If the queue is already gone there is no cache to
    // return to, and the Vulkan objects are destroyed here through the device.
    if (queue) {
        queue->giveBack({impl_->pool, impl_->commands, impl_->fence});
        return;
    }
    vkDestroyCommandPool(impl_->device->device, impl_->pool, nullptr);
    vkDestroyFence(impl_->device->device, impl_->fence, nullptr);
}

void CommandBuffer::enqueue() {
    if (auto queue = impl_->queue.lock())
        queue->enqueue(*impl_);
}

void CommandBuffer::commit() {
    auto queue = impl_->queue.lock();
    if (!queue || impl_->committed)
        return;
    // A buffer that was not enqueued by hand takes its place in the order now.
    queue->enqueue(*impl_);
    // Makes this buffer's writes visible to whatever is submitted next. It does not set recorded,
    // so a buffer holding only barriers still counts as empty.
    fullBarrier(impl_->commands);
    vkEndCommandBuffer(impl_->commands);
    impl_->committed = true;
    queue->commit(shared_from_this());
}

CommandBufferStatus CommandBuffer::status() const {
    auto queue = impl_->queue.lock();
    if (!queue)
        return impl_->status;
    std::lock_guard lock(queue->mutex);
    return impl_->status;
}

std::optional<std::string> CommandBuffer::error() const {
    auto queue = impl_->queue.lock();
    if (!queue)
        return impl_->error;
    std::lock_guard lock(queue->mutex);
    return impl_->error;
}

void CommandBuffer::waitUntilScheduled() {
    // Returns at once for a buffer that was not committed, since nothing would ever wake the wait.
    if (auto queue = impl_->queue.lock(); queue && impl_->committed)
        queue->wait(*impl_, CommandBufferStatus::Scheduled);
}

void CommandBuffer::waitUntilCompleted() {
    if (auto queue = impl_->queue.lock(); queue && impl_->committed)
        queue->wait(*impl_, CommandBufferStatus::Completed);
}

// The list is changed without a lock and the completion thread walks it, so handlers belong before
// commit().
void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer&)> handler) {
    impl_->handlers.push_back(std::move(handler));
}

// The encoder keeps a bare pointer to this command buffer, which must therefore outlive it.
std::shared_ptr<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() {
    return std::make_shared<BlitCommandEncoder>(*this);
}

std::shared_ptr<RenderCommandEncoder> CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& descriptor) {
    return std::make_shared<RenderCommandEncoder>(*this, descriptor);
}

// Blit encoders.

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer& owner) : owner_(&owner) {}

void BlitCommandEncoder::copyFromBuffer(const std::shared_ptr<Buffer>& buffer, std::size_t sourceOffset,
                                        std::size_t bytesPerRow, std::size_t bytesPerImage, const Size3& size,
                                        const std::shared_ptr<Texture>& texture, std::uint32_t slice,
                                        std::uint32_t level, const Origin& origin) {
    auto& impl = owner_->impl();
    const std::size_t pixel = bytesPerPixel(texture->pixelFormat());
    VkBufferImageCopy copy{};
    copy.bufferOffset = sourceOffset;
    // Vulkan counts a row in texels, not bytes: 1024 bytes per row of a 4-byte format give 256.
    copy.bufferRowLength = static_cast<std::uint32_t>(bytesPerRow / pixel);
    // The image height is counted in rows: 65536 bytes per image at 1024 per row give 64. Zero
    // tells Vulkan the images are packed by the copy's own height, and the lower bound of 1 avoids
    // a division by zero.
    copy.bufferImageHeight =
        bytesPerImage ? static_cast<std::uint32_t>(bytesPerImage / std::max<std::size_t>(bytesPerRow, 1)) : 0;
    copy.imageSubresource = {texture->handle().aspect, level, slice, 1};
    copy.imageOffset = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                        static_cast<std::int32_t>(origin.z)};
    copy.imageExtent = {size.width, size.height, std::max<std::uint32_t>(size.depth, 1)};
    impl.recorded = true;
    vkCmdCopyBufferToImage(impl.commands, buffer->handle().buffer, texture->handle().image, VK_IMAGE_LAYOUT_GENERAL, 1,
                           &copy);
    // The Vulkan commands hold bare handles, so these references keep both objects alive until
    // completion.
    impl.retained.push_back(buffer);
    impl.retained.push_back(texture);
}

void BlitCommandEncoder::copyFromTexture(const std::shared_ptr<Texture>& texture, std::uint32_t slice,
                                         std::uint32_t level, const Origin& origin, const Size3& size,
                                         const std::shared_ptr<Buffer>& buffer, std::size_t destinationOffset,
                                         std::size_t bytesPerRow, std::size_t) {
    auto& impl = owner_->impl();
    // The depth of a depth-stencil texture is one float per texel in memory.
    const std::size_t pixel = isDepthStencil(texture->pixelFormat()) ? 4 : bytesPerPixel(texture->pixelFormat());
    VkBufferImageCopy copy{};
    copy.bufferOffset = destinationOffset;
    // For a depth texture 1024 bytes per row are 1024 / 4 = 256 texels. The 8 bytes that
    // bytesPerPixel() counts, stencil included, would give 128.
    copy.bufferRowLength = static_cast<std::uint32_t>(bytesPerRow / pixel);
    // A depth-stencil texture gives its depth.
    copy.imageSubresource = {isDepthStencil(texture->pixelFormat()) ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                                    : texture->handle().aspect,
                             level, slice, 1};
    copy.imageOffset = {static_cast<std::int32_t>(origin.x), static_cast<std::int32_t>(origin.y),
                        static_cast<std::int32_t>(origin.z)};
    copy.imageExtent = {size.width, size.height, std::max<std::uint32_t>(size.depth, 1)};
    impl.recorded = true;
    vkCmdCopyImageToBuffer(impl.commands, texture->handle().image, VK_IMAGE_LAYOUT_GENERAL, buffer->handle().buffer, 1,
                           &copy);
    impl.retained.push_back(buffer);
    impl.retained.push_back(texture);
}

// Fills each level by scaling down the one above it, for all layers at once. Level 0 must already
// hold its contents.
void BlitCommandEncoder::generateMipmapsForTexture(const std::shared_ptr<Texture>& texture) {
    auto& impl = owner_->impl();
    impl.recorded = true;
    std::int32_t width = static_cast<std::int32_t>(texture->width());
    std::int32_t height = static_cast<std::int32_t>(texture->height());
    for (std::uint32_t level = 1; level < texture->mipmapLevelCount(); ++level) {
        // Sizes halve rounding down but stop at 1: 5x3 becomes 2x1, then 1x1.
        const std::int32_t next_w = std::max(1, width / 2), next_h = std::max(1, height / 2);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, texture->layerCount()};
        blit.srcOffsets[1] = {width, height, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, texture->layerCount()};
        blit.dstOffsets[1] = {next_w, next_h, 1};
        vkCmdBlitImage(impl.commands, texture->handle().image, VK_IMAGE_LAYOUT_GENERAL, texture->handle().image,
                       VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
        // The next pass reads the level just written, so that write has to finish first.
        fullBarrier(impl.commands);
        width = next_w;
        height = next_h;
    }
    impl.retained.push_back(texture);
}

// The barrier orders this encoder's writes before later encoders of the same buffer. Repeated
// calls add nothing.
void BlitCommandEncoder::endEncoding() {
    if (!ended_)
        fullBarrier(owner_->impl().commands);
    ended_ = true;
}

}  // namespace Mtl
