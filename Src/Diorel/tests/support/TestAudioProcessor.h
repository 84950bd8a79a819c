#pragma once
// The audio processor that test lens effects hand their scenes: a lens effect of the host
// must have one, or its scene refuses to start.

#include <memory>

#include "Src/Audio/AudioProcessor/AudioProcessor.h"

namespace BV::Diorel::Testing {

inline const std::shared_ptr<Audio::AudioProcessor>& testAudioProcessor() {
    static const auto processor = std::make_shared<Audio::AudioProcessor>();
    return processor;
}

// The delegates with the test processor unless they name a processor of their own.
template <typename Delegates>
Delegates withAudioProcessor(Delegates delegates) {
    if (delegates.audioProcessor.expired())
        delegates.audioProcessor = testAudioProcessor();
    return delegates;
}

}  // namespace BV::Diorel::Testing
