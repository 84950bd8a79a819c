#pragma once
// One tracker kind's result of one frame, kept so that it can be written back
// into a frame's tracking data later (after capture, when recorded frames are
// replayed); the world-tracking one also between two frames by interpolation.

#include "Src/Common/Timestamp.h"
#include "Src/Tracking/TrackingData.h"

#include <memory>

namespace BV::Tracking {

class ITrackingDataContainer {
public:
    virtual void provideTrackingData(TrackingData& data) = 0;
    // Writes a result for `time`, between the earlier sample and this one.
    virtual void interpolateAndProvide(const std::shared_ptr<ITrackingDataContainer>& earlier, TrackingData& data,
                                       Timestamp time) = 0;
    virtual ~ITrackingDataContainer() = default;
};

struct SlamTrackingDataContainerImpl {
    SLAMTrackingData slamTrackingData;
    Timestamp timestamp;
};

class SlamTrackingDataContainer final : public ITrackingDataContainer {
public:
    explicit SlamTrackingDataContainer(const TrackingData& data);
    void provideTrackingData(TrackingData& data) override;
    void interpolateAndProvide(const std::shared_ptr<ITrackingDataContainer>& earlier, TrackingData& data,
                               Timestamp time) override;

private:
    std::shared_ptr<SlamTrackingDataContainerImpl> impl_;
};

// Keeps a copy of the tracking data's record of type T.
template <class T>
class GenericTrackingDataContainer final : public ITrackingDataContainer {
public:
    explicit GenericTrackingDataContainer(const TrackingData& data) : record_(data.getTrackingDataOfType<T>()) {}
    void provideTrackingData(TrackingData& data) override;
    // Throws Exception: these results cannot be interpolated.
    void interpolateAndProvide(const std::shared_ptr<ITrackingDataContainer>&, TrackingData&, Timestamp) override;

private:
    T record_;
};

// Which requirement bits have containers and how the cache may use them, answered from
// three tables keyed by a single requirement bit.
class TrackingDataContainerFactory {
public:
    TrackingDataContainerFactory() = delete;

    // A container for the bit's result, or empty for a bit without one.
    static std::shared_ptr<ITrackingDataContainer> createTrackingDataContainer(TrackingRequirements requirement,
                                                                               const TrackingData& data);
    static bool canSerializeTrackingDataOfType(TrackingRequirements requirement);
    // Throws Exception for a bit that has a container but no interpolation entry.
    static bool supportsInterpolation(TrackingRequirements requirement);
    // The cache stores such results but never serves them.
    static bool isCacheWriteOnly(TrackingRequirements requirement);
};

}  // namespace BV::Tracking
