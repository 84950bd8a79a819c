#pragma once
// A speaker output of our own for hosts without one (the host tool, tests):
// each decoded chunk (after the process callback, which may make it stereo)
// is resampled to the process-wide output queue's format and played there
// while the player plays.

#include <memory>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"

namespace BV::Audio {

class QueueSpeakerOutputFactory final : public ISpeakerOutputFactory {
public:
    std::shared_ptr<ISpeakerAudioOutput> createSpeakerOutput(std::shared_ptr<Threading::ThreadPool> pool) override;
};

}  // namespace BV::Audio
