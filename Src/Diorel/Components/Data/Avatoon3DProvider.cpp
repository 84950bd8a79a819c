/*
 * Copies the avatar part of a frame's tracking data into one data object made together with the
 * provider, choosing by request status which fields move.
 */
#include "Src/Diorel/Components/Data/Avatoon3DProvider.h"

#include "Src/Diorel/Components/Data/Avatoon3D.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

Avatoon3DProvider::Avatoon3DProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<Avatoon3D>()) {}

Avatoon3DProvider::~Avatoon3DProvider() = default;

void Avatoon3DProvider::update(const TrackingData* data) {
    // The component passes null for a frame without tracking data; the object then keeps its last
    // values.
    if (!data)
        return;
    const auto& avatar = data->avatoon3DData;
    switch (avatar.requestStatus) {
        case RequestStatus::Pending:
        case RequestStatus::NotAvailable:
            // The last reported metadata stays.
            data_->setRequestStatus(avatar.requestStatus);
            break;
        case RequestStatus::Success:
            // The callback is queued with this frame's metadata, before the friends' table changes.
            data_->setMetadata(avatar.metadata);
            // Must follow setMetadata: this call answers a waiting callback, which would otherwise
            // get the previous text.
            data_->setRequestStatus(RequestStatus::Success);
            data_->setDuotoonMetadataMap(avatar.duotoonMetadataMap);
            break;
        default: break;
    }
}

// Hands out the same object on each call, so a script that keeps it sees later frames.
std::shared_ptr<AbstractData> Avatoon3DProvider::getData() const {
    if (!enabled)
        throwNotEnabled("Avatoon3DProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t Avatoon3DProvider::getTrackingRequirement() const { return TrackingRequirement::AVATOON_3D; }

}  // namespace BV::Diorel::Components
