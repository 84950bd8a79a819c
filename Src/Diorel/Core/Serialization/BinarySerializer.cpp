/*
 * Writes scene data in the binary form that BinaryDeserializer reads, using version 1 with names
 * stored inside the entries. Entries go to one stream in call order, while array contents go to a
 * second one and are referred to by offset. Blocks opened with begin must be closed with end
 * before the output is requested. Closing adds the root's end marker, builds the header and joins
 * header, entries and data in that order; it works once per serializer.
 */
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include "Src/Common/FileUtils.h"
#include <cstring>
#include <limits>
#include <memory>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"

namespace BV::Diorel::Serialization {

using Primitives::DataType;

namespace {
// Offsets, counts and lengths are stored in 32 bits: what does not fit is
// refused instead of being written wrapped.
uint32_t checkedU32(std::size_t value) {
    if (value > std::numeric_limits<uint32_t>::max())
        throw Exception("Scene data too large");
    return static_cast<uint32_t>(value);
}
}  // namespace

// Empty input is skipped because its pointer may be null, as with the name of an unnamed block.
void BinarySerializer::appendEntries(const void* data, std::size_t size) {
    if (size > 0)
        entryStream_.writeBuffer(data, 1, size);
}

// Writes type (2 bytes), name length (4), name and count (4), in the order tryReadHeader expects;
// a name of "pos" gives 13 bytes. The caller must append the value right after it. The count means
// bytes for scalars and strings, elements for arrays, and is 0 for blocks.
void BinarySerializer::entryHead(DataType type, const Key& key, uint32_t count) {
    const uint32_t nameLength = checkedU32(key.name().size());
    auto raw = static_cast<uint16_t>(type);
    appendEntries(&raw, 2);
    appendEntries(&nameLength, 4);
    appendEntries(key.name().data(), nameLength);
    appendEntries(&count, 4);
}

// The size is also stored as the count, which readers compare with the kind's fixed size. A Vec3f
// named "pos" takes 13 + 12 = 25 bytes.
void BinarySerializer::entry(DataType type, const Key& key, const void* value, uint32_t size) {
    if (key.name().empty())
        throw Exception("key is empty");
    entryHead(type, key, size);
    appendEntries(value, size);
}

void BinarySerializer::arrayEntry(const Key& key, uint32_t count, const void* elements, std::size_t bytes) {
    if (key.name().empty())
        throw Exception("key is empty");
    // Checked before anything is written, so an array that is too large leaves both streams as
    // they were.
    checkedU32(dataStream_.size() + bytes);
    entryHead(DataType::Array, key, count);
    // The offset has to be taken before the elements are appended. If the first array holds 24
    // bytes, it gets offset 0 and the next one 24. An empty array still stores an offset, which
    // readers ignore.
    const uint32_t offset = checkedU32(dataStream_.size());
    appendEntries(&offset, 4);
    if (bytes > 0)
        dataStream_.writeBuffer(elements, 1, bytes);
}

// Data nested deeper than readers accept would be written but never read back.
void BinarySerializer::checkDepth() const {
    // The 1024th nested block is accepted and the 1025th refused.
    if (openBlocks_ >= BinaryFormat::MAX_OPEN_BLOCKS)
        throw Exception("Scene data is nested too deeply");
}

void BinarySerializer::begin() {
    checkDepth();
    entryHead(DataType::Object, Key(std::string_view()), 0);
    // Raised only after the head is written, so a failed begin needs no matching end.
    ++openBlocks_;
}

void BinarySerializer::begin(const Key& key) {
    checkDepth();  // an empty name writes what begin() writes: an unnamed block
    entryHead(DataType::Object, key, 0);
    ++openBlocks_;
}

void BinarySerializer::end() {
    // The root is not counted in openBlocks_; its marker is written by finish.
    if (openBlocks_ == 0)
        throw Exception("invalid operation, should 'begin' first");
    // A zero type is what makes parseEntries leave the current block.
    uint16_t marker = 0;
    appendEntries(&marker, 2);
    --openBlocks_;
}

// The elements are single bytes, so the element count and the byte size are the same number.
void BinarySerializer::writeBytes(const Key& key, const void* data, uint32_t length) {
    arrayEntry(key, length, data, length);
}

// The length is written twice, as the entry's count and as the prefix of the value; readers go by
// the prefix. Text "hi" under the name "n" takes 11 + 4 + 2 = 17 bytes.
void BinarySerializer::writeString(const Key& key, std::string_view value) {
    if (key.name().empty())
        throw Exception("key is empty");
    const uint32_t length = checkedU32(value.size());
    entryHead(DataType::String, key, length);
    appendEntries(&length, 4);
    appendEntries(value.data(), value.size());
}

// The list is not stored, so the entry is identical to that of the plain overload.
void BinarySerializer::writeString(const Key& key, std::string_view value, const std::vector<std::string>&) {
    writeString(key, value);
}

void BinarySerializer::writeInt32(const Key& key, int32_t value) { entry(DataType::Int32, key, &value, 4); }
void BinarySerializer::writeEnum(const Key& key, int32_t value, const EnumValueNames&) { writeInt32(key, value); }
void BinarySerializer::writeInt64(const Key& key, int64_t value) { entry(DataType::Int64, key, &value, 8); }
void BinarySerializer::writeUInt32(const Key& key, uint32_t value) { entry(DataType::UInt32, key, &value, 4); }
void BinarySerializer::writeUInt64(const Key& key, uint64_t value) { entry(DataType::UInt64, key, &value, 8); }
void BinarySerializer::writeFloat(const Key& key, float value) { entry(DataType::Float, key, &value, 4); }
void BinarySerializer::writeDouble(const Key& key, double value) { entry(DataType::Double, key, &value, 8); }
void BinarySerializer::writeBool(const Key& key, bool value) {
    uint8_t byte = value ? 1 : 0;
    entry(DataType::Bool, key, &byte, 1);
}
void BinarySerializer::writeVec2f(const Key& key, const glm::vec2& value) { entry(DataType::Vec2f, key, &value, 8); }
void BinarySerializer::writeVec3f(const Key& key, const glm::vec3& value) { entry(DataType::Vec3f, key, &value, 12); }
void BinarySerializer::writeVec4f(const Key& key, const glm::vec4& value) { entry(DataType::Vec4f, key, &value, 16); }
void BinarySerializer::writeVec4b(const Key& key, const glm::bvec4& value) {
    // Converts each component to 0 or 1, so the stored form does not depend on how glm lays out a
    // bvec4.
    std::array<uint8_t, 4> bytes{uint8_t(value.x), uint8_t(value.y), uint8_t(value.z), uint8_t(value.w)};
    entry(DataType::Vec4b, key, bytes.data(), 4);
}
void BinarySerializer::writeQuaternion(const Key& key, const glm::quat& value) {
    // Components are picked by name to fix the order as x, y, z, w, which readQuaternion relies
    // on.
    std::array<float, 4> xyzw{value.x, value.y, value.z, value.w};
    entry(DataType::Quaternion, key, xyzw.data(), 16);
}
void BinarySerializer::writeMatrix2(const Key& key, const glm::mat2& value) {
    entry(DataType::Matrix2, key, &value, 16);
}
void BinarySerializer::writeMatrix3(const Key& key, const glm::mat3& value) {
    entry(DataType::Matrix3, key, &value, 36);
}
void BinarySerializer::writeMatrix4(const Key& key, const glm::mat4& value) {
    entry(DataType::Matrix4, key, &value, 64);
}

// Elements are written as raw memory, so their types must be trivially copyable and have the same
// layout for writer and reader.
#define BV_WRITE_POD_ARRAY(Name, Element)                                                           \
    void BinarySerializer::Name(const Key& key, const std::vector<Element>& values) {               \
        arrayEntry(key, checkedU32(values.size()), values.data(), values.size() * sizeof(Element)); \
    }
BV_WRITE_POD_ARRAY(writeTimeValueIVec, Tweens::TimeValue<int32_t>)
BV_WRITE_POD_ARRAY(writeTimeValueFVec, Tweens::TimeValue<float>)
BV_WRITE_POD_ARRAY(writeTimeValue2fVec, Tweens::TimeValue<glm::vec2>)
BV_WRITE_POD_ARRAY(writeTimeValue3fVec, Tweens::TimeValue<glm::vec3>)
BV_WRITE_POD_ARRAY(writeTimeValue4fVec, Tweens::TimeValue<glm::vec4>)
BV_WRITE_POD_ARRAY(writeTimeValueQuatVec, Tweens::TimeValue<glm::quat>)
BV_WRITE_POD_ARRAY(writeVec2Vec, glm::vec2)
BV_WRITE_POD_ARRAY(writeVec3Vec, glm::vec3)
BV_WRITE_POD_ARRAY(writeVec4Vec, glm::vec4)
BV_WRITE_POD_ARRAY(writeQuatVec, glm::quat)
#undef BV_WRITE_POD_ARRAY

void BinarySerializer::writeStringVec(const Key& key, const std::vector<std::string>& values) {
    // Strings are packed back to back, each behind its 4-byte length, so that arrayEntry can
    // append them as one piece. "ab" and "c" give 6 + 5 = 11 bytes.
    std::vector<uint8_t> packed;
    for (const auto& text : values) {
        const uint32_t length = checkedU32(text.size());
        auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
        packed.insert(packed.end(), lengthBytes, lengthBytes + 4);
        packed.insert(packed.end(), text.begin(), text.end());
    }
    // The count is the number of strings, not of packed bytes.
    arrayEntry(key, checkedU32(values.size()), packed.data(), packed.size());
}

// Both checks come before any change, so after a missing end() the caller can still close the
// block and try again.
void BinarySerializer::finish() {
    if (openBlocks_ != 0)
        throw Exception("you probably forgot to call end()");
    if (closed_)
        throw Exception("invalid operation, serializer already closed");
    closed_ = true;
    uint16_t marker = 0;
    appendEntries(&marker, 2);
    // Readers take the whole length as 32 bits as well.
    checkedU32(BinaryFormat::HEADER_SIZE + entryStream_.size() + dataStream_.size());
    std::array<uint8_t, BinaryFormat::HEADER_SIZE> header{};
    const uint32_t version = BinaryFormat::WRITTEN_VERSION;
    // Computed after the root marker is appended, as the data starts right behind it. With 48
    // bytes of entries the offset is 72 + 48 = 120. Without array data it equals the total length,
    // which readers take as having no data area.
    const uint32_t dataOffset = checkedU32(BinaryFormat::HEADER_SIZE + entryStream_.size());
    std::memcpy(header.data(), &version, 4);
    std::memcpy(header.data() + 4, &dataOffset, 4);
    header[8] = BinaryFormat::BINARY_TYPE;
    headerStream_.writeBuffer(header.data(), 1, header.size());
}

template <typename Out>
void BinarySerializer::joinInto(Out& out) const {
    out.clear();
    out.reserve(headerStream_.size() + entryStream_.size() + dataStream_.size());
    // This order must match the data offset in the header. Earlier contents of the output are
    // discarded.
    for (const BV::IO::MemoryStream* part : {&headerStream_, &entryStream_, &dataStream_}) {
        const auto* bytes = reinterpret_cast<const char*>(part->data());
        out.insert(out.end(), bytes, bytes + part->size());
    }
}

void BinarySerializer::close(std::vector<char>& out) {
    finish();
    joinInto(out);
}

void BinarySerializer::close(std::string& out) {
    finish();
    joinInto(out);
}

// Closes the serializer as well, so it cannot be combined with close() or called twice, whatever
// the write returns.
bool BinarySerializer::writeToFile(const std::string& path) {
    std::vector<char> bytes;
    close(bytes);
    return FileUtils::writeToFile(path, bytes.data(), bytes.size());
}

}  // namespace BV::Diorel::Serialization
