#pragma once
// The bookkeeping of one copy of scene objects: fresh uids for the duplicated objects,
// the objects their references name, and the references the copies read, resolved at
// once when every copy exists. An object's own write() runs against it to record
// uids and references; every other value is dropped.

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"
#include "Src/Diorel/Core/Serialization/IdMappingContext.h"

namespace BV::Diorel {
class Scene;
namespace Events {
class EventManager;
}
namespace Primitives {
class Asset;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Serialization {

class ReferenceSerializationContext final : public ISerializationContext, public Object {
public:
    ReferenceSerializationContext(Scene* scene, bool copyAssets) : scene_(scene), copyAssets_(copyAssets) {}

    // Only uids and references matter to a copy; every other value is dropped.
    void begin() override {}
    void begin(const Key&) override {}
    void end() override {}
    void writeBytes(const Key&, const void*, uint32_t) override {}
    void writeString(const Key&, std::string_view) override {}
    void writeString(const Key&, std::string_view, const std::vector<std::string>&) override {}
    void writeInt32(const Key&, int32_t) override {}
    void writeEnum(const Key&, int32_t, const EnumValueNames&) override {}
    void writeInt64(const Key&, int64_t) override {}
    void writeUInt32(const Key&, uint32_t) override {}
    void writeUInt64(const Key&, uint64_t) override {}
    void writeFloat(const Key&, float) override {}
    void writeDouble(const Key&, double) override {}
    void writeBool(const Key&, bool) override {}
    void writeVec2f(const Key&, const glm::vec2&) override {}
    void writeVec3f(const Key&, const glm::vec3&) override {}
    void writeVec4f(const Key&, const glm::vec4&) override {}
    void writeVec4b(const Key&, const glm::bvec4&) override {}
    void writeQuaternion(const Key&, const glm::quat&) override {}
    void writeMatrix2(const Key&, const glm::mat2&) override {}
    void writeMatrix3(const Key&, const glm::mat3&) override {}
    void writeMatrix4(const Key&, const glm::mat4&) override {}
    void writeFileInfo(const Key&, const BV::IO::FileInfo&) override {}
    void writeFilename(const Key&, const std::string&) override {}
    void writeTimeValueIVec(const Key&, const std::vector<Tweens::TimeValue<int32_t>>&) override {}
    void writeTimeValueFVec(const Key&, const std::vector<Tweens::TimeValue<float>>&) override {}
    void writeTimeValue2fVec(const Key&, const std::vector<Tweens::TimeValue<glm::vec2>>&) override {}
    void writeTimeValue3fVec(const Key&, const std::vector<Tweens::TimeValue<glm::vec3>>&) override {}
    void writeTimeValue4fVec(const Key&, const std::vector<Tweens::TimeValue<glm::vec4>>&) override {}
    void writeTimeValueQuatVec(const Key&, const std::vector<Tweens::TimeValue<glm::quat>>&) override {}
    void writeVec2Vec(const Key&, const std::vector<glm::vec2>&) override {}
    void writeVec3Vec(const Key&, const std::vector<glm::vec3>&) override {}
    void writeVec4Vec(const Key&, const std::vector<glm::vec4>&) override {}
    void writeQuatVec(const Key&, const std::vector<glm::quat>&) override {}
    void writeStringVec(const Key&, const std::vector<std::string>&) override {}

    void writeUid(const Key& key, const BV::uid& id) override;
    void writeReferenceGeneric(const Key& key, const std::shared_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;
    void writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;

    void registerReference(const BV::uid& oldUid, const std::shared_ptr<SerializableWithUID>& copy);
    BV::uid getNewUid(const BV::uid& id) const;
    // Queued until resolveReferences.
    void readGenericReference(const BV::uid& id, ReferenceCallback callback);
    // The asset a copy uses at once: the same one, or its one copy when assets are copied.
    std::shared_ptr<SerializableWithUID> copyAssetReference(const std::shared_ptr<SerializableWithUID>& asset);
    // Plain references first, then asset references, each in the order queued. A plain
    // reference naming nothing known throws std::out_of_range; the references queued
    // before it stay wired.
    void resolveReferences();

    // A copy's field for the source's reference: the source itself unless the referenced
    // object is duplicated (or assets are copied), then the copy once references resolve.
    template <typename T, typename Field>
    void copyReference(const std::shared_ptr<T>& source, Field& field) {
        if (!source) {
            field = source;
            return;
        }
        auto store = [&field](std::shared_ptr<SerializableWithUID> resolved) {
            field = std::dynamic_pointer_cast<T>(resolved);
        };
        if (copyAssets_) {
            readGenericReference(source->getUid(), store);
            return;
        }
        BV::uid mapped = getNewUid(source->getUid());
        if (mapped == source->getUid())
            field = source;
        else
            readGenericReference(mapped, store);
    }

    // The assets the written objects reference: what copying assets copies at most.
    std::size_t getReferencedAssetCount() const { return assetsByUid_.size(); }
    // Each asset copy made so far.
    template <typename Visit>
    void forEachAssetCopy(Visit&& visit) const {
        for (const auto& [id, copy] : assetCopiesByOldUid_)
            if (copy)
                visit(*copy);
    }

    // Each object the written ones reference without having written it (one outside the
    // copy), once; `isAsset` tells the assets from scene objects and components.
    template <typename Visit>
    void forEachOutsideReference(Visit&& visit) const {
        for (const auto& [id, object] : objectsByUid_)
            if (getNewUid(id) == id)
                visit(object, assetsByUid_.count(id) != 0);
    }

    Scene* getScene() const { return scene_; }
    // The receiving scene's event manager; null without a scene.
    std::shared_ptr<Events::EventManager> getEventManager() const;
    bool copiesAssets() const { return copyAssets_; }

private:
    using Objects = std::unordered_map<BV::uid, std::shared_ptr<SerializableWithUID>>;
    using Pending = std::vector<std::pair<BV::uid, ReferenceCallback>>;

    std::shared_ptr<SerializableWithUID> copyOfAsset(const BV::uid& id, Primitives::Asset* source);
    std::shared_ptr<SerializableWithUID> resolvePlain(const BV::uid& id) const;

    Scene* scene_;
    bool copyAssets_;
    std::unordered_map<BV::uid, BV::uid> oldToNewUids_;
    Objects objectsByUid_;
    std::unordered_map<BV::uid, Primitives::Asset*> assetsByUid_;
    Objects copiesByOldUid_;
    Objects assetCopiesByOldUid_;
    Pending pendingReferences_;
    Pending pendingAssetReferences_;
    std::size_t resolvedReferences_ = 0;
    std::size_t resolvedAssetReferences_ = 0;
};

}  // namespace BV::Diorel::Serialization
