/*
 * Saves and restores a location asset's id next to the base asset's fields, and exposes it to
 * scripts.
 */
#include "Src/Diorel/Primitives/LocationAsset.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key LOCATION_ID("locationId");
}  // namespace

void LocationAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // The default is an empty string, not the current id, so reading a record without the key
    // clears an id set earlier.
    locationId_ = context->readString(LOCATION_ID, std::string());
}

void LocationAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->writeString(LOCATION_ID, locationId_);
}

void LocationAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<LocationAsset, Asset>("LocationAsset", PUBLIC);
    // The class is public to scripts, but this property is bound at the internal level.
    binder.addProperty(
        "locationId", [](LocationAsset& self) { return self.getLocationId(); },
        [](LocationAsset& self, std::string id) { self.setLocationId(std::move(id)); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
