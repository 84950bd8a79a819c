#pragma once
// Data kind "Avatoon3D": the metadata of the user's 3D avatar, the state of the request for it and the avatar
// metadata of friends, as the frames bring them. A metadata callback fires once, at the first report of the
// metadata after it was set.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Components/Data/IDataProvider.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV::Diorel::Components {

class Avatoon3D final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "Avatoon3D";

    Avatoon3D();
    ~Avatoon3D() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    const std::string& getMetadata() const { return metadata_; }
    void setMetadata(const std::string& metadata) { metadata_ = metadata; }
    // "Available", "InProgress" or "Unavailable".
    std::string getRequestStatus() const;
    // Available (0) answers a waiting callback with the metadata, once per callback.
    void setRequestStatus(RequestStatus status);
    // Called with the metadata text once the avatar's request has succeeded.
    using MetadataCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string>>;
    void setMetadataCallback(MetadataCallback callback);
    // "" for an id without metadata.
    std::string getMetadataById(const std::string& userId) const;
    void setDuotoonMetadataMap(const std::unordered_map<std::string, std::string>& metadata);
    std::vector<std::string> getFriendUserIds() const;

    static void bindScript(Scripting::Binder& binder);

private:
    std::string metadata_;
    std::unordered_map<std::string, std::string> friendMetadata_;
    RequestStatus requestStatus_ = RequestStatus::NotAvailable;
    MetadataCallback metadataCallback_;
    bool callbackFired_ = false;
};

}  // namespace BV::Diorel::Components
