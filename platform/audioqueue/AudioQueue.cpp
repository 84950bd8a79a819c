/*
 * Captures 16-bit PCM from a source on a thread of its own and hands it to a callback in buffers
 * supplied by the caller. A client creates a queue, allocates and enqueues buffers, then starts
 * it; the loop takes buffers in order, fills each and passes it to the callback, which enqueues it
 * again to have it reused. The queue's mutex guards the buffer lists, while the atomic running
 * flag ends the loop.
 */
#include "platform/audioqueue/AudioQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::AudioQueue {

namespace {

std::mutex makerMutex;
// Empty means the ALSA source. It is consulted once per queue, in newInput, so a change affects
// only queues made later.
std::function<std::unique_ptr<Source>()> sourceMaker;

std::unique_ptr<Source> makeSource() {
    std::lock_guard lock(makerMutex);
    return sourceMaker ? sourceMaker() : makeAlsaSource();
}

// Steady clock time in nanoseconds, the unit of a buffer's startHostTime.
uint64_t hostTimeNow() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

struct Queue {
    StreamDescription format;
    InputCallback callback = nullptr;
    void* userData = nullptr;
    std::unique_ptr<Source> source;
    std::mutex mutex;
    // Owns the Buffer objects. Their sample arrays are separate allocations, released by hand in
    // freeBuffer and dispose.
    std::vector<std::unique_ptr<Buffer>> buffers;
    // Borrowed pointers into buffers, oldest first. One must be removed here before its Buffer is
    // freed.
    std::deque<Buffer*> enqueued;
    std::thread thread;
    std::atomic<bool> running{false};

    void loop() {
        const uint32_t channels = format.channelsPerFrame;
        std::vector<int16_t> chunk;
        while (running) {
            Buffer* target = nullptr;
            uint32_t frames = 0;
            {
                std::lock_guard lock(mutex);
                if (!enqueued.empty()) {
                    target = enqueued.front();
                    enqueued.pop_front();
                }
            }
            // Rounds down to whole frames: 1024 bytes of stereo at 4 bytes a frame gives 256. With
            // no buffer waiting it still reads, so the source keeps being drained.
            frames = target ? target->audioDataBytesCapacity / format.bytesPerFrame : 240;
            chunk.resize(static_cast<size_t>(frames) * channels);
            // Taken before the read, so the time stamp precedes the wait for the samples.
            const uint64_t at = hostTimeNow();
            if (!source->read(chunk.data(), frames)) {
                running = false;
                if (target) {
                    std::lock_guard lock(mutex);
                    // Goes back to the front, unfilled, so the order of the buffers is kept.
                    enqueued.push_front(target);
                }
                return;
            }
            if (!target)
                continue;  // no buffer free: the input is dropped
            std::memcpy(target->audioData, chunk.data(), static_cast<size_t>(frames) * format.bytesPerFrame);
            target->audioDataByteSize = frames * format.bytesPerFrame;
            target->startHostTime = at;
            // Called without the mutex held, because enqueueBuffer locks it and a callback would
            // otherwise deadlock when returning its buffer.
            callback(userData, this, target);
        }
    }
};

Status newInput(const StreamDescription& format, InputCallback callback, void* userData, QueueRef* queue) {
    // Only packed 16-bit samples pass, since the loop reads int16_t values and copies them
    // straight through: stereo must have 4 bytes a frame, mono 2.
    if (!queue || !callback || format.formatId != FORMAT_LINEAR_PCM || format.bitsPerChannel != 16 ||
        !format.channelsPerFrame || format.bytesPerFrame != 2 * format.channelsPerFrame || format.sampleRate <= 0)
        return ERR_INVALID_PARAMETER;
    auto q = std::make_unique<Queue>();
    q->format = format;
    q->callback = callback;
    q->userData = userData;
    // The source is only created here; start opens the device.
    q->source = makeSource();
    *queue = q.release();
    return NO_ERR;
}

Status allocateBuffer(QueueRef queue, uint32_t bytes, Buffer** buffer) {
    if (!queue || !buffer || !bytes)
        return ERR_INVALID_PARAMETER;
    auto b = std::make_unique<Buffer>();
    b->audioData = new uint8_t[bytes]();
    b->audioDataBytesCapacity = bytes;
    *buffer = b.get();
    std::lock_guard lock(queue->mutex);
    // Moving the unique_ptr leaves the Buffer where it is, so the address given to the caller
    // stays valid as the vector grows.
    queue->buffers.push_back(std::move(b));
    return NO_ERR;
}

Status freeBuffer(QueueRef queue, Buffer* buffer) {
    if (!queue || !buffer)
        return ERR_INVALID_PARAMETER;
    std::lock_guard lock(queue->mutex);
    auto& list = queue->buffers;
    // Looks the pointer up by address without reading through it, so a foreign buffer is refused.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& b) { return b.get() == buffer; });
    if (it == list.end())
        return ERR_INVALID_PARAMETER;
    // Removes every occurrence, because enqueueBuffer accepts the same buffer more than once.
    queue->enqueued.erase(std::remove(queue->enqueued.begin(), queue->enqueued.end(), buffer), queue->enqueued.end());
    delete[] static_cast<uint8_t*>(buffer->audioData);
    list.erase(it);
    return NO_ERR;
}

Status enqueueBuffer(QueueRef queue, Buffer* buffer) {
    if (!queue || !buffer)
        return ERR_INVALID_PARAMETER;
    std::lock_guard lock(queue->mutex);
    if (std::none_of(queue->buffers.begin(), queue->buffers.end(), [&](auto& b) { return b.get() == buffer; }))
        return ERR_INVALID_PARAMETER;
    queue->enqueued.push_back(buffer);
    return NO_ERR;
}

Status start(QueueRef queue) {
    if (!queue)
        return ERR_INVALID_PARAMETER;
    if (queue->running)
        return NO_ERR;
    if (!queue->source || !queue->source->open(queue->format.sampleRate, queue->format.channelsPerFrame))
        return ERR_INVALID_DEVICE;
    // Set before the thread exists, or the loop could find it false and return at once.
    queue->running = true;
    queue->thread = std::thread(&Queue::loop, queue);
    return NO_ERR;
}

Status stop(QueueRef queue, bool) {
    if (!queue)
        return ERR_INVALID_PARAMETER;
    // The loop looks at this only between rounds, so the join below waits for the current read and
    // any callback after it.
    queue->running = false;
    // A thread that ended by itself after a failed read is still joinable, so stop also cleans up
    // and closes the source in that case.
    if (queue->thread.joinable()) {
        if (queue->thread.get_id() == std::this_thread::get_id())
            return ERR_QUEUE_INVALIDATED;  // a callback cannot wait for itself
        queue->thread.join();
        queue->source->close();
    }
    return NO_ERR;
}

Status dispose(QueueRef queue, bool immediate) {
    if (!queue)
        return ERR_INVALID_PARAMETER;
    stop(queue, immediate);
    // Only the sample arrays need freeing here; the Buffer objects go with the vector when the
    // queue is deleted.
    for (auto& b : queue->buffers)
        delete[] static_cast<uint8_t*>(b->audioData);
    delete queue;
    return NO_ERR;
}

void setInputSourceForTesting(std::function<std::unique_ptr<Source>()> maker) {
    std::lock_guard lock(makerMutex);
    sourceMaker = std::move(maker);
}

}  // namespace Platform::AudioQueue
