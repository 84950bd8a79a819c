/*
 * Keeps the avatar data last delivered by the host and copies it into the frame's tracking data.
 * Deliveries arrive through setAvatoon3DData, apart from the frame loop, and track reads the
 * stored copy. Requests go out when the delegate changes or the current user's status turns
 * available.
 */
#include "Src/Tracking/Avatoon3D/Avatoon3DDataProvider.h"

#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

#include <cstdint>

namespace BV {

namespace {
constexpr std::int32_t CURRENT_USER_STICKER = 0;
// The status at which the host has the current user's avatar to give.
constexpr std::int32_t STATUS_AVAILABLE = 2;
}  // namespace

struct Avatoon3DDataProvider::Impl {
    std::weak_ptr<Avatoon3DDelegate> delegate;
    Avatoon3DData stored;
    std::int32_t currentUserStatus = 0;
};

Avatoon3DDataProvider::Avatoon3DDataProvider(const TrackingParameters&) : impl_(std::make_unique<Impl>()) {}
Avatoon3DDataProvider::~Avatoon3DDataProvider() = default;

void Avatoon3DDataProvider::setDelegate(const std::weak_ptr<Avatoon3DDelegate>& delegate) {
    auto next = delegate.lock();
    // Compares the live objects, so an expired delegate equals an empty one. track calls this with
    // each frame's delegate, and an unchanged one must not be asked again.
    if (next == impl_->delegate.lock())
        return;
    impl_->delegate = delegate;
    if (next)
        next->requestAvatoon3DDataAsync();
}

std::weak_ptr<Avatoon3DDelegate> Avatoon3DDataProvider::getDelegate() const { return impl_->delegate; }

void Avatoon3DDataProvider::setAvatoon3DData(Avatoon3DData data) {
    // A delivery replaces all three fields, including a NotAvailable status that track may have
    // stored.
    impl_->stored.metadata = std::move(data.metadata);
    impl_->stored.requestStatus = data.requestStatus;
    impl_->stored.duotoonMetadataMap = std::move(data.duotoonMetadataMap);
    data.metadata.clear();
    data.duotoonMetadataMap.clear();
}

void Avatoon3DDataProvider::setAvatoonStatus(Avatoon::StickerType type, Avatoon::AvatoonStatus status) {
    if (static_cast<std::int32_t>(type) != CURRENT_USER_STICKER)
        return;
    const auto value = static_cast<std::int32_t>(status);
    // Only the change to available asks: statuses 0, 2, 2, 1, 2 give two requests. With no
    // delegate the status is still recorded, and a later delegate is asked by setDelegate.
    if (value == STATUS_AVAILABLE && impl_->currentUserStatus != STATUS_AVAILABLE) {
        if (auto delegate = impl_->delegate.lock())
            delegate->requestAvatoon3DDataAsync();
    }
    impl_->currentUserStatus = value;
}

void Avatoon3DDataProvider::track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                                  const TrackingParameters& parameters) {
    setDelegate(parameters.trackerDelegates ? parameters.trackerDelegates->avatoon3DDelegate
                                            : std::weak_ptr<Avatoon3DDelegate>());
    // Only the status is overwritten. Metadata and map keep their last delivered values and are
    // still copied below, and the status stays until the next delivery.
    if (!impl_->delegate.lock())
        impl_->stored.requestStatus = RequestStatus::NotAvailable;
    data->avatoon3DData.metadata = impl_->stored.metadata;
    data->avatoon3DData.requestStatus = impl_->stored.requestStatus;
    data->avatoon3DData.duotoonMetadataMap = impl_->stored.duotoonMetadataMap;
}

}  // namespace BV
