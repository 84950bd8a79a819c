/*
 * Defines how scene data is written whatever its stored form, as the counterpart of the reading
 * context. A form implements the primitive writes and the nesting; the virtual members without "=
 * 0" have a base version that it may override. Callers open a block with begin, write its keys and
 * close it with end. The class has no data members, so open blocks and output are the business of
 * the derived writer.
 */
#pragma once
// Writer of scene data by key inside nested blocks.

#include <glm/fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/RectTransform.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Diorel/Core/Tweens/TimeValue.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel::Serialization {
class ISerializable;
// Declared only, since pointers, shared_ptr and weak_ptr can name an incomplete type. Code that
// passes a derived object needs that class's full definition for the conversion.
class SerializableWithUID;

using Key = BV::Serialization::SerializationKey;
using EnumValueNames = std::map<int32_t, std::string_view>;

class ISerializationContext {
public:
    virtual ~ISerializationContext() = default;
    virtual void begin() = 0;
    virtual void begin(const Key& key) = 0;
    virtual void end() = 0;
    // The length is 32 bits wide, like ByteView::length on the reading side, so longer data has to
    // be split by the caller.
    virtual void writeBytes(const Key& key, const void* data, uint32_t length) = 0;
    virtual void writeString(const Key& key, std::string_view value) = 0;
    virtual void writeString(const Key& key, std::string_view value, const std::vector<std::string>& list) = 0;
    virtual void writeInt32(const Key& key, int32_t value) = 0;
    // The table runs from value to name, the inverse of the one the reader takes; writeTypedEnum
    // builds it.
    virtual void writeEnum(const Key& key, int32_t value, const EnumValueNames& names) = 0;
    virtual void writeInt64(const Key& key, int64_t value) = 0;
    virtual void writeUInt32(const Key& key, uint32_t value) = 0;
    virtual void writeUInt64(const Key& key, uint64_t value) = 0;
    virtual void writeFloat(const Key& key, float value) = 0;
    virtual void writeDouble(const Key& key, double value) = 0;
    virtual void writeBool(const Key& key, bool value) = 0;
    virtual void writeVec2f(const Key& key, const glm::vec2& value) = 0;
    virtual void writeVec3f(const Key& key, const glm::vec3& value) = 0;
    virtual void writeVec4f(const Key& key, const glm::vec4& value) = 0;
    virtual void writeVec4b(const Key& key, const glm::bvec4& value) = 0;
    virtual void writeQuaternion(const Key& key, const glm::quat& value) = 0;
    virtual void writeMatrix2(const Key& key, const glm::mat2& value) = 0;
    virtual void writeMatrix3(const Key& key, const glm::mat3& value) = 0;
    virtual void writeMatrix4(const Key& key, const glm::mat4& value) = 0;
    virtual void writeFileInfo(const Key& key, const BV::IO::FileInfo& info);
    virtual void writeReferenceGeneric(const Key& key, const std::shared_ptr<SerializableWithUID>& object,
                                       std::string_view typeName);
    // The object may already have expired when this is called, so an override has to cope with an
    // empty lock.
    virtual void writeReferenceGeneric(const Key& key, const std::weak_ptr<SerializableWithUID>& object,
                                       std::string_view typeName);
    virtual void writeSerializable(const Key& key, ISerializable* object);
    virtual void writeTimeValueIVec(const Key& key, const std::vector<Tweens::TimeValue<int32_t>>& values) = 0;
    virtual void writeTimeValueFVec(const Key& key, const std::vector<Tweens::TimeValue<float>>& values) = 0;
    virtual void writeTimeValue2fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec2>>& values) = 0;
    virtual void writeTimeValue3fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec3>>& values) = 0;
    virtual void writeTimeValue4fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec4>>& values) = 0;
    virtual void writeTimeValueQuatVec(const Key& key, const std::vector<Tweens::TimeValue<glm::quat>>& values) = 0;
    virtual void writeUInt8Vec(const Key& key, const std::vector<uint8_t>& values);
    virtual void writeVec2Vec(const Key& key, const std::vector<glm::vec2>& values) = 0;
    virtual void writeVec3Vec(const Key& key, const std::vector<glm::vec3>& values) = 0;
    virtual void writeVec4Vec(const Key& key, const std::vector<glm::vec4>& values) = 0;
    virtual void writeQuatVec(const Key& key, const std::vector<glm::quat>& values) = 0;
    virtual void writeStringVec(const Key& key, const std::vector<std::string>& values) = 0;
    virtual void writeFileLocation(const Key& key, FileLocation location);
    virtual void writeFilename(const Key& key, const std::string& name);
    virtual void writeUid(const Key& key, const BV::uid& id);

    void writeVec(const Key& key, const std::vector<ISerializable*>& objects);
    void writeRectTransform(const Key& key, RectTransform rect);

    // Enumerations given as name → value tables; the inverse table is built once per table type.
    template <typename T, typename Name>
    void writeTypedEnum(const Key& key, T value, const std::map<Name, T>& names) {
        // One flag and one table exist per pair of T and Name. The first call fills the table and
        // later calls ignore their names argument, so two different tables of the same type must
        // not be used.
        static std::once_flag once;
        // Holds views, not copies: the characters behind the first table's names must stay alive
        // for as long as values are written.
        static EnumValueNames inverse;
        // Concurrent first calls wait here until the table is complete; afterwards it is only read
        // and needs no lock.
        std::call_once(once, [&] {
            // emplace keeps the first entry, so when names share a value the one that sorts first
            // wins: with "Add" and "Plus" both 1, 1 maps to "Add".
            for (const auto& [name, v] : names)
                inverse.emplace(static_cast<int32_t>(v), name);
        });
        // A value that is not in the table is still passed on as its number.
        writeEnum(key, static_cast<int32_t>(value), inverse);
    }
};

}  // namespace BV::Diorel::Serialization
