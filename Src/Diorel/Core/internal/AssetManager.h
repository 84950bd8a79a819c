#pragma once
// The scene's register of its live assets, by uid; the scene file's asset list.

#include <map>
#include <vector>

#include "Src/Diorel/Core/Serialization/ISerializable.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
namespace Primitives {
class Asset;
}

class AssetManager : public Serialization::ISerializable {
public:
    struct AssetEntry {
        BV::uid uid;
        Primitives::Asset* asset;
        bool equals(const Primitives::Asset* other) const;
    };

    AssetManager() = default;
    // Assets still alive (held by a script, a provider or a test) forget the scene,
    // so their own end does not reach back into it.
    ~AssetManager() override;
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;

    void watch(Primitives::Asset* asset);
    // Removes only this asset's own registration: a second live asset with the same
    // uid takes over the entry instead of vanishing from the register.
    void unwatch(Primitives::Asset* asset);
    Primitives::Asset* find(const BV::uid& id) const;
    bool hasEntry(const Primitives::Asset* asset) const;
    const AssetEntry* findEntry(const Primitives::Asset* asset) const;
    std::vector<Primitives::Asset*> getAssets() const;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

private:
    struct Slot {
        AssetEntry entry;
        // Further live assets with the same uid, in registration order.
        std::vector<Primitives::Asset*> shadowed;
    };
    std::map<BV::uid, Slot> entries_;
};

}  // namespace BV::Diorel
