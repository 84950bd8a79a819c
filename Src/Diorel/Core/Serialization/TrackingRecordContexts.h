/*
 * Declares the two adapters through which tracking records are stored in and loaded from a scene's
 * serialized data. A record sees only the abstract RecordWriter or RecordReader, while the adapter
 * behind it passes the calls to a context owned elsewhere. Both are thin objects meant to be built
 * around an existing context, and the order of begin, end and keyed calls made on them is the
 * order the context receives.
 */
#pragma once
// The scene format's contexts as the tracking records' reader and writer
// (Src/Tracking/Serialization/RecordIO.h): every call goes to the context as it
// is, so a record reads and writes the same keys, groups and bytes as through
// the context itself.

#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Serialization/RecordIO.h"

namespace BV::Diorel::Serialization {

// Holds nothing but the reference, so several writers around one context would share its position,
// and calls made directly on the context mix with those made through the writer.
class TrackingRecordWriter final : public Tracking::Serialization::RecordWriter {
public:
    // Takes a reference, so there is no null case to handle, and explicit keeps a context from
    // turning into a writer unnoticed.
    explicit TrackingRecordWriter(ISerializationContext& context) : context_(context) {}

    void begin() override;
    void begin(const Key& key) override;
    void end() override;
    void writeBytes(const Key& key, const void* data, std::uint32_t length) override;
    void writeString(const Key& key, std::string_view value) override;
    void writeStringVec(const Key& key, const std::vector<std::string>& values) override;
    void writeInt32(const Key& key, std::int32_t value) override;
    void writeUInt32(const Key& key, std::uint32_t value) override;
    void writeEnum(const Key& key, std::int32_t value, const EnumValueNames& names) override;
    void writeFloat(const Key& key, float value) override;
    void writeDouble(const Key& key, double value) override;
    void writeBool(const Key& key, bool value) override;
    void writeVec2f(const Key& key, const glm::vec2& value) override;
    void writeVec3f(const Key& key, const glm::vec3& value) override;
    void writeVec4f(const Key& key, const glm::vec4& value) override;
    void writeQuaternion(const Key& key, const glm::quat& value) override;
    void writeMatrix3(const Key& key, const glm::mat3& value) override;
    void writeMatrix4(const Key& key, const glm::mat4& value) override;
    void writeRectTransform(const Key& key, RectTransform value) override;

private:
    // Not owned: the context must outlive the writer. Being a reference it cannot be rebound,
    // which also rules out assigning one writer to another.
    ISerializationContext& context_;
};

// The reading side comes mostly in pairs, with and without a default; readStringVec and readBytes
// have no default form, and readEnum has no form without one.
class TrackingRecordReader final : public Tracking::Serialization::RecordReader {
public:
    // The context is taken as non-const because reading also moves it, through begin and end.
    explicit TrackingRecordReader(IDeserializationContext& context) : context_(context) {}

    bool hasValue(const Key& key) override;
    std::int32_t getCount() override;
    void begin(const Key& key) override;
    void begin(std::int32_t index) override;
    void end() override;
    // The returned view does not own its bytes, so a caller that needs them longer than their
    // storage lasts has to copy them.
    std::optional<Tracking::Serialization::ByteView> readBytes(const Key& key) override;
    std::string readString(const Key& key) override;
    std::string readString(const Key& key, const std::string& defaultValue) override;
    std::vector<std::string> readStringVec(const Key& key) override;
    std::int32_t readInt32(const Key& key) override;
    std::int32_t readInt32(const Key& key, std::int32_t defaultValue) override;
    std::uint32_t readUInt32(const Key& key) override;
    std::uint32_t readUInt32(const Key& key, std::uint32_t defaultValue) override;
    std::int32_t readEnum(const Key& key, std::int32_t defaultValue, const EnumNames& names) override;
    float readFloat(const Key& key) override;
    float readFloat(const Key& key, float defaultValue) override;
    double readDouble(const Key& key) override;
    double readDouble(const Key& key, double defaultValue) override;
    bool readBool(const Key& key) override;
    bool readBool(const Key& key, bool defaultValue) override;
    glm::vec2 readVec2f(const Key& key) override;
    glm::vec2 readVec2f(const Key& key, const glm::vec2& defaultValue) override;
    glm::vec3 readVec3f(const Key& key) override;
    glm::vec3 readVec3f(const Key& key, const glm::vec3& defaultValue) override;
    glm::vec4 readVec4f(const Key& key) override;
    glm::vec4 readVec4f(const Key& key, const glm::vec4& defaultValue) override;
    glm::quat readQuaternion(const Key& key) override;
    glm::quat readQuaternion(const Key& key, const glm::quat& defaultValue) override;
    glm::mat3 readMatrix3(const Key& key) override;
    glm::mat3 readMatrix3(const Key& key, const glm::mat3& defaultValue) override;
    glm::mat4 readMatrix4(const Key& key) override;
    glm::mat4 readMatrix4(const Key& key, const glm::mat4& defaultValue) override;
    RectTransform readRectTransform(const Key& key) override;
    RectTransform readRectTransform(const Key& key, RectTransform defaultValue) override;

private:
    // Not owned, and must outlive the reader.
    IDeserializationContext& context_;
};

}  // namespace BV::Diorel::Serialization
