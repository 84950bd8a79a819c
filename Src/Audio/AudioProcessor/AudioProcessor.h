#pragma once
// The engine's one entry for host audio. Owners register sub-processors with
// createSubProcessor and keep them alive through the returned wrapper; every
// block is passed in place through each live one, in owner-identity order
// (not registration order). The processor owns none of them.
//
// A sub-processor that throws is skipped for that call (its error logged
// once); the others still see the block.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "Src/Common/AudioInfo.h"
#include "Src/Audio/AudioProcessor/AudioSubProcessorWrapper.h"
#include "Src/Audio/AudioProcessor/IAudioSubProcessor.h"

namespace BV::Audio {

class AudioProcessor {
public:
    AudioProcessor();

    // Ignored when the channel count and the rate are unchanged (chunkSize alone
    // is neither stored nor passed on).
    void initAudio(const AudioInfo& info);
    void processAudio(float* samples, std::size_t count);
    // Expired entries count until the next walk erases them.
    bool hasAudioProcessing() const { return entryCount_.load(std::memory_order_acquire) != 0; }
    AudioInfo getAudioInfo() const;

    template <class T>
    std::shared_ptr<AudioSubProcessorWrapper<T>> createSubProcessor() {
        // Not make_shared: the set's weak reference would keep the whole object's storage
        // (a chain's buffers) until the next walk, which never comes while no audio runs.
        auto subProcessor = std::shared_ptr<T>(new T());
        {
            std::lock_guard<std::mutex> guard(*mutex_);
            subProcessor->initAudio(info_);
            subProcessors_.insert(std::weak_ptr<IAudioSubProcessor>(subProcessor));
            entryCount_.store(subProcessors_.size(), std::memory_order_release);
        }
        return std::make_shared<AudioSubProcessorWrapper<T>>(mutex_, std::move(subProcessor));
    }

private:
    template <class Call>
    void walk(Call call);

    std::shared_ptr<std::mutex> mutex_;
    std::set<std::weak_ptr<IAudioSubProcessor>, std::owner_less<std::weak_ptr<IAudioSubProcessor>>> subProcessors_;
    AudioInfo info_;
    std::atomic<std::int32_t> channels_;
    std::atomic<std::int32_t> rate_;
    std::atomic<std::size_t> entryCount_{0};
    bool failureLogged_ = false;
};

}  // namespace BV::Audio
