/*
 * Spreads texture reads over several readers in two ways. The queue starts each request at once on
 * a free reader, drops it if there is none, and finishes the oldest read when an image is asked
 * for. The pool lets requests wait, hands them to idle contexts during update, and stores each
 * image as its read finishes. User data travels with a request and comes back beside its image,
 * and a reader is reused once its read is over.
 */
#include "Src/OpenGL/Textures/AsyncTextureReaderQueue.h"

#include "Src/Common/Log.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

AsyncTextureReaderQueue::AsyncTextureReaderQueue(int count, bool warm, Factory factory)
    : warmUp(warm), readerCount(count) {
    if (count <= 0) {
        availableReaders.push_back(std::make_unique<AsyncTextureReaderImmediate>());
        usesDataColorSpace = availableReaders.front()->usesDataColorSpace();
        readerCount = 0;
        warmUp = false;  // an immediate reader cannot finish twice
        return;
    }
    auto first = factory();
    // A zero-copy image goes on using its reader's buffer after the finish, so one reader is
    // added: a count of 2 makes 3. The first reader is questioned before it is moved away.
    const int extra = first->isZeroCopy() ? 1 : 0;
    usesDataColorSpace = first->usesDataColorSpace();
    availableReaders.push_back(std::move(first));
    while (static_cast<int>(availableReaders.size()) < count + extra)
        availableReaders.push_back(factory());
}

AsyncTextureReaderQueue::~AsyncTextureReaderQueue() {
    userDataPool.clear();
    pendingReads.clear();
    availableReaders.clear();
}

std::unique_ptr<AsyncTextureReader> AsyncTextureReaderQueue::takeReader() {
    // The total is fixed up front because skipped readers go to the back of the same queue; each
    // is looked at once and the loop ends even if none is writable.
    for (std::size_t looked = 0, total = availableReaders.size(); looked < total; ++looked) {
        std::unique_ptr<AsyncTextureReader> reader = std::move(availableReaders.front());
        availableReaders.pop_front();
        if (reader->isWritable())
            return reader;
        BV_LOG_DEBUG("[AsyncTextureReaderQueue] Unwritable reader first in queue\n");
        availableReaders.push_back(std::move(reader));
    }
    BV_LOG_INFO("[AsyncTextureReaderQueue] no readers ready to accept data");
    return nullptr;
}

void AsyncTextureReaderQueue::enqueueReadingImage(SharedTexture texture, AsyncTextureReader::ImageProcessor processor,
                                                  std::shared_ptr<void> userData, ColorSpace colorSpace) {
    std::unique_ptr<AsyncTextureReader> reader = takeReader();
    // With no reader free the request is dropped without an error to the caller, and no image will
    // come back for it.
    if (!reader)
        return;
    reader->setImageProcessor(std::move(processor));
    reader->setColorSpace(colorSpace);
    try {
        reader->doStartReadingTexture(std::move(texture));
    } catch (...) {
        // The reader returns to the free list, or each failed start would leave the queue one
        // reader short.
        availableReaders.push_back(std::move(reader));
        throw;
    }
    pendingReads.push_back({std::move(reader), std::move(userData)});
}

AsyncTextureReaderQueue::Result AsyncTextureReaderQueue::getImage() {
    if (pendingReads.empty())
        return {};
    PendingRead& oldest = pendingReads.front();
    // If this throws, the read stays at the front and can be finished by a later call.
    std::shared_ptr<ImageObjC> image = oldest.reader->doFinishReadingTexture();
    // Copied rather than moved, since during warm-up the same read is handed out again.
    std::shared_ptr<void> userData = oldest.userData;
    // During warm-up the oldest read stays queued and is finished repeatedly. With readerCount 2,
    // calls one and two return it and keep it; call three returns it and frees its reader.
    if (!(warmUp && imagesTaken < readerCount)) {
        availableReaders.push_back(std::move(oldest.reader));
        pendingReads.pop_front();
    }
    ++imagesTaken;
    return {std::move(image), std::move(userData)};
}

void AsyncTextureReaderQueue::discardImage() {
    if (pendingReads.empty() || (warmUp && imagesTaken < readerCount))
        return;
    availableReaders.push_back(std::move(pendingReads.front().reader));
    pendingReads.pop_front();
}

void AsyncTextureReaderQueue::discardReadersPendingRead() {
    while (!pendingReads.empty()) {
        availableReaders.push_back(std::move(pendingReads.front().reader));
        pendingReads.pop_front();
    }
}

