#pragma once
// Times nested scopes per thread with the steady clock and logs a tree of
// totals every REPORT_FRAMES outermost scopes ("frames").

#include <mutex>

#include "Src/Common/Profiling/Profiler.h"

namespace BV {

namespace StdClockProfilerSettings {
constexpr int REPORT_FRAMES = 540;
constexpr std::size_t REPORT_COLUMN = 110;
}  // namespace StdClockProfilerSettings

class StdClockProfiler : public Profiler {
protected:
    void beginProfileImpl(const std::string& name) override;
    void endProfileImpl() override;

private:
    std::mutex reportMutex_;  // keeps reports of different threads apart
};

}  // namespace BV
