/*
 * Holds one process-wide mutex, constructed thread-safely on the first call.
 */
#include "platform/accel/FourierPlanner.h"

namespace accel {

std::mutex& fourierPlannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace accel
