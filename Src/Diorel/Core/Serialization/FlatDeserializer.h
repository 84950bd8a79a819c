#pragma once
// Reader of the flat scene form: the file is loaded once and every value is read
// in place through open-addressed key tables. Every offset, length and probe is
// bounded by the loaded bytes, so a damaged file fails with a BV::Exception.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Src/Diorel/Core/Serialization/AlignedBytes.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"

namespace BV::IO {
class File;
}

namespace BV::Diorel::Serialization {

namespace FlatFormat {
constexpr std::size_t HEADER_SIZE = 72;
constexpr uint32_t VERSION = 1;
constexpr uint8_t FLAT_TYPE = 1;
constexpr std::size_t STORAGE_HEADER_SIZE = 24;
constexpr std::size_t KEY_TABLE_HEADER_SIZE = 16;
constexpr std::size_t SLOT_SIZE = 16;
constexpr std::size_t NODE_REFERENCE_SIZE = 8;
constexpr uint16_t NO_VALUE = 0xFFFF;
constexpr std::size_t MAX_OPEN_NODES = 1024;
inline constexpr Key ARRAY_KEY{"array"};
}  // namespace FlatFormat

class FlatDeserializer final : public IDeserializationContext {
public:
    FlatDeserializer(const BV::IO::File& file, Scene* scene);
    FlatDeserializer(AlignedBytes bytes, Scene* scene);

    // The reads with a default, from the base.
    using IDeserializationContext::readBool;
    using IDeserializationContext::readDouble;
    using IDeserializationContext::readEnum;
    using IDeserializationContext::readFloat;
    using IDeserializationContext::readInt32;
    using IDeserializationContext::readMatrix2;
    using IDeserializationContext::readMatrix3;
    using IDeserializationContext::readMatrix4;
    using IDeserializationContext::readQuaternion;
    using IDeserializationContext::readString;
    using IDeserializationContext::readUInt32;
    using IDeserializationContext::readUInt64;
    using IDeserializationContext::readVec2f;
    using IDeserializationContext::readVec3f;
    using IDeserializationContext::readVec4b;
    using IDeserializationContext::readVec4f;

    int64_t readInt64(const Key& key) override;
    uint64_t readUInt64(const Key& key) override;
    int32_t readInt32(const Key& key) override;
    int32_t readEnum(const Key& key, const EnumNames& names) override;
    float readFloat(const Key& key) override;
    bool readBool(const Key& key) override;
    std::vector<std::string> readStringVec(const Key& key) override;
    std::vector<Tweens::TimeValue<int32_t>> readTimeValueIVec(const Key& key) override;
    std::vector<Tweens::TimeValue<float>> readTimeValueFVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec2>> readTimeValue2fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec3>> readTimeValue3fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec4>> readTimeValue4fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::quat>> readTimeValueQuatVec(const Key& key) override;
    std::string readString(const Key& key) override;
    double readDouble(const Key& key) override;
    uint32_t readUInt32(const Key& key) override;
    glm::vec2 readVec2f(const Key& key) override;
    glm::vec3 readVec3f(const Key& key) override;
    glm::vec4 readVec4f(const Key& key) override;
    glm::bvec4 readVec4b(const Key& key) override;
    glm::quat readQuaternion(const Key& key) override;
    glm::mat4 readMatrix4(const Key& key) override;
    glm::mat2 readMatrix2(const Key& key) override;
    glm::mat3 readMatrix3(const Key& key) override;
    std::optional<ByteView> readBytes(const Key& key) override;
    bool hasValue(const Key& key) override;
    int32_t getCount() override;
    void begin(const Key& key) override;
    void begin(int32_t index) override;
    void end() override;

private:
    // File offsets of one open node's key table and value block.
    struct Node {
        uint64_t table = 0;
        uint64_t slotCount = 0;
        uint64_t values = 0;
    };

    // Validates the header of the loaded bytes and opens the root node.
    void load(const uint8_t* bytes);
    Node nodeAt(uint64_t referenceOffset) const;
    // File offset of the key's value in the node; none when the key is missing or has no value.
    std::optional<uint64_t> findValue(const Node& node, const Key& key) const;
    uint64_t requireValue(const Key& key, std::size_t size) const;
    ByteView blobAt(uint64_t valueOffset) const;
    ByteView requireBlob(const Key& key) const;
    template <typename T>
    T readFixed(const Key& key) const;
    template <typename U>
    std::vector<Tweens::TimeValue<U>> readTrack(const Key& key);
    void check(uint64_t offset, uint64_t size) const;
    void push(const Node& node);

    AlignedBytes bytes_;
    std::array<uint8_t, FlatFormat::HEADER_SIZE> header_{};
    uint64_t virtualTables_ = 0;
    uint64_t nodes_ = 0;
    uint64_t blobs_ = 0;
    // Scratch for track blobs that start unaligned; its nominal size bounds them.
    uint64_t alignmentCacheSize_ = 0;
    std::vector<uint8_t> alignmentCache_;
    std::vector<Node> stack_;
};

}  // namespace BV::Diorel::Serialization
