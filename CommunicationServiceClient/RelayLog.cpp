/*
 * Keeps one process-wide trace switch, atomic so threads can read and change it freely.
 */
#include "CommunicationServiceClient/RelayLog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace VCam::RelayLog {
namespace {

std::atomic<bool>& traceFlag() {
    static std::atomic<bool> flag{[] {
        const char* v = std::getenv(TRACE_ENV);
        // Only the exact text "1" turns tracing on at first use.
        return v && std::strcmp(v, "1") == 0;
    }()};
    return flag;
}

}  // namespace

bool traceEnabled() { return traceFlag().load(std::memory_order_relaxed); }
void setTraceEnabled(bool enabled) { traceFlag() = enabled; }

}  // namespace VCam::RelayLog
