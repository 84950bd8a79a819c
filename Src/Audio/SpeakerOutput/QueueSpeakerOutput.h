#pragma once
// A speaker output of our own for hosts without one (the host tool, tests):
// each decoded chunk (after the process callback, which may make it stereo)
// is resampled to the process-wide output queue's format and played there
// while the player plays.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"

namespace BV::Audio {

class QueueSpeakerOutputFactory final : public ISpeakerOutputFactory {
public:
    std::shared_ptr<ISpeakerAudioOutput> createSpeakerOutput(std::shared_ptr<Threading::ThreadPool> pool) override;
    // The output frames its live outputs hold, converted but not yet mixed: how long the
    // sound they are given now waits before the output queue plays it.
    std::uint64_t queuedFrames() const;
    // The output frames its outputs have been given since it was made, converted (mixed, still
    // held, or dropped unheard by a reset). An output plays its frames in the order given, so
    // with one output the sound it is given next is heard after that many frames of its sound,
    // whatever silence the output queue plays between.
    std::uint64_t givenFrames() const { return given_->load(); }

    struct Queued;

private:
    mutable std::mutex lock_;
    std::vector<std::weak_ptr<Queued>> outputs_;
    std::shared_ptr<std::atomic<std::uint64_t>> given_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace BV::Audio
