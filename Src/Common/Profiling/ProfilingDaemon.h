#pragma once
// The daemon thread's body: writes every data buffer to the engine's session file while
// its mode has File, hands it to the stats readers while a stats session is active, and
// recycles it; performs the control requests of the same queue.
// Tests override the three file steps to watch what the daemon receives.

#include "Src/Common/Profiling/IProfilingDaemon.h"
#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV {

namespace ProfilingDaemonSettings {
constexpr const char* THREAD_NAME = "VistrelProfilingAggregation";
}  // namespace ProfilingDaemonSettings

class ProfilingDaemon : public IProfilingDaemon {
public:
    void run(ProfilingEngine& engine) override;

protected:
    // False drops the buffer: the stats readers do not get it either.
    virtual bool writeData(ProfilingEngine& engine, const RecordingBuffer& buffer);
    virtual void flushFile(ProfilingEngine& engine);
    virtual void closeFile(ProfilingEngine& engine);

private:
    void addReader(ProfilingEngine& engine, const RecordingBuffer& request);
    void removeReader(ProfilingEngine& engine, const RecordingBuffer& request);

    bool statsSessionActive_ = false;
};

}  // namespace BV
