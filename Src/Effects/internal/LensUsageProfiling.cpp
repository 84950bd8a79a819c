/*
 * Records a lens's load and use as profiling markers, with the effect itself carrying the state
 * between calls. createEffect stores the id of the opened load scope in usageScopeId, and
 * beginEffectUsage needs that id to close the scope, so creation has to come first. The session
 * markers are matched by the effect's stats id instead. Each writer tests isOn at its own call,
 * while the listener calls go to the metrics reader without that test.
 */
#include "Src/Effects/internal/LensUsageProfiling.h"

#include <string>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Profiling/ProfilingStatsMetrics.h"
#include "Src/Effects/ComplexEffect.h"

namespace BV::LensUsageProfiling {

namespace {
constexpr std::uint8_t PREVIEW = 0;
constexpr std::string_view RECORDING_ON = "RecordingState.On";
constexpr std::string_view RECORDING_OFF = "RecordingState.Off";

std::string loadScopeName(const ComplexEffect& effect) { return "LoadEffect:" + effect.getEffectId(); }

ProfilingStatsMetrics* metricsReader() {
    // The cast gives null for a reader of another type, so callers test the result before touching
    // the listener.
    return dynamic_cast<ProfilingStatsMetrics*>(
        ProfilingEngine::getGlobal().findStatsReaderByName(ProfilingStatsMetrics::NAME));
}
}  // namespace

bool isOn() {
    return ProfilingFilter::RegressionMonitoring->isEnabled() || ProfilingFilter::ProductionPerformanceCPU->isEnabled();
}

void createEffect(ComplexEffect& effect) {
    if (!isOn())
        return;
    const std::string name = loadScopeName(effect);
    effect.usageScopeId =
        ProfilingEngine::getGlobal().startScopeAsyncWithStats(true, name.c_str(), name.size(), effect.getStatsId());
}

void beginEffectUsage(ComplexEffect& effect, std::uint8_t recordingState) {
    if (!isOn())
        return;
    const std::string& id = effect.getEffectId();
    {
        // The lens's statistics session begins, named after the lens.
        ProfilingMarker marker(4, 4 + 8 + 4 + id.size() + 1);
        // The counts given to the marker match the four writes below: command, 64-bit id, command,
        // then text with one extra byte. A four-character id makes 4 + 8 + 4 + 4 + 1 = 21, so a
        // changed write needs changed counts.
        if (marker) {
            marker.writeCommand(MarkerCommand::SessionId);
            marker.writeInt64(effect.getStatsId());
            marker.writeCommand(MarkerCommand::Begin);
            marker.writeString(id.c_str(), id.size());
        }
    }
    const std::string name = loadScopeName(effect);
    ProfilingEngine::getGlobal().endScopeAsyncWithStats(true, name.c_str(), name.size(), effect.usageScopeId,
                                                        effect.getStatsId());
    notifyRecordingState(recordingState);
}

void endEffectUsage(ComplexEffect& effect, ProfilingStatsListener* listener) {
    if (isOn()) {
        ProfilingMarker marker(3, 4 + 8 + 4);
        if (marker) {
            marker.writeCommand(MarkerCommand::SessionId);
            marker.writeInt64(effect.getStatsId());
            marker.writeCommand(MarkerCommand::End);
        }
    }
    if (auto* reader = metricsReader())
        reader->listener = listener;
}

void notifyRecordingState(std::uint8_t recordingState) {
    if (!isOn())
        return;
    // Any nonzero state counts as recording: 2 gives the On text, 0 the Off text.
    const std::string_view text = recordingState != PREVIEW ? RECORDING_ON : RECORDING_OFF;
    profileMarkerString(true, {text.data(), text.size()});
}

void stopListening(ProfilingStatsListener* listener) {
    // Clears the listener only if it is still this one, so a listener installed later by another
    // owner stays. On a mismatch the exchange overwrites just the local parameter.
    if (auto* reader = metricsReader())
        reader->listener.compare_exchange_strong(listener, nullptr);
}

}  // namespace BV::LensUsageProfiling
