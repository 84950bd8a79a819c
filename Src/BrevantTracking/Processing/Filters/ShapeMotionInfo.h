#pragma once
// The image motion of a face between the previous and the current frame, kept in its
// tracking session: `motion` takes a point of the previous frame to where it is now. A
// fresh record is the identity with no entries; the motion regressor rewrites it every
// frame (emptying `entries`, which it never fills), the filters read it.

#include <vector>

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Utilities/TypeId.h"

namespace BV {

struct ShapeMotionInfo {
    SimilarityTransform2D<float> motion;
    std::vector<float> entries;

    // Back to the identity with no entries, keeping the entries' storage.
    void reset() {
        motion = {};
        entries.clear();
    }

    static void const* key() { return Detail::typeIdImpl<ShapeMotionInfo>(); }
    static ShapeMotionInfo& getOrCreate(TrackingSession& session) {
        return session.getOrCreateState<ShapeMotionInfo>(key());
    }
};

}  // namespace BV
