#pragma once
// Writer of the binary scene form (version 1, names inline).

#include <cstdint>
#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Core/Serialization/DataType.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Serialization {

class BinarySerializer : public ISerializationContext, public Object {
public:
    void begin() override;
    void begin(const Key& key) override;
    void end() override;
    void writeBytes(const Key& key, const void* data, uint32_t length) override;
    void writeString(const Key& key, std::string_view value) override;
    void writeString(const Key& key, std::string_view value, const std::vector<std::string>& list) override;
    void writeInt32(const Key& key, int32_t value) override;
    void writeEnum(const Key& key, int32_t value, const EnumValueNames& names) override;
    void writeInt64(const Key& key, int64_t value) override;
    void writeUInt32(const Key& key, uint32_t value) override;
    void writeUInt64(const Key& key, uint64_t value) override;
    void writeFloat(const Key& key, float value) override;
    void writeDouble(const Key& key, double value) override;
    void writeBool(const Key& key, bool value) override;
    void writeVec2f(const Key& key, const glm::vec2& value) override;
    void writeVec3f(const Key& key, const glm::vec3& value) override;
    void writeVec4f(const Key& key, const glm::vec4& value) override;
    void writeVec4b(const Key& key, const glm::bvec4& value) override;
    void writeQuaternion(const Key& key, const glm::quat& value) override;
    void writeMatrix2(const Key& key, const glm::mat2& value) override;
    void writeMatrix3(const Key& key, const glm::mat3& value) override;
    void writeMatrix4(const Key& key, const glm::mat4& value) override;
    void writeTimeValueIVec(const Key& key, const std::vector<Tweens::TimeValue<int32_t>>& values) override;
    void writeTimeValueFVec(const Key& key, const std::vector<Tweens::TimeValue<float>>& values) override;
    void writeTimeValue2fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec2>>& values) override;
    void writeTimeValue3fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec3>>& values) override;
    void writeTimeValue4fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec4>>& values) override;
    void writeTimeValueQuatVec(const Key& key, const std::vector<Tweens::TimeValue<glm::quat>>& values) override;
    void writeVec2Vec(const Key& key, const std::vector<glm::vec2>& values) override;
    void writeVec3Vec(const Key& key, const std::vector<glm::vec3>& values) override;
    void writeVec4Vec(const Key& key, const std::vector<glm::vec4>& values) override;
    void writeQuatVec(const Key& key, const std::vector<glm::quat>& values) override;
    void writeStringVec(const Key& key, const std::vector<std::string>& values) override;

    // The bytes written so far into the entry and data streams (the header comes at close).
    std::size_t writtenSize() const { return entryStream_.size() + dataStream_.size(); }
    // Finishes the output (once) and replaces the argument's content with it.
    // Offsets, counts and lengths beyond 32 bits throw BV::Exception
    // "Scene data too large" when written.
    void close(std::vector<char>& out);
    void close(std::string& out);
    // Closes and writes the output; false when the file cannot be written
    // (FileUtils::writeToFile: a path without a folder, an unwritable place).
    virtual bool writeToFile(const std::string& path);

private:
    void entryHead(Primitives::DataType type, const Key& key, uint32_t count);
    void entry(Primitives::DataType type, const Key& key, const void* value, uint32_t size);
    void arrayEntry(const Key& key, uint32_t count, const void* elements, std::size_t bytes);
    void appendEntries(const void* data, std::size_t size);
    void checkDepth() const;
    // Steps of closing shared by both forms: the end marker and the header.
    void finish();
    template <typename Out>
    void joinInto(Out& out) const;

    BV::IO::MemoryStream headerStream_;
    BV::IO::MemoryStream entryStream_;
    BV::IO::MemoryStream dataStream_;
    uint32_t openBlocks_ = 0;
    bool closed_ = false;
};

}  // namespace BV::Diorel::Serialization
