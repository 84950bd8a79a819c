/*
 * Lets code that reads and writes tracking records work on the scene's serialization contexts, by
 * forwarding each call to the context the adapter holds by reference. The writer and the reader
 * keep no other state, so what a key finds and how groups nest is settled by the context alone.
 * Arguments and results pass unchanged except in readBytes, where the view is rebuilt as the
 * tracking side's type. The static asserts tie the key and enumeration types of both sides
 * together, which lets the arguments through without conversion.
 */
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <type_traits>

namespace BV::Diorel::Serialization {

// The enumeration tables are the context's own types.
static_assert(std::is_same_v<Tracking::Serialization::EnumNames, EnumNames>);
// readEnum takes an EnumNames and writeEnum an EnumValueNames, so each of the two tables needs its
// own check.
static_assert(std::is_same_v<Tracking::Serialization::EnumValueNames, EnumValueNames>);
// The overrides name Key through this namespace while the tracking side has its own name for it;
// with one type behind both names, a key can be handed on by reference.
static_assert(std::is_same_v<Tracking::Serialization::Key, Key>);

// No depth is counted here, so pairing each begin with an end is left to the calling code.
void TrackingRecordWriter::begin() { context_.begin(); }
void TrackingRecordWriter::begin(const Key& key) { context_.begin(key); }
void TrackingRecordWriter::end() { context_.end(); }
// Pointer and length are handed on as they come, with no copy and no check of one against the
// other.
void TrackingRecordWriter::writeBytes(const Key& key, const void* data, std::uint32_t length) {
    context_.writeBytes(key, data, length);
}
// The view goes on as a view; no std::string is built on the way.
void TrackingRecordWriter::writeString(const Key& key, std::string_view value) { context_.writeString(key, value); }
void TrackingRecordWriter::writeStringVec(const Key& key, const std::vector<std::string>& values) {
    context_.writeStringVec(key, values);
}
void TrackingRecordWriter::writeInt32(const Key& key, std::int32_t value) { context_.writeInt32(key, value); }
void TrackingRecordWriter::writeUInt32(const Key& key, std::uint32_t value) { context_.writeUInt32(key, value); }
// The number and its name table go along together, so which of them is stored is the context's
// choice.
void TrackingRecordWriter::writeEnum(const Key& key, std::int32_t value, const EnumValueNames& names) {
    context_.writeEnum(key, value, names);
}
void TrackingRecordWriter::writeFloat(const Key& key, float value) { context_.writeFloat(key, value); }
void TrackingRecordWriter::writeDouble(const Key& key, double value) { context_.writeDouble(key, value); }
void TrackingRecordWriter::writeBool(const Key& key, bool value) { context_.writeBool(key, value); }
void TrackingRecordWriter::writeVec2f(const Key& key, const glm::vec2& value) { context_.writeVec2f(key, value); }
void TrackingRecordWriter::writeVec3f(const Key& key, const glm::vec3& value) { context_.writeVec3f(key, value); }
void TrackingRecordWriter::writeVec4f(const Key& key, const glm::vec4& value) { context_.writeVec4f(key, value); }
void TrackingRecordWriter::writeQuaternion(const Key& key, const glm::quat& value) {
    context_.writeQuaternion(key, value);
}
void TrackingRecordWriter::writeMatrix3(const Key& key, const glm::mat3& value) { context_.writeMatrix3(key, value); }
void TrackingRecordWriter::writeMatrix4(const Key& key, const glm::mat4& value) { context_.writeMatrix4(key, value); }
void TrackingRecordWriter::writeRectTransform(const Key& key, RectTransform value) {
    context_.writeRectTransform(key, value);
}

bool TrackingRecordReader::hasValue(const Key& key) { return context_.hasValue(key); }
// Takes no key, so the answer rests on the state the context is in at the time of the call.
std::int32_t TrackingRecordReader::getCount() { return context_.getCount(); }
void TrackingRecordReader::begin(const Key& key) { context_.begin(key); }
// The index is not compared with getCount() here; an index out of range reaches the context as it
// is.
void TrackingRecordReader::begin(std::int32_t index) { context_.begin(index); }
void TrackingRecordReader::end() { context_.end(); }
// The one read that can answer "nothing": the two sides have separate ByteView types, so the
// optional cannot be returned directly and is unpacked and packed again.
std::optional<Tracking::Serialization::ByteView> TrackingRecordReader::readBytes(const Key& key) {
    const std::optional<ByteView> bytes = context_.readBytes(key);
    // Only a missing optional becomes nullopt. A view of length 0 is still a value and is returned
    // as one.
    if (!bytes)
        return std::nullopt;
    // Copies the pointer and the length, not the bytes: a view of 12 bytes at some address becomes
    // another view of 12 bytes at that address. The result is therefore usable only as long as the
    // memory behind the context's view.
    return Tracking::Serialization::ByteView{bytes->data, bytes->length};
}
std::string TrackingRecordReader::readString(const Key& key) { return context_.readString(key); }
// The default is passed down instead of being picked here after a hasValue test, so the context's
// own rule for when a default applies holds for records too. The other reads with a default work
// the same way.
std::string TrackingRecordReader::readString(const Key& key, const std::string& defaultValue) {
    return context_.readString(key, defaultValue);
}
std::vector<std::string> TrackingRecordReader::readStringVec(const Key& key) { return context_.readStringVec(key); }
std::int32_t TrackingRecordReader::readInt32(const Key& key) { return context_.readInt32(key); }
std::int32_t TrackingRecordReader::readInt32(const Key& key, std::int32_t defaultValue) {
    return context_.readInt32(key, defaultValue);
}
std::uint32_t TrackingRecordReader::readUInt32(const Key& key) { return context_.readUInt32(key); }
std::uint32_t TrackingRecordReader::readUInt32(const Key& key, std::uint32_t defaultValue) {
    return context_.readUInt32(key, defaultValue);
}
// There is no form without a default, unlike the number reads; the caller has to say which value
// stands in.
std::int32_t TrackingRecordReader::readEnum(const Key& key, std::int32_t defaultValue, const EnumNames& names) {
    return context_.readEnum(key, defaultValue, names);
}
float TrackingRecordReader::readFloat(const Key& key) { return context_.readFloat(key); }
float TrackingRecordReader::readFloat(const Key& key, float defaultValue) {
    return context_.readFloat(key, defaultValue);
}
double TrackingRecordReader::readDouble(const Key& key) { return context_.readDouble(key); }
double TrackingRecordReader::readDouble(const Key& key, double defaultValue) {
    return context_.readDouble(key, defaultValue);
}
bool TrackingRecordReader::readBool(const Key& key) { return context_.readBool(key); }
bool TrackingRecordReader::readBool(const Key& key, bool defaultValue) { return context_.readBool(key, defaultValue); }
glm::vec2 TrackingRecordReader::readVec2f(const Key& key) { return context_.readVec2f(key); }
glm::vec2 TrackingRecordReader::readVec2f(const Key& key, const glm::vec2& defaultValue) {
    return context_.readVec2f(key, defaultValue);
}
glm::vec3 TrackingRecordReader::readVec3f(const Key& key) { return context_.readVec3f(key); }
glm::vec3 TrackingRecordReader::readVec3f(const Key& key, const glm::vec3& defaultValue) {
    return context_.readVec3f(key, defaultValue);
}
glm::vec4 TrackingRecordReader::readVec4f(const Key& key) { return context_.readVec4f(key); }
glm::vec4 TrackingRecordReader::readVec4f(const Key& key, const glm::vec4& defaultValue) {
    return context_.readVec4f(key, defaultValue);
}
glm::quat TrackingRecordReader::readQuaternion(const Key& key) { return context_.readQuaternion(key); }
glm::quat TrackingRecordReader::readQuaternion(const Key& key, const glm::quat& defaultValue) {
    return context_.readQuaternion(key, defaultValue);
}
glm::mat3 TrackingRecordReader::readMatrix3(const Key& key) { return context_.readMatrix3(key); }
glm::mat3 TrackingRecordReader::readMatrix3(const Key& key, const glm::mat3& defaultValue) {
    return context_.readMatrix3(key, defaultValue);
}
glm::mat4 TrackingRecordReader::readMatrix4(const Key& key) { return context_.readMatrix4(key); }
glm::mat4 TrackingRecordReader::readMatrix4(const Key& key, const glm::mat4& defaultValue) {
    return context_.readMatrix4(key, defaultValue);
}
RectTransform TrackingRecordReader::readRectTransform(const Key& key) { return context_.readRectTransform(key); }
RectTransform TrackingRecordReader::readRectTransform(const Key& key, RectTransform defaultValue) {
    return context_.readRectTransform(key, defaultValue);
}

}  // namespace BV::Diorel::Serialization
