/*
 * Measures a lens from turn-off to destruction: beginTurnOffScope stores the id of an asynchronous
 * profiling scope, and the destructor closes that scope and requests the final statistics under
 * the same statistics id.
 */
#include "Src/Effects/DestructorAsyncEnd.h"

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Effects/internal/LensUsageProfiling.h"

namespace BV {

namespace {
constexpr char TURN_OFF[] = "TurnOff";
// The terminating zero is not counted: 8 - 1 = 7.
constexpr std::size_t TURN_OFF_LENGTH = sizeof(TURN_OFF) - 1;
}  // namespace

void DestructorAsyncEnd::beginTurnOffScope(std::int64_t statsId) {
    statsId_ = statsId;
    turnOffScopeId_ = ProfilingEngine::getGlobal().startScopeAsyncWithStats(LensUsageProfiling::isOn(), TURN_OFF,
                                                                            TURN_OFF_LENGTH, statsId);
}

DestructorAsyncEnd::~DestructorAsyncEnd() {
    if (turnOffScopeId_ == 0)
        return;
    auto& engine = ProfilingEngine::getGlobal();
    engine.endScopeAsyncWithStats(LensUsageProfiling::isOn(), TURN_OFF, TURN_OFF_LENGTH, turnOffScopeId_, statsId_);
    {
        // The inner block ends the marker's life before the flush below.
        ProfilingMarker marker(2, 4 + 8);
        if (marker) {
            marker.writeCommand(MarkerCommand::StatsFinalizeRequest);
            marker.writeInt64(statsId_);
        }
    }
    engine.flush();
    engine.sync();
    engine.pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::Sync));
}

}  // namespace BV
