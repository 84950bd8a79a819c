#pragma once
// A writing context that writes nothing and collects, depth first, every asset an
// object refers to (what a prefab must store with it).

#include <memory>
#include <vector>

#include "Src/Diorel/Core/Serialization/DiscardingSerializationContext.h"

namespace BV::Diorel::Primitives {
class Asset;
}

namespace BV::Diorel::Serialization {

class AssetListSerializer final : public DiscardingSerializationContext {
public:
    const std::vector<std::shared_ptr<Primitives::Asset>>& getAssets() const { return assets_; }

    void writeReferenceGeneric(const Key& key, const std::shared_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;
    void writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;
    void writeFileLocation(const Key&, FileLocation) override {}

private:
    std::vector<std::shared_ptr<Primitives::Asset>> assets_;
};

}  // namespace BV::Diorel::Serialization
