#pragma once
// The profiling records of a lens's life: its loading as an asynchronous scope from its
// creation to its first use, the statistics session of its use, and the recording state
// beside them. Each writes only while regression monitoring or production CPU profiling
// is on.

#include <cstdint>

namespace BV {

class ComplexEffect;
class ProfilingStatsListener;

namespace LensUsageProfiling {

bool isOn();
void createEffect(ComplexEffect& effect);
void beginEffectUsage(ComplexEffect& effect, std::uint8_t recordingState);
// Then, profiling on or not, makes `listener` the listener of the engine's metrics reader.
void endEffectUsage(ComplexEffect& effect, ProfilingStatsListener* listener);
void notifyRecordingState(std::uint8_t recordingState);
// `listener` stops hearing of the metrics reader's sessions, when it is the one it tells.
void stopListening(ProfilingStatsListener* listener);

}  // namespace LensUsageProfiling
}  // namespace BV
