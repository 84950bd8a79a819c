/*
 * Passes stream descriptions and audio blocks to a list of weakly held sub-processors, one after
 * another under a single mutex. Both paths go through walk, which also removes entries whose owner
 * is gone. Sub-processors share the sample buffer, so one that changes it in place feeds those
 * after it in the list.
 */
#include "Src/Audio/AudioProcessor/AudioProcessor.h"

#include <exception>

#include "Src/Common/Log.h"

namespace BV::Audio {

// channels_ and rate_ are initialised from info_, which must therefore be declared before them.
AudioProcessor::AudioProcessor()
    : mutex_(std::make_shared<std::mutex>()), channels_(info_.channelsCount), rate_(info_.discretization) {}

// The caller must hold the mutex, since the list is changed here.
template <class Call>
void AudioProcessor::walk(Call call) {
    for (auto it = subProcessors_.begin(); it != subProcessors_.end();) {
        // The strong reference keeps the sub-processor alive until its call ends, even if its
        // owner lets go meanwhile.
        if (auto subProcessor = it->lock()) {
            // A failing sub-processor must not end the host's audio callback nor
            // cost the others their block.
            try {
                call(*subProcessor);
            } catch (const std::exception& error) {
                // One flag serves every sub-processor: after the first failure, later ones pass
                // without a log line.
                if (!failureLogged_)
                    BV_LOG_ERROR("[AudioProcessor] sub-processor failed: %s\n", error.what());
                failureLogged_ = true;
            } catch (...) {
                if (!failureLogged_)
                    BV_LOG_ERROR("[AudioProcessor] sub-processor failed\n");
                failureLogged_ = true;
            }
            ++it;
        } else {
            it = subProcessors_.erase(it);
        }
    }
    entryCount_.store(subProcessors_.size(), std::memory_order_release);
}

void AudioProcessor::initAudio(const AudioInfo& info) {
    // Compared without the mutex, so a repeated description costs no wait. A change of chunkSize
    // alone also returns here.
    if (info.channelsCount == channels_.load(std::memory_order_acquire) &&
        info.discretization == rate_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(*mutex_);
    info_ = info;
    channels_.store(info.channelsCount, std::memory_order_release);
    rate_.store(info.discretization, std::memory_order_release);
    walk([this](IAudioSubProcessor& subProcessor) { subProcessor.initAudio(info_); });
}

void AudioProcessor::processAudio(float* samples, std::size_t count) {
    std::lock_guard<std::mutex> guard(*mutex_);
    walk([samples, count](IAudioSubProcessor& subProcessor) { subProcessor.processAudio(samples, count); });
}

AudioInfo AudioProcessor::getAudioInfo() const {
    // Keeps the copy from mixing fields of two descriptions while initAudio writes.
    std::lock_guard<std::mutex> guard(*mutex_);
    return info_;
}

}  // namespace BV::Audio
