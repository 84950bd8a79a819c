#pragma once
// Recorded six-degrees-of-freedom tracking that a host may hand the engine in place of a
// live world tracker; the scene asks it which data it holds for a frame's time.

#include "Src/Tracking/BaseTracker.h"

namespace BV {

class OfflineSixDofDataProvider : public Tracking::DataProvider {};

}  // namespace BV
