// Render scopes of the Metal renderer: their four command buffers, the texture
// jobs run when a scope ends, read-backs and the retirement of finished draws.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <cstdlib>
#include <cstring>

namespace BV::Diorel::Rendering {

namespace {

// Does nothing while the buffer reports no error. The format needs exactly one %s, which receives
// the error text.
void throwOnError(const Mtl::CommandBuffer& buffer, const char* format) {
    if (auto error = buffer.error())
        throw Exception(string_format(format, error->c_str()));
}

}  // namespace

// Opens a scope with one buffer per stage. The previous scope must have ended first, because the
// four pointers are overwritten without a check.
void MtlRenderer::beginRenderScope() {
    auto& states = *commandBufferStates;
    std::tie(states.mainId, states.main) = states.createCommandBufferWithID(*commandQueue);
    states.mips = commandQueue->commandBuffer();
    states.uploads = commandQueue->commandBuffer();
    states.copies = commandQueue->commandBuffer();
    // Enqueuing reserves each buffer's place in the queue, whatever order they are filled in:
    // texture data arrives first, mip levels are built from it, the draws sample both, and the
    // copies read what the draws produced. Swapping two of these lines would let a stage read
    // stale contents.
    states.uploads->enqueue();
    states.mips->enqueue();
    states.main->enqueue();
    states.copies->enqueue();
    // Finished draws give back their uniform space here, before the new scope records anything.
    retireCompletedDraws();
}

// Polls the tracked buffers without blocking; one that is still pending stays for a later scope.
void MtlRenderer::retireCompletedDraws() {
    auto& states = *commandBufferStates;
    for (auto entry = states.tracked.begin(); entry != states.tracked.end();) {
        // A failed buffer ran nothing: its uniform buffers are free again as well.
        const auto status = entry->second->status();
        if (status != Mtl::CommandBufferStatus::Completed && status != Mtl::CommandBufferStatus::Error) {
            ++entry;
            continue;
        }
        const std::int32_t id = entry->first;
        uniformRing->retire(static_cast<std::uint32_t>(id));
        // One id can have several listeners, so all of them are told before any is removed. A
        // listener must not add or remove listeners from inside its callback, as this loop is
        // still walking the container.
        for (auto& [listenerId, item] : states.listeners)
            if (listenerId == id)
                item->commandBufferCompleted(static_cast<std::uint32_t>(id));
        std::erase_if(states.listeners, [&](const auto& listener) { return listener.first == id; });
        // Erasing yields the next entry, which is why the loop header doesn't advance.
        entry = states.tracked.erase(entry);
    }
}

// Encodes the queued texture jobs, closes any open encoder, commits the four buffers and waits as
// far as the caller asked. A null main buffer means that no scope is open, so a repeated call
// returns at once.
void MtlRenderer::endRenderScope(CommandBufferWaitType wait) {
    auto& states = *commandBufferStates;
    if (!states.main)
        return;
    // The jobs write to buffers of their own, so a render encoder still open on the main buffer
    // doesn't get in their way.
    applyUploadTexturesJobs();
    applyGenMipsJobs();
    applyCopyTexturesJobs();
    if (renderEncoder) {
        if (isRenderTargetActive())
            endRenderTarget(StoreAction::DontCare, StoreAction::DontCare);
        // A target that opened this scope has ended it with itself.
        if (!states.main)
            return;
        // Checked again because ending the target may already have released the encoder. Metal
        // doesn't allow a commit while an encoder is open.
        if (renderEncoder) {
            renderEncoder->endEncoding();
            renderEncoder.reset();
        }
    }
    // Every buffer is committed, a failed one included, so that the GPU runs the later
    // ones and each completes (with its error) rather than leaving a waiter for ever.
    std::shared_ptr<Mtl::CommandBuffer> main = states.main;
    // These local references keep the buffers alive for the waiting and error checks below, after
    // the shared state has been cleared.
    const std::shared_ptr<Mtl::CommandBuffer> uploads = states.uploads, mips = states.mips, copies = states.copies;
    for (const auto& buffer : {uploads, mips, main, copies})
        buffer->commit();
    states.uploads.reset();
    states.main.reset();
    states.mainId = 0;
    states.mips.reset();
    states.copies.reset();
    switch (wait) {
        case CommandBufferWaitType::Scheduled:
            // Past the Committed status the buffer is already scheduled or finished, and there is
            // nothing to wait for.
            if (main->status() == Mtl::CommandBufferStatus::Committed)
                main->waitUntilScheduled();
            break;
        case CommandBufferWaitType::Completed:
            // This waits for the main buffer alone; the copies are committed after it and may
            // still be running on return.
            if (main->status() != Mtl::CommandBufferStatus::Completed)
                main->waitUntilCompleted();
            break;
        case CommandBufferWaitType::None: break;
    }
    // A failure shows once the buffer has run; the queue runs them in commit order.
    throwOnError(*uploads, "Failed to commit upload command buffer, error %s");
    // The first failure throws, so errors of the buffers after it are not reported.
    throwOnError(*mips, "Failed to commit mip command buffer, error %s");
    throwOnError(*main, "Failed to commit command buffer, error %s");
    throwOnError(*copies, "Failed to commit command buffer, error %s");
}

// Keyed by address, so a texture queued twice in a scope is uploaded once. The stored shared
// pointer keeps it alive until the job has been encoded.
void MtlRenderer::addUploadJob(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    uploadJobs[texture.get()] = texture;
}

void MtlRenderer::addMipmapJob(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    mipmapJobs[texture.get()] = texture;
}

// Entries that are not an MtlTexture are skipped and dropped with the rest when the queue is
// cleared.
void MtlRenderer::applyUploadTexturesJobs() {
    if (uploadJobs.empty())
        return;
    auto encoder = commandBufferStates->uploads->blitCommandEncoder();
    for (auto& [key, texture] : uploadJobs)
        if (auto* mtl = dynamic_cast<MtlTexture*>(texture.get()))
            mtl->executeUpload(*encoder);
    encoder->endEncoding();
    uploadJobs.clear();
    throwOnError(*commandBufferStates->uploads, "Failed to commit uploads command buffer, error %s");
}

// Textures without a Metal texture behind them are skipped, and their request is not kept for a
// later scope.
void MtlRenderer::applyGenMipsJobs() {
    if (mipmapJobs.empty())
        return;
    auto encoder = commandBufferStates->mips->blitCommandEncoder();
    for (auto& [key, texture] : mipmapJobs)
        if (auto* mtl = dynamic_cast<IMtlTexture*>(texture.get()); mtl && mtl->getTexture())
            encoder->generateMipmapsForTexture(mtl->getTexture());
    encoder->endEncoding();
    mipmapJobs.clear();
    throwOnError(*commandBufferStates->mips, "Failed to commit mips command buffer, error %s");
}

// Queues a read-back of the whole top level; the copy is encoded when the scope ends and the
// result is fetched through getImage. A null texture fails the cast and throws too.
void MtlRenderer::readImageAsync(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                 std::shared_ptr<void> userData) {
    auto* mtl = dynamic_cast<IMtlTexture*>(texture.get());
    if (!mtl)
        throw Exception("Metal renderer: source texture is not metal texture");
    const std::uint32_t w = texture->getWidth(), h = texture->getHeight();
    // The size of a texel comes from the texture's real format, float targets included.
    const std::uint32_t b = readBackBytesPerPixel(mtl->getPixelFormat());
    // Rows are packed without padding: 100 x 50 texels of 4 bytes give rows of 400 bytes and a
    // buffer of 20000. The cast comes first so that the product is computed in std::size_t; 16384
    // x 16384 x 16 would wrap to 0 in 32 bits.
    auto buffer = device->newBuffer(std::size_t(w) * b * h);
    copyJobs.emplace_back(buffer, texture, Mtl::Region{{0, 0, 0}, {w, h, 1}}, 0, static_cast<std::int32_t>(w * b),
                          std::move(userData));
}

void MtlRenderer::applyCopyTexturesJobs() {
    if (copyJobs.empty())
        return;
    auto& states = *commandBufferStates;
    auto encoder = states.copies->blitCommandEncoder();
    // Holds what the completion handler needs, so that it touches neither the texture nor the job
    // list, which is cleared before the GPU runs.
    struct ReadBack {
        std::shared_ptr<void> userData;
        std::uint32_t width, height, bytesPerRow;
        Graphics::INativeTexture::Format format;
        std::shared_ptr<Mtl::Buffer> buffer;
    };
    std::vector<ReadBack> readBacks;
    for (const CopyJob& job : copyJobs) {
        auto* mtl = dynamic_cast<IMtlTexture*>(job.texture.get());
        if (!mtl)
            throw Exception("Metal renderer: source texture is not metal texture");
        encoder->copyFromTexture(mtl->getTexture(), 0, static_cast<std::uint32_t>(job.level), job.region.origin,
                                 job.region.size, job.buffer, 0, static_cast<std::size_t>(job.bytesPerRow),
                                 job.buffer->length());
        readBacks.push_back({job.userData, job.texture->getWidth(), job.texture->getHeight(),
                             static_cast<std::uint32_t>(job.bytesPerRow), job.texture->getFormat(), job.buffer});
    }
    encoder->endEncoding();
    copyJobs.clear();
    // Remembered beyond the end of the scope, so that completeAllReadingImages still has a buffer
    // to wait on.
    states.lastCopies = states.copies;
    // The handler holds the queue of finished images only weakly: after the renderer is gone
    // it has nobody to hand the images to. A failed buffer hands the user data back without image.
    std::weak_ptr<CompletedImages> weak = completedImages;
    // Metal requires handlers to be added before the commit, which endRenderScope does after this
    // returns. The handler may run on another thread, hence the mutex shared with getImage.
    states.copies->addCompletedHandler([weak, readBacks = std::move(readBacks)](Mtl::CommandBuffer& buffer) {
        auto completed = weak.lock();
        if (!completed)
            return;
        const bool failed = buffer.status() == Mtl::CommandBufferStatus::Error;
        std::lock_guard lock(completed->mutex);
        // The lock is held for the whole batch, so its images appear together and in the order
        // they were requested.
        for (const ReadBack& entry : readBacks) {
            std::shared_ptr<ImageObjC> image;
            if (!failed) {
                const std::size_t length = entry.buffer->length();
                // The image gets its own copy of the pixels, released by the std::free deleter
                // that matches this malloc.
                auto* bytes = static_cast<unsigned char*>(std::malloc(length));
                std::memcpy(bytes, entry.buffer->contents(), length);
                image = std::make_shared<ImageObjC>(
                    bytes, static_cast<int>(entry.width), static_cast<int>(entry.height), entry.bytesPerRow,
                    toBVColorspace(entry.format), [](unsigned char* pixels) { std::free(pixels); });
            }
            completed->images.emplace_back(std::move(image), entry.userData);
        }
    });
}

// Takes the oldest finished read-back without waiting for the GPU. An empty optional means none is
// ready, while an entry with a null image is a failed read-back that still carries its user data.
std::optional<std::pair<std::shared_ptr<ImageObjC>, std::shared_ptr<void>>> MtlRenderer::getImage() {
    std::lock_guard lock(completedImages->mutex);
    if (completedImages->images.empty())
        return std::nullopt;
    auto entry = std::move(completedImages->images.front());
    completedImages->images.pop_front();
    return entry;
}

// A snapshot: a completion handler may add images right after the lock is released.
std::size_t MtlRenderer::completedImageCount() {
    std::lock_guard lock(completedImages->mutex);
    return completedImages->images.size();
}

// Blocks on the newest copy buffer; earlier scopes committed theirs before it. Requests still
// queued in an open scope are not covered, since they are encoded when that scope ends.
void MtlRenderer::completeAllReadingImages() {
    auto& states = *commandBufferStates;
    if (!states.lastCopies)
        return;
    if (states.lastCopies->status() != Mtl::CommandBufferStatus::Completed)
        states.lastCopies->waitUntilCompleted();
    // Dropping the reference makes the next call return at once until another scope has encoded
    // copies.
    states.lastCopies.reset();
}

}  // namespace BV::Diorel::Rendering
