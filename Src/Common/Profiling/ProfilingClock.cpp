/*
 * Reads the steady clock and the calling thread's kernel id and name, the facts that records are
 * stamped with.
 */
#include "Src/Common/Profiling/ProfilingClock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace BV::ProfilingClock {

std::int64_t nowNano() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double nowSeconds() { return static_cast<double>(nowNano()) / 1e9; }

std::uint32_t thisThreadNativeId() {
    // gettid is cached per thread: the syscall is taken once.
    thread_local const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

std::string thisThreadName() {
    char name[64] = {};
    // On failure the name comes back empty, so callers need no error path. The buffer is larger
    // than the longest kernel thread name.
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
        return {};
    return name;
}

}  // namespace BV::ProfilingClock
