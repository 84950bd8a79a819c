#pragma once
// The tracker's working state behind the facade, for its tests.

#include "orv/SurfaceTracker/OrvalisFramework.h"

namespace orv {

struct TrackerInspection {
    static SysStateHandler& handler(VLNativeInterface& native) { return *native.handler_; }
    static SysStateHandler& handler(OrvalisFramework& framework) { return handler(*framework.impl_); }
};

}  // namespace orv
