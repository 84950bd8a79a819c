/*
 * Asks a host for user data whenever the delegate changes to another live one, and copies what it
 * delivered into frames. track passes the frame's delegate to setDelegate first; the host answers
 * through setUserData, and frames tracked after that receive the stored maps. Stored data outlives
 * a change of delegate until the next setUserData replaces it.
 */
#include "Src/Tracking/UserData/UserDataTracker.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

struct UserDataTracker::Impl {
    std::weak_ptr<UserDataTrackerDelegate> delegate;
    UserTrackingData stored;
};

UserDataTracker::UserDataTracker(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}
UserDataTracker::~UserDataTracker() = default;

void UserDataTracker::setDelegate(const std::weak_ptr<UserDataTrackerDelegate>& delegate) {
    auto next = delegate.lock();
    // Compares the live objects, so the same host passed with each frame is asked once, and an
    // expired delegate counts as none.
    if (next == impl_->delegate.lock())
        return;
    impl_->delegate = delegate;
    if (next)
        next->requestUserDataAsync();
}

void UserDataTracker::setUserData(UserTrackingData data) { impl_->stored = std::move(data); }

void UserDataTracker::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                            const TrackingParameters& parameters) {
    setDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->userDataTrackerDelegate
                                            : std::weak_ptr<UserDataTrackerDelegate>());
    if (!impl_->delegate.lock()) {
        BV_LOG_WARNING("[WARNING!] No UserDataTrackerDelegate set!\n");
        return;
    }
    // With no user entries the frame's maps stay as they are, even if friend data is stored.
    if (impl_->stored.userDataMap.empty())
        return;
    data->userTrackingData.userDataMap = impl_->stored.userDataMap;
    data->userTrackingData.friendUserDataMap = impl_->stored.friendUserDataMap;
}

}  // namespace BV
