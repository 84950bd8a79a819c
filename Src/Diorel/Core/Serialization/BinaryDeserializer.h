#pragma once
// Reader of the binary scene form: parses the whole entry area once into a table
// of headers, then answers keyed reads inside the open block.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Core/Serialization/DataType.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/InternedStrings.h"
#include "Src/Diorel/Core/Serialization/MemoryStream.h"

namespace BV::IO {
class File;
}

namespace BV::Diorel::Serialization {

namespace BinaryFormat {
constexpr std::size_t HEADER_SIZE = 72;
constexpr uint32_t WRITTEN_VERSION = 1;
constexpr uint32_t INTERNED_VERSION = 2;
constexpr uint8_t BINARY_TYPE = 0;
constexpr uint8_t FLAT_TYPE = 1;
// Blocks open at once; deeper data is refused so nested readers cannot exhaust the stack.
constexpr std::size_t MAX_OPEN_BLOCKS = 1024;
}  // namespace BinaryFormat

class BinaryDeserializer final : public IDeserializationContext, public Object {
public:
    explicit BinaryDeserializer(Scene* scene);
    // The string's bytes, copied.
    explicit BinaryDeserializer(const std::string& bytes);
    BinaryDeserializer(const std::vector<char>& bytes, Scene* scene = nullptr);
    BinaryDeserializer(std::vector<uint8_t> bytes, Scene* scene = nullptr);
    BinaryDeserializer(const uint8_t* data, std::size_t length, Scene* scene = nullptr);
    // Reads the whole file at the path.
    BinaryDeserializer(const std::string& path, Scene* scene);
    // Reads all of an open file.
    BinaryDeserializer(const BV::IO::File& file, Scene* scene);

    // Parses a buffer that must stay valid for the reader's life.
    void load(const uint8_t* data, std::size_t length);
    void loadAndCopy(const uint8_t* data, std::size_t length);

    int64_t readInt64(const Key& key) override;
    uint64_t readUInt64(const Key& key) override;
    uint64_t readUInt64(const Key& key, uint64_t defaultValue) override;
    int32_t readInt32(const Key& key) override;
    int32_t readInt32(const Key& key, int32_t defaultValue) override;
    int32_t readEnum(const Key& key, const EnumNames& names) override;
    float readFloat(const Key& key) override;
    float readFloat(const Key& key, float defaultValue) override;
    bool readBool(const Key& key) override;
    bool readBool(const Key& key, bool defaultValue) override;
    std::vector<std::string> readStringVec(const Key& key) override;
    std::vector<Tweens::TimeValue<int32_t>> readTimeValueIVec(const Key& key) override;
    std::vector<Tweens::TimeValue<float>> readTimeValueFVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec2>> readTimeValue2fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec3>> readTimeValue3fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::vec4>> readTimeValue4fVec(const Key& key) override;
    std::vector<Tweens::TimeValue<glm::quat>> readTimeValueQuatVec(const Key& key) override;
    std::string readString(const Key& key) override;
    std::string readString(const Key& key, const std::string& defaultValue) override;
    double readDouble(const Key& key) override;
    double readDouble(const Key& key, double defaultValue) override;
    int32_t readEnum(const Key& key, int32_t defaultValue, const EnumNames& names) override;
    glm::vec2 readVec2f(const Key& key, const glm::vec2& defaultValue) override;
    glm::vec3 readVec3f(const Key& key, const glm::vec3& defaultValue) override;
    glm::vec4 readVec4f(const Key& key, const glm::vec4& defaultValue) override;
    glm::bvec4 readVec4b(const Key& key, const glm::bvec4& defaultValue) override;
    glm::quat readQuaternion(const Key& key, const glm::quat& defaultValue) override;
    glm::mat4 readMatrix4(const Key& key, const glm::mat4& defaultValue) override;
    glm::mat2 readMatrix2(const Key& key, const glm::mat2& defaultValue) override;
    glm::mat3 readMatrix3(const Key& key, const glm::mat3& defaultValue) override;
    uint32_t readUInt32(const Key& key) override;
    uint32_t readUInt32(const Key& key, uint32_t defaultValue) override;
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

    // The version field of the header.
    uint32_t version() const;

    // One parsed entry; blocks and the root have no value.
    struct Record {
        uint32_t index = 0;
        uint32_t nameId = 0;
        uint32_t count = 0;
        Primitives::DataType type = Primitives::DataType::None;
        const uint8_t* value = nullptr;
        std::vector<uint32_t> children;
    };

    // Reads and checks the header and, for version 2, the interned names at the
    // stream's position.
    void readMeta(Infrastructure::MemoryStream& stream);
    // Parses one entry after its type; an entry of a kind without a value is skipped
    // and yields no record.
    std::optional<uint32_t> tryReadHeader(Primitives::DataType type, Infrastructure::MemoryStream& stream);
    // Consumes the value of a kind and returns where it starts; null for a kind without one.
    const uint8_t* tryReadValue(Infrastructure::MemoryStream& stream, Primitives::DataType type);
    // The first entry of the open block with the key's name, or null.
    const Record* findHeader(const Key& key);

private:
    void parseEntries(Infrastructure::MemoryStream& stream);
    const Record& requireHeader(const Key& key);
    const uint8_t* valueOf(const Record& record, Primitives::DataType expected, uint32_t size);
    template <typename T>
    T readValue(const Key& key, Primitives::DataType expected);
    std::string stringOf(const Record& record);
    // Positions the data area at an array entry with count elements of elementSize bytes.
    Infrastructure::MemoryStream arrayOf(const Key& key, uint32_t elementSize);
    template <typename T>
    std::vector<T> readPodArray(const Key& key);

    // The name of the entry being parsed (versions 0 and 1).
    std::string nameScratch_;
    std::array<uint8_t, BinaryFormat::HEADER_SIZE> header_{};
    std::optional<Infrastructure::MemoryStream> dataArea_;
    std::vector<uint8_t> ownedBytes_;
    InternedStrings internedStrings_;
    std::vector<uint32_t> openStack_;
    std::vector<Record> headers_;
    const Record* lastFound_ = nullptr;
};

}  // namespace BV::Diorel::Serialization
