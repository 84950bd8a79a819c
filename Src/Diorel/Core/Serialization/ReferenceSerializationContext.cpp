/*
 * Works in two passes. First the source objects write themselves into this context, which gives
 * every written uid a replacement and records the objects they reference. Then the copies are made
 * and registered, and their references wait in two queues, one for assets being copied and one for
 * the rest. resolveReferences empties both once the copies exist, so a copy can refer to one made
 * after it.
 */
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

#include <stdexcept>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Serialization {

// Writing the same uid again replaces its new uid, so the write pass must be over before copies
// ask for theirs.
void ReferenceSerializationContext::writeUid(const Key&, const BV::uid& id) { oldToNewUids_[id] = BV::uid(); }

void ReferenceSerializationContext::writeReferenceGeneric(const Key&,
                                                          const std::shared_ptr<SerializableWithUID>& object,
                                                          std::string_view) {
    if (!object)
        return;
    if (auto* asset = dynamic_cast<Primitives::Asset*>(object.get())) {
        // Assets are held through their own ownership (std::bad_weak_ptr when unowned).
        objectsByUid_[object->getUid()] = asset->shared_from_this();
        // The raw pointer stays usable because the entry above shares ownership of the asset.
        assetsByUid_[object->getUid()] = asset;
        return;
    }
    objectsByUid_[object->getUid()] = object;
}

void ReferenceSerializationContext::writeReferenceGeneric(const Key& key,
                                                          const std::weak_ptr<SerializableWithUID>& object,
                                                          std::string_view typeName) {
    if (auto locked = object.lock())
        writeReferenceGeneric(key, locked, typeName);
}

void ReferenceSerializationContext::registerReference(const BV::uid& oldUid,
                                                      const std::shared_ptr<SerializableWithUID>& copy) {
    // A copy is found by its old uid when assets are copied and by its new uid otherwise, because
    // copyReference queues a different one in each mode. If A is copied as B, it queues A in the
    // first mode and B in the second.
    copiesByOldUid_.emplace(oldUid, copy);
    if (copy)
        objectsByUid_.emplace(copy->getUid(), copy);
}

BV::uid ReferenceSerializationContext::getNewUid(const BV::uid& id) const {
    auto found = oldToNewUids_.find(id);
    // An id that was not written comes back unchanged, which callers read as "not duplicated".
    return found == oldToNewUids_.end() ? id : found->second;
}

void ReferenceSerializationContext::readGenericReference(const BV::uid& id, ReferenceCallback callback) {
    // When assets are not copied, an asset reference joins the plain queue and resolves to the
    // original.
    if (copyAssets_ && assetsByUid_.count(id) != 0)
        pendingAssetReferences_.emplace_back(id, std::move(callback));
    else
        pendingReferences_.emplace_back(id, std::move(callback));
}

std::shared_ptr<SerializableWithUID> ReferenceSerializationContext::copyOfAsset(const BV::uid& id,
                                                                                Primitives::Asset* source) {
    // References to one asset share a single copy, whether they come through the queue or through
    // copyAssetReference.
    if (auto found = assetCopiesByOldUid_.find(id); found != assetCopiesByOldUid_.end())
        return found->second;
    std::shared_ptr<SerializableWithUID> copy(source->copy(nullptr, this));
    assetCopiesByOldUid_.emplace(id, copy);
    return copy;
}

std::shared_ptr<SerializableWithUID> ReferenceSerializationContext::copyAssetReference(
    const std::shared_ptr<SerializableWithUID>& asset) {
    if (!asset)
        return nullptr;
    if (!copyAssets_)
        return asset->shared_from_this();
    auto* source = dynamic_cast<Primitives::Asset*>(asset.get());
    if (!source)
        return asset;
    return copyOfAsset(asset->getUid(), source);
}

std::shared_ptr<SerializableWithUID> ReferenceSerializationContext::resolvePlain(const BV::uid& id) const {
    if (copyAssets_) {
        if (auto found = copiesByOldUid_.find(id); found != copiesByOldUid_.end())
            return found->second;
    }
    // Reached for objects outside the copy, and for all ids when assets are not copied; at()
    // throws for an unknown one.
    return objectsByUid_.at(id);
}

// The counters are members and advance only after a callback returns, so a further call resumes at
// the entry that threw. If copying an asset queues a plain reference, the outer loop goes round
// again to take it.
void ReferenceSerializationContext::resolveReferences() {
    // Asset copies may queue references of their own: walk by index and take those too.
    while (resolvedReferences_ < pendingReferences_.size() ||
           resolvedAssetReferences_ < pendingAssetReferences_.size()) {
        // An unknown reference stops here; the callbacks already run stay done.
        for (; resolvedReferences_ < pendingReferences_.size(); ++resolvedReferences_) {
            auto resolved = resolvePlain(pendingReferences_[resolvedReferences_].first);
            // Taken out of the queue before it runs, since a callback that queues another
            // reference may move the vector's storage.
            auto callback = pendingReferences_[resolvedReferences_].second;
            callback(resolved);
        }
        for (; resolvedAssetReferences_ < pendingAssetReferences_.size(); ++resolvedAssetReferences_) {
            // The id is copied for the same reason: copying the asset may grow this queue.
            BV::uid id = pendingAssetReferences_[resolvedAssetReferences_].first;
            auto copy = copyOfAsset(id, assetsByUid_.at(id));
            auto callback = pendingAssetReferences_[resolvedAssetReferences_].second;
            callback(copy);
        }
    }
}

std::shared_ptr<Events::EventManager> ReferenceSerializationContext::getEventManager() const {
    Events::EventManager* manager = scene_ ? servicesOf(scene_)->getEventManager() : nullptr;
    return manager ? manager->shared_from_this() : nullptr;
}

}  // namespace BV::Diorel::Serialization
