#include "Src/Common/TimeMachine.h"

#include <chrono>

namespace BV {

double TimeMachine::_getAbsoluteTime() {
    using Clock = std::chrono::steady_clock;
    // Read after the first moment is fixed, so no thread sees a time before it.
    static const Clock::time_point first = Clock::now();
    const auto now = Clock::now();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - first).count();
    return static_cast<double>(nanoseconds / 1000) / 1e6;
}

}  // namespace BV
