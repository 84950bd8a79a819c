#pragma once
// What the face records read themselves from and write themselves to: values
// by key inside nested groups and lists, a view of a serialization context for
// the libraries below the scene core. The scene format's contexts stand in for it
// (Src/Diorel/Core/Serialization/TrackingRecordContexts.h); the keys, the groups and
// the bytes written are theirs.

#include <glm/fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/RectTransform.h"
#include "Src/Common/Serialization/SerializationKey.h"

namespace BV::Tracking::Serialization {

using Key = BV::Serialization::SerializationKey;
// Enumerations by name: name -> value on reading, value -> name on writing.
using EnumNames = std::map<std::string_view, std::int32_t>;
using EnumValueNames = std::map<std::int32_t, std::string_view>;

// Bytes inside the reader's memory, valid until the reader moves on.
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

class RecordReader;
class RecordWriter;

// A record that reads and writes itself inside the group it is given.
class Record {
public:
    virtual ~Record() = default;
    virtual void read(RecordReader* reader) = 0;
    virtual void write(RecordWriter* writer) = 0;
};

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Opens the next element of the open list, or the group `key`.
    virtual void begin() = 0;
    virtual void begin(const Key& key) = 0;
    virtual void end() = 0;
    virtual void writeBytes(const Key& key, const void* data, std::uint32_t length) = 0;
    virtual void writeString(const Key& key, std::string_view value) = 0;
    virtual void writeStringVec(const Key& key, const std::vector<std::string>& values) = 0;
    virtual void writeInt32(const Key& key, std::int32_t value) = 0;
    virtual void writeUInt32(const Key& key, std::uint32_t value) = 0;
    virtual void writeEnum(const Key& key, std::int32_t value, const EnumValueNames& names) = 0;
    virtual void writeFloat(const Key& key, float value) = 0;
    virtual void writeDouble(const Key& key, double value) = 0;
    virtual void writeBool(const Key& key, bool value) = 0;
    virtual void writeVec2f(const Key& key, const glm::vec2& value) = 0;
    virtual void writeVec3f(const Key& key, const glm::vec3& value) = 0;
    virtual void writeVec4f(const Key& key, const glm::vec4& value) = 0;
    virtual void writeQuaternion(const Key& key, const glm::quat& value) = 0;
    virtual void writeMatrix3(const Key& key, const glm::mat3& value) = 0;
    virtual void writeMatrix4(const Key& key, const glm::mat4& value) = 0;
    virtual void writeRectTransform(const Key& key, RectTransform value) = 0;

    // The record inside its own group `key`.
    void writeRecord(const Key& key, Record* record) {
        begin(key);
        record->write(this);
        end();
    }
};

// Reads without a default throw when the key is absent, as the context does.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    virtual bool hasValue(const Key& key) = 0;
    // The element count of the open list.
    virtual std::int32_t getCount() = 0;
    // Enters the group `key`, or the element `index` of the open list.
    virtual void begin(const Key& key) = 0;
    virtual void begin(std::int32_t index) = 0;
    virtual void end() = 0;
    // Empty when the key is absent.
    virtual std::optional<ByteView> readBytes(const Key& key) = 0;
    virtual std::string readString(const Key& key) = 0;
    virtual std::string readString(const Key& key, const std::string& defaultValue) = 0;
    virtual std::vector<std::string> readStringVec(const Key& key) = 0;
    virtual std::int32_t readInt32(const Key& key) = 0;
    virtual std::int32_t readInt32(const Key& key, std::int32_t defaultValue) = 0;
    virtual std::uint32_t readUInt32(const Key& key) = 0;
    virtual std::uint32_t readUInt32(const Key& key, std::uint32_t defaultValue) = 0;
    virtual std::int32_t readEnum(const Key& key, std::int32_t defaultValue, const EnumNames& names) = 0;
    virtual float readFloat(const Key& key) = 0;
    virtual float readFloat(const Key& key, float defaultValue) = 0;
    virtual double readDouble(const Key& key) = 0;
    virtual double readDouble(const Key& key, double defaultValue) = 0;
    virtual bool readBool(const Key& key) = 0;
    virtual bool readBool(const Key& key, bool defaultValue) = 0;
    virtual glm::vec2 readVec2f(const Key& key) = 0;
    virtual glm::vec2 readVec2f(const Key& key, const glm::vec2& defaultValue) = 0;
    virtual glm::vec3 readVec3f(const Key& key) = 0;
    virtual glm::vec3 readVec3f(const Key& key, const glm::vec3& defaultValue) = 0;
    virtual glm::vec4 readVec4f(const Key& key) = 0;
    virtual glm::vec4 readVec4f(const Key& key, const glm::vec4& defaultValue) = 0;
    virtual glm::quat readQuaternion(const Key& key) = 0;
    virtual glm::quat readQuaternion(const Key& key, const glm::quat& defaultValue) = 0;
    virtual glm::mat3 readMatrix3(const Key& key) = 0;
    virtual glm::mat3 readMatrix3(const Key& key, const glm::mat3& defaultValue) = 0;
    virtual glm::mat4 readMatrix4(const Key& key) = 0;
    virtual glm::mat4 readMatrix4(const Key& key, const glm::mat4& defaultValue) = 0;
    virtual RectTransform readRectTransform(const Key& key) = 0;
    virtual RectTransform readRectTransform(const Key& key, RectTransform defaultValue) = 0;

    // The record from its own group `key`; readRecordOrSkip leaves it alone without one.
    void readRecord(const Key& key, Record* record) {
        begin(key);
        record->read(this);
        end();
    }
    void readRecordOrSkip(const Key& key, Record* record) {
        if (hasValue(key))
            readRecord(key, record);
    }
};

}  // namespace BV::Tracking::Serialization
