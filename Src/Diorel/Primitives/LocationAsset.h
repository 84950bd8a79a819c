#pragma once
// The asset of one tracked location: nothing but the location's id, which the
// location-tracking component turns into a marker of its own.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Primitives {

class LocationAsset : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.LocationAsset";
    static int32_t getVisibility() { return 100; }

    LocationAsset(Scene* scene, std::string locationId) : Asset(scene), locationId_(std::move(locationId)) {}
    // An empty id; the type factory's form.
    LocationAsset(Scene* scene, const BV::uid& id) : Asset(scene, id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Asset::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }

    const std::string& getLocationId() const { return locationId_; }
    void setLocationId(std::string id) { locationId_ = std::move(id); }

    static void bindScript(Scripting::Binder& binder);

private:
    std::string locationId_;
};

}  // namespace BV::Diorel::Primitives
