#pragma once
// Kept tracking results by frame time: filled after each replayed frame,
// asked before tracking one, answered from the frame itself or by
// interpolating between the two kept frames around the time.

#include "Src/Common/Timestamp.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <memory>

namespace BV {
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Tracking {

class TrackingDataCache {
public:
    TrackingDataCache();
    ~TrackingDataCache();

    // Keeps the bit's result of the data's frame, unless that frame is kept already.
    void fillTrackingData(TrackingRequirements requirement, const TrackingData& data,
                          const TrackingParameters& parameters);
    bool canProvideTrackingData(TrackingRequirements requirement, Timestamp time,
                                const TrackingParameters& parameters) const;
    // Only after canProvideTrackingData answered true.
    void provideTrackingData(TrackingData& data, TrackingRequirements requirement, Timestamp time);
    void reset();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace BV::Tracking
