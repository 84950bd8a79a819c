/*
 * Indexes a scene's assets by uid without owning them, and saves and loads them. Each uid has one
 * slot with a visible asset, which lookups and saving use, and a queue of shadowed assets that
 * share the uid. Assets enter and leave through watch() and unwatch(), called from their
 * constructor and destructor.
 */
#include "Src/Diorel/Core/internal/AssetManager.h"

#include <algorithm>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel {

bool AssetManager::AssetEntry::equals(const Primitives::Asset* other) const { return other->getUid() == uid; }

// Shadowed assets are told as well, since the destructor of any survivor would otherwise call
// unwatch() on a dead manager.
AssetManager::~AssetManager() {
    for (auto& [id, slot] : entries_) {
        slot.entry.asset->forgetScene();
        for (Primitives::Asset* shadowed : slot.shadowed)
            shadowed->forgetScene();
    }
}

// The first asset with a uid stays visible and later ones queue behind it. Watching the visible
// asset again changes nothing.
void AssetManager::watch(Primitives::Asset* asset) {
    auto [slot, inserted] = entries_.try_emplace(asset->getUid(), Slot{{asset->getUid(), asset}, {}});
    if (!inserted && slot->second.entry.asset != asset)
        slot->second.shadowed.push_back(asset);
}

void AssetManager::unwatch(Primitives::Asset* asset) {
    auto found = entries_.find(asset->getUid());
    if (found == entries_.end())
        return;
    Slot& slot = found->second;
    if (slot.entry.asset == asset) {
        if (slot.shadowed.empty()) {
            entries_.erase(found);
            return;
        }
        // The oldest shadowed asset takes over: with A visible and B, C queued, removing A leaves
        // B visible and C queued.
        slot.entry.asset = slot.shadowed.front();
        slot.shadowed.erase(slot.shadowed.begin());
        return;
    }
    auto shadow = std::find(slot.shadowed.begin(), slot.shadowed.end(), asset);
    if (shadow != slot.shadowed.end())
        slot.shadowed.erase(shadow);
}

Primitives::Asset* AssetManager::find(const BV::uid& id) const {
    auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.entry.asset;
}

bool AssetManager::hasEntry(const Primitives::Asset* asset) const { return entries_.contains(asset->getUid()); }

// Matches by uid, so the entry returned for a shadowed asset names the visible one.
const AssetManager::AssetEntry* AssetManager::findEntry(const Primitives::Asset* asset) const {
    auto found = entries_.find(asset->getUid());
    return found == entries_.end() ? nullptr : &found->second.entry;
}

std::vector<Primitives::Asset*> AssetManager::getAssets() const {
    std::vector<Primitives::Asset*> assets;
    assets.reserve(entries_.size());
    for (const auto& [id, slot] : entries_)
        assets.push_back(slot.entry.asset);
    return assets;
}

void AssetManager::write(Serialization::ISerializationContext* context) {
    // Walks a copy of the pointers, so a change to entries_ during asset->write() cannot upset the
    // loop. Shadowed assets are left out, which gives at most one record per uid.
    for (Primitives::Asset* asset : getAssets()) {
        if (asset->doNotSave())
            continue;
        context->begin();
        asset->write(context);
        context->end();
    }
}

void AssetManager::read(Serialization::IDeserializationContext* context) {
    int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        auto object = context->deserializeSerializable(nullptr);
        // A null object and one that is not an asset both end in the log branch, and loading goes
        // on with the next record.
        if (auto asset = std::dynamic_pointer_cast<Primitives::Asset>(object))
            (void)asset->shared_from_this();
        else
            BV_LOG_DEBUG("AssetManager failed to deserialize an asset.");
        context->end();
    }
}

}  // namespace BV::Diorel
