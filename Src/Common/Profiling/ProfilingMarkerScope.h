#pragma once
// What instrumented engine code includes: named scopes on the stack and
// string markers. Built with the enabled state of one filter; while that is
// off, a scope records nothing (begin still stamps its start time).

#include <cstddef>
#include <cstdint>

#include "Src/Common/PascalStringRef.h"
#include "Src/Common/Profiling/ProfilingFilter.h"

namespace BV {

class ProfilingMarkerScope {
public:
    ProfilingMarkerScope(bool enabled, const char* name, std::size_t nameLength)
        : enabled_(enabled), name_(name), nameLength_(nameLength) {}
    template <std::size_t N>
    ProfilingMarkerScope(bool enabled, const char (&name)[N]) : ProfilingMarkerScope(enabled, name, N - 1) {}
    ~ProfilingMarkerScope() {
        if (enabled_)
            endEnabled();
    }
    ProfilingMarkerScope(const ProfilingMarkerScope&) = delete;
    ProfilingMarkerScope& operator=(const ProfilingMarkerScope&) = delete;

    // Opens the scope and stamps its start time, enabled or not.
    void begin() {
        if (enabled_)
            beginEnabled();
        startTime_ = now();
    }

    bool enabled() const { return enabled_; }
    std::int64_t startTime() const { return startTime_; }

private:
    void beginEnabled();
    void endEnabled();
    static std::int64_t now();

    bool enabled_;
    const char* name_;
    std::size_t nameLength_;
    std::int64_t startTime_ = 0;
};

// A string marker: a one-field record holding the text.
void profileMarkerString(bool enabled, PascalStringRef text);

}  // namespace BV

// Opens a scope named with the enclosing function's signature, gated by filter
// (a BV::ProfilingFilter pointer); it closes at the end of the enclosing block.
#define BV_PROFILE_SCOPE(filter)                                                            \
    ::BV::ProfilingMarkerScope bvProfilingScope((filter)->isEnabled(), __PRETTY_FUNCTION__, \
                                                sizeof(__PRETTY_FUNCTION__) - 1);           \
    bvProfilingScope.begin()
