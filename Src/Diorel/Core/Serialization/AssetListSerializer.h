/*
 * Runs an object's ordinary write method only to see which references it reports. The caller
 * passes this context to that method; values fall into empty overrides, while references reach the
 * two writeReferenceGeneric overloads, which add assets to one list and write them in turn with
 * the same context. The starting object is listed only if some reference leads back to it. The
 * list is not cleared between uses, so several objects written through one instance share a single
 * result without duplicates.
 */
#pragma once
// A writing context that writes nothing and collects, depth first, every asset an
// object refers to (what a prefab must store with it).

#include <memory>
#include <vector>

#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {
// A declaration is enough for the pointers held here; the cast to Asset and the call of its write
// method need the full type, which the .cpp includes.
class Asset;
}

namespace BV::Diorel::Serialization {

class AssetListSerializer final : public ISerializationContext {
public:
    // The reference points into this object, so it ends with it, and writing more objects through
    // the context may lengthen the list.
    const std::vector<std::shared_ptr<Primitives::Asset>>& getAssets() const { return assets_; }

    // Only references matter here; every value is dropped.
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

    // A referenced object that is not an asset is dropped without being written, so assets
    // reachable only through it are not collected.
    void writeReferenceGeneric(const Key& key, const std::shared_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;
    void writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                               std::string_view typeName) override;
    void writeFileLocation(const Key&, FileLocation) override {}

private:
    // Holds each asset once, in the order first met: if A refers to B and then C, and B also
    // refers to C, writing a reference to A gives A, B, C. The shared pointers keep the assets
    // alive as long as the list.
    std::vector<std::shared_ptr<Primitives::Asset>> assets_;
};

}  // namespace BV::Diorel::Serialization
