#pragma once
// Copies the avatar 3D data the host last delivered into every frame (bit
// 0x10000), "Unavailable" while there is no delegate. Each new delegate is asked
// once, and again when the current user's avatar becomes available.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"

#include <memory>

namespace BV {

class Avatoon3DDataProvider : public Avatoon3DDataManager, public Tracking::BaseTracker {
public:
    explicit Avatoon3DDataProvider(const TrackingParameters& parameters);
    ~Avatoon3DDataProvider() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void setDelegate(const std::weak_ptr<Avatoon3DDelegate>& delegate);
    std::weak_ptr<Avatoon3DDelegate> getDelegate() const;
    // On the tracking thread, as every host answer.
    void setAvatoon3DData(Avatoon3DData data) override;
    void setAvatoonStatus(Avatoon::StickerType type, Avatoon::AvatoonStatus status) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
