/*
 * Builds the compound values of scene data from begin, end and the simple writes. Those calls are
 * virtual, so each context decides what becomes of them: one may store the value, while
 * ReferenceSerializationContext only takes note of uids and references. The block form puts a
 * value's parts under its own key, which keeps names such as "uid" from clashing.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Serialization {

namespace {
constexpr Key UID_KEY("uid");
constexpr Key PATH_KEY("path");
constexpr Key LOCATION_KEY("location");
}  // namespace

void ISerializationContext::writeFileInfo(const Key& key, const BV::IO::FileInfo& info) {
    // Checked before begin, so a refused file leaves no block open.
    if (info.location == FileLocation::ABSOLUTE)
        throw Exception("Cannot write a file with absolute base path");
    begin(key);
    writeFilename(PATH_KEY, info.name);
    writeUInt32(LOCATION_KEY, static_cast<uint32_t>(info.location));
    end();
}

void ISerializationContext::writeReferenceGeneric(const Key& key, const std::shared_ptr<SerializableWithUID>& object,
                                                  std::string_view) {
    begin(key);
    // A null object still gets its block, holding the null-reference uid, so the key is present
    // either way.
    writeUid(UID_KEY, object ? object->getUid() : BV::uid::nullReference());
    end();
}

void ISerializationContext::writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                                                  std::string_view typeName) {
    // An expired weak reference locks to null and is written like a null one.
    writeReferenceGeneric(key, object.lock(), typeName);
}

// The object must not be null; it writes its fields into the block opened here.
void ISerializationContext::writeSerializable(const Key& key, ISerializable* object) {
    begin(key);
    object->write(this);
    end();
}

void ISerializationContext::writeUInt8Vec(const Key& key, const std::vector<uint8_t>& values) {
    writeBytes(key, values.data(), static_cast<uint32_t>(values.size()));
}

void ISerializationContext::writeFileLocation(const Key& key, FileLocation location) {
    if (location == FileLocation::ABSOLUTE)
        throw Exception("Cannot serialize with absolute file location");
    writeUInt32(key, static_cast<uint32_t>(location));
}

void ISerializationContext::writeFilename(const Key& key, const std::string& name) { writeString(key, name); }

void ISerializationContext::writeUid(const Key& key, const BV::uid& id) { writeString(key, id.toString()); }

void ISerializationContext::writeVec(const Key& key, const std::vector<ISerializable*>& objects) {
    begin(key);
    for (ISerializable* object : objects) {
        // Each element gets a block without a key, so its place in the vector is its only
        // identity. No count is written here, and entries must not be null.
        begin();
        object->write(this);
        end();
    }
    end();
}

void ISerializationContext::writeRectTransform(const Key& key, RectTransform rect) {
    constexpr Key TRANSFORM_MASK("transformMask");
    begin(key);
    writeInt32(TRANSFORM_MASK, static_cast<int32_t>(rect.code));
    end();
}

void SerializableWithUID::write(ISerializationContext* context) { context->writeUid(UID_KEY, uid_); }

BV::uid SerializableWithUID::copyUid(const ReferenceSerializationContext* context) const {
    // An object whose uid was not written to the context keeps its own uid here.
    return context ? context->getNewUid(uid_) : BV::uid();
}

}  // namespace BV::Diorel::Serialization
