#pragma once
// A consumer of recorded profiling data, driven by the profiling daemon thread.

#include <cstddef>
#include <cstdint>

namespace BV {

class IProfilingStatsReader {
public:
    virtual ~IProfilingStatsReader() = default;
    // The reader's key; null means unnamed (such a reader cannot be registered).
    virtual const char* getName() const = 0;
    virtual void removedFromEngine() = 0;
    virtual void beginSession() = 0;
    virtual void process(const std::byte* records, std::uint32_t used) = 0;
    virtual void endSession() = 0;
};

}  // namespace BV
