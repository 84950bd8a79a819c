#pragma once
// Audio input queues of the AudioToolbox shape: a queue records linear PCM
// into buffers the client allocates and enqueues; each filled buffer comes
// back through the input callback on the queue's own thread, and the client
// enqueues it again. A queue whose buffers are all out drops what it records.
//
// Sources: ALSA's default capture device (the default), or a synthetic sine
// source that tests choose with setInputSourceForTesting.

#include <cstdint>
#include <functional>
#include <memory>

namespace Platform::AudioQueue {

using Status = int32_t;  // 0 is success
inline constexpr Status NO_ERR = 0;
// Four-character codes, as the system's statuses read.
inline constexpr Status ERR_INVALID_PARAMETER = -50;
inline constexpr Status ERR_INVALID_DEVICE = 0x21646576;     // '!dev'
inline constexpr Status ERR_QUEUE_INVALIDATED = 0x216F7071;  // '!opq'

inline constexpr uint32_t FORMAT_LINEAR_PCM = 0x6C70636D;  // 'lpcm'
inline constexpr uint32_t FORMAT_FLAG_SIGNED_INTEGER = 4;

struct StreamDescription {
    double sampleRate = 0;
    uint32_t formatId = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
};

struct Buffer {
    void* audioData = nullptr;
    uint32_t audioDataBytesCapacity = 0;
    uint32_t audioDataByteSize = 0;
    uint64_t startHostTime = 0;  // host clock ticks (nanoseconds) of the first sample
};

struct Queue;
using QueueRef = Queue*;
using InputCallback = void (*)(void* userData, QueueRef queue, Buffer* buffer);

// 16-bit signed interleaved PCM only; callbacks arrive on the queue's thread.
Status newInput(const StreamDescription& format, InputCallback callback, void* userData, QueueRef* queue);
Status allocateBuffer(QueueRef queue, uint32_t bytes, Buffer** buffer);
Status freeBuffer(QueueRef queue, Buffer* buffer);
Status enqueueBuffer(QueueRef queue, Buffer* buffer);
Status start(QueueRef queue);
// Immediate: returns once no callback runs any more.
Status stop(QueueRef queue, bool immediate);
// Stops the queue and frees it with its buffers.
Status dispose(QueueRef queue, bool immediate);

// Where a queue's samples come from: fills `bytes` with interleaved 16-bit
// samples and blocks until they are due; false when the source failed.
class Source {
public:
    virtual ~Source() = default;
    virtual bool open(double sampleRate, uint32_t channels) = 0;
    virtual bool read(int16_t* samples, uint32_t frames) = 0;
    virtual void close() = 0;
};

// A 440 Hz sine paced by the steady clock; `failOpen` makes opening fail.
std::unique_ptr<Source> makeSineSource(bool failOpen = false);
std::unique_ptr<Source> makeAlsaSource();
// The maker of the next queues' sources (null: ALSA again).
void setInputSourceForTesting(std::function<std::unique_ptr<Source>()> maker);

}  // namespace Platform::AudioQueue
