#pragma once
// Copies the user data the host last delivered into every frame (bit 0x4000)
// once it holds any. Frames share the delivered maps until one changes them.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"

#include <memory>

namespace BV {

class UserDataTracker : public UserDataManager, public Tracking::BaseTracker {
public:
    explicit UserDataTracker(const TrackingParameters& parameters);
    ~UserDataTracker() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void setDelegate(const std::weak_ptr<UserDataTrackerDelegate>& delegate);
    // On the tracking thread, as every host answer.
    void setUserData(UserTrackingData data) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
