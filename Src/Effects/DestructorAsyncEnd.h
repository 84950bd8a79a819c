#pragma once
// The end of a lens's last turn-off as profiling sees it: the asynchronous scope "TurnOff"
// opened when the lens is turned off is closed when the lens is released, and the lens's
// statistics session is asked to finish, so the profile shows the time from turn-off to
// release.

#include <cstdint>

namespace BV {

class DestructorAsyncEnd {
public:
    DestructorAsyncEnd() = default;
    DestructorAsyncEnd(const DestructorAsyncEnd&) = delete;
    DestructorAsyncEnd& operator=(const DestructorAsyncEnd&) = delete;
    virtual ~DestructorAsyncEnd();

protected:
    // Opens the scope while production CPU profiling or regression monitoring is on; the
    // id stays 0 otherwise (or while the profiler is not running).
    void beginTurnOffScope(std::int64_t statsId);
    std::int64_t getTurnOffScopeId() const { return turnOffScopeId_; }

private:
    std::int64_t turnOffScopeId_ = 0;
    std::int64_t statsId_ = 0;
};

}  // namespace BV
