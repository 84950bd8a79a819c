#pragma once

namespace BV {

// Registers PhaseCorrelationSparseFlow, MotionRegressor and SkullRegressor; safe to call
// any number of times from any thread.
void registerRegressorsExtraClasses();

}  // namespace BV
