/*
 * Follows references from asset to asset by handing this same context to the write method of each
 * newly found one.
 */
#include "Src/Diorel/Core/Serialization/AssetListSerializer.h"

#include <algorithm>

#include "Src/Diorel/Core/Asset.h"

namespace BV::Diorel::Serialization {

void AssetListSerializer::writeReferenceGeneric(const Key&, const std::shared_ptr<SerializableWithUID>& object,
                                                std::string_view) {
    auto asset = std::dynamic_pointer_cast<Primitives::Asset>(object);
    if (!asset || std::find(assets_.begin(), assets_.end(), asset) != assets_.end())
        return;
    // Must come before the write below: when A refers to B and B back to A, the search above then
    // finds A and the recursion ends.
    assets_.push_back(asset);
    // The assets it refers to follow it.
    asset->write(this);
}

void AssetListSerializer::writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                                                std::string_view typeName) {
    // An expired reference locks to null, which the other overload ignores.
    writeReferenceGeneric(key, object.lock(), typeName);
}

}  // namespace BV::Diorel::Serialization
