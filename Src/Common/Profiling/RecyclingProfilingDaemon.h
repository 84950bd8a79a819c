#pragma once
// Daemon body without a session file: hands data buffers to the stats readers while a
// stats session is active, performs the reader and stats-session requests, and recycles
// every block.
// The session-file writer overrides the three file steps.

#include "Src/Common/Profiling/IProfilingDaemon.h"
#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV {

namespace ProfilingDaemonSettings {
constexpr const char* THREAD_NAME = "VistrelProfilingAggregation";
}  // namespace ProfilingDaemonSettings

class RecyclingProfilingDaemon : public IProfilingDaemon {
public:
    void run(ProfilingEngine& engine) override;

protected:
    // False drops the buffer: the stats readers do not get it either.
    virtual bool writeData(ProfilingEngine&, const RecordingBuffer&) { return true; }
    virtual void flushFile(ProfilingEngine&) {}
    virtual void closeFile(ProfilingEngine&) {}

private:
    void addReader(ProfilingEngine& engine, const RecordingBuffer& request);
    void removeReader(ProfilingEngine& engine, const RecordingBuffer& request);

    bool statsSessionActive_ = false;
};

}  // namespace BV