void AsyncTextureReaderQueue::clearStartReadingResources() {
    // Reads under way are abandoned first, along with their user data, so that no started read
    // loses its resources halfway.
    discardReadersPendingRead();
    for (auto& reader : availableReaders)
        reader->doClearStartReadingResources();
}

void AsyncTextureReaderQueue::clearFinishReadingResources() {
    discardReadersPendingRead();
    for (auto& reader : availableReaders)
        reader->doClearFinishReadingResources();
}

bool AsyncTextureReaderQueue::isContextSensitive() const {
    // With all readers busy there is none to ask, and the stricter answer is given.
    return availableReaders.empty() ? true : availableReaders.front()->isContextSensitive();
}

AsyncTextureReaderPool::AsyncTextureReaderPool(int count, Factory factory) {
    // A count of zero or less still gives one context, so front() below is valid.
    contexts.resize(static_cast<std::size_t>(std::max(count, 1)));
    for (ReadImageContext& context : contexts)
        context.reader = factory();
    usesDataColorSpace = contexts.front().reader->usesDataColorSpace();
}

AsyncTextureReaderPool::~AsyncTextureReaderPool() {
    try {
        clearReadingResources();
    } catch (const std::exception& error) {
        BV_LOG_ERROR("[AsyncTextureReaderPool] %s\n", error.what());
    } catch (...) {
    }
}

void AsyncTextureReaderPool::startReadImage(SharedTexture texture, std::shared_ptr<void> userData,
                                            ColorSpace colorSpace) {
    // Only queued here; the read starts in a later update or completeAll.
    requests.push_back({std::move(texture), std::move(userData), colorSpace});
}

void AsyncTextureReaderPool::start(ReadImageContext& context) {
    // The request leaves the queue before it is tried, so one whose start throws is not tried
    // again.
    Request request = std::move(requests.front());
    requests.pop_front();
    context.state = 1;
    context.timeLeft = READ_BUDGET_SECONDS;
    context.userData = std::move(request.userData);
    try {
        context.reader->startReadingTexture(std::move(request.texture), request.colorSpace);
    } catch (...) {
        // Nothing was started: finishing this context would hand the
        // request's user data an image of an earlier read.
        context.userData.reset();
        context.state = 0;
        throw;
    }
}

void AsyncTextureReaderPool::finish(ReadImageContext& context) {
    // State 1 is kept if this throws, so the next update comes back to the same read.
    std::shared_ptr<ImageObjC> image = context.reader->finishReadingTexture();
    // Results are stored in the order reads finish, which may differ from the order of requests;
    // the user data tells them apart.
    results.emplace_back(std::move(image), std::move(context.userData));
    context.userData.reset();
    context.state = 0;
}

void AsyncTextureReaderPool::startIdle() {
    for (ReadImageContext& context : contexts) {
        if (requests.empty())
            return;
        if (context.state == 0)
            start(context);
    }
}

void AsyncTextureReaderPool::update(float elapsedSeconds, bool force) {
    for (ReadImageContext& context : contexts) {
        if (context.state != 1)
            continue;
        context.timeLeft -= elapsedSeconds;
        // Once the budget is spent the read is finished even if it is not ready, and that call may
        // block.
        if (force || context.timeLeft <= 0.0f || context.reader->isTextureReady())
            finish(context);
    }
    // Run after the loop, so contexts freed above take new requests in this same update and the
    // new reads are not charged for the time already elapsed.
    startIdle();
}

std::optional<AsyncTextureReaderPool::Result> AsyncTextureReaderPool::getImage() {
    // No value means that nothing has finished yet, while a result with a null image is a read
    // that gave none.
    if (results.empty())
        return std::nullopt;
    Result result = std::move(results.front());
    results.pop_front();
    return result;
}

void AsyncTextureReaderPool::completeAll() {
    bool hadRequests = true;
    while (hadRequests) {
        // Noted before startIdle empties the queue, so the last reads started get one more pass to
        // finish. With one idle context and two requests, pass one starts the first, pass two
        // finishes it and starts the second, and pass three finishes that and ends the loop.
        hadRequests = !requests.empty();
        for (ReadImageContext& context : contexts)
            if (context.state == 1)
                finish(context);
        startIdle();
    }
}

void AsyncTextureReaderPool::clearReadingResources() {
    // Finishing first means no reader loses its buffers mid-read; the images stay available
    // through getImage.
    completeAll();
    for (ReadImageContext& context : contexts) {
        context.reader->clearStartReadingResources();
        context.reader->clearFinishReadingResources();
    }
}

bool AsyncTextureReaderPool::isContextSensitive() const {
    return contexts.empty() ? true : contexts.front().reader->isContextSensitive();
}

}  // namespace BV
