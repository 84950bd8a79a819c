#pragma once
// FFTW's planner is not thread-safe (running a plan is): every plan of this
// layer is made and destroyed under this one lock.

#include <mutex>

namespace accel {

std::mutex& fourierPlannerLock();

}  // namespace accel
