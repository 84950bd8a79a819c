#pragma once
// The image motion of a face between the previous and the current frame, kept in its
// tracking session: the first four values are a similarity (a, b, tx, ty). A fresh
// record is the identity; the motion regressor writes it, the filters read it.

#include <array>

#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/TypeId.h"

namespace BV {

struct ShapeMotionInfo {
    std::array<float, 10> values{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    static void const* key() { return Detail::typeIdImpl<ShapeMotionInfo>(); }
    static ShapeMotionInfo& getOrCreate(TrackingSession& session) {
        return session.getOrCreateState<ShapeMotionInfo>(key());
    }
};

}  // namespace BV
