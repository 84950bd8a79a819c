#pragma once
// The tests' way into a segmentation system's state.

#include "src/OE/Segmentation/SegmentationSystem.h"

namespace OE::Segmentation {

struct SystemTestAccess {
    static System::Impl& impl(System& system) { return *system.impl_; }
};

namespace Testing {
inline System::Impl& implOf(System& system) { return SystemTestAccess::impl(system); }
}  // namespace Testing

}  // namespace OE::Segmentation
