/*
 * Defines how scene data is read whatever its stored form, and holds the state a read needs
 * besides the data: the scene, a shared id mapping, the base directory, the path of open keys and
 * the exporter's core version. Callers open a block with begin, read its keys and close it with
 * end. References met on the way are only recorded, and their callbacks wait for
 * resolveReferences. The byte-block templates rest on requireBytes, which in turn gives them a
 * view to measure before they copy.
 */
#pragma once
// Reader of scene data by key inside nested blocks. Each form (binary, flat)
// supplies the primitive reads; typed reads with defaults, uids, references,
// file infos and object creation are implemented here once.

#include <glm/fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/RectTransform.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IdMappingContext.h"
#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/Tweens/TimeValue.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
class Scene;
class SceneObject;
}  // namespace BV::Diorel

namespace BV::Diorel::Serialization {
class ISerializable;

using Key = BV::Serialization::SerializationKey;
using EnumNames = std::map<std::string_view, int32_t>;

// Borrowed bytes: nothing here owns or frees them, so a view is valid only as long as the memory
// it points into. The default value is a null pointer with length 0.
struct ByteView {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

class IDeserializationContext {
public:
    IDeserializationContext(Scene* scene, std::shared_ptr<IdMappingContext> mapping);
    // Virtual so that a reader of either form can be destroyed through a pointer to this class.
    virtual ~IDeserializationContext() = default;

    virtual BV::uid readUid(const Key& key);
    virtual int64_t readInt64(const Key& key) = 0;
    virtual uint64_t readUInt64(const Key& key) = 0;
    // Overloads with a default share their name with the pure read. A derived class that overrides
    // one of them hides the others, so it has to bring them back with using-declarations, as
    // FlatDeserializer does; otherwise calls through the derived type would not find them.
    virtual uint64_t readUInt64(const Key& key, uint64_t defaultValue);
    virtual int32_t readInt32(const Key& key) = 0;
    virtual int32_t readInt32(const Key& key, int32_t defaultValue);
    // The table maps names to numbers so that a form can translate stored names; the flat reader
    // stores numbers and ignores it.
    virtual int32_t readEnum(const Key& key, const EnumNames& names) = 0;
    virtual int32_t readEnum(const Key& key, int32_t defaultValue, const EnumNames& names);
    virtual float readFloat(const Key& key) = 0;
    virtual float readFloat(const Key& key, float defaultValue);
    virtual bool readBool(const Key& key) = 0;
    virtual bool readBool(const Key& key, bool defaultValue);
    // The list and track reads have no overload with a default. Where a key is optional, ask
    // hasValue first: the flat reader throws when it is missing.
    virtual std::vector<std::string> readStringVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<int32_t>> readTimeValueIVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<float>> readTimeValueFVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<glm::vec2>> readTimeValue2fVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<glm::vec3>> readTimeValue3fVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<glm::vec4>> readTimeValue4fVec(const Key& key) = 0;
    virtual std::vector<Tweens::TimeValue<glm::quat>> readTimeValueQuatVec(const Key& key) = 0;
    virtual std::string readString(const Key& key) = 0;
    virtual std::string readString(const Key& key, const std::string& defaultValue);
    virtual std::string readFilename(const Key& key, const std::string& defaultValue);
    virtual FileLocation readFileLocation(const Key& key);
    virtual FileLocation readFileLocation(const Key& key, FileLocation defaultValue);
    virtual double readDouble(const Key& key) = 0;
    virtual double readDouble(const Key& key, double defaultValue);
    virtual uint32_t readUInt32(const Key& key) = 0;
    virtual uint32_t readUInt32(const Key& key, uint32_t defaultValue);
    virtual glm::vec2 readVec2f(const Key& key) = 0;
    virtual glm::vec2 readVec2f(const Key& key, const glm::vec2& defaultValue);
    virtual glm::vec3 readVec3f(const Key& key) = 0;
    virtual glm::vec3 readVec3f(const Key& key, const glm::vec3& defaultValue);
    virtual glm::vec4 readVec4f(const Key& key) = 0;
    virtual glm::vec4 readVec4f(const Key& key, const glm::vec4& defaultValue);
    virtual glm::bvec4 readVec4b(const Key& key) = 0;
    virtual glm::bvec4 readVec4b(const Key& key, const glm::bvec4& defaultValue);
    virtual glm::quat readQuaternion(const Key& key) = 0;
    virtual glm::quat readQuaternion(const Key& key, const glm::quat& defaultValue);
    virtual glm::mat4 readMatrix4(const Key& key) = 0;
    virtual glm::mat4 readMatrix4(const Key& key, const glm::mat4& defaultValue);
    virtual glm::mat2 readMatrix2(const Key& key) = 0;
    virtual glm::mat2 readMatrix2(const Key& key, const glm::mat2& defaultValue);
    virtual glm::mat3 readMatrix3(const Key& key) = 0;
    virtual glm::mat3 readMatrix3(const Key& key, const glm::mat3& defaultValue);
    // A view into the reader's memory; empty optional when the key is absent.
    virtual std::optional<ByteView> readBytes(const Key& key) = 0;
    virtual void readSerializable(const Key& key, ISerializable* object);
    virtual void readSerializableOrSkip(const Key& key, ISerializable* object);
    // Looks only in the innermost open block. In the flat reader a key listed without a value also
    // answers false.
    virtual bool hasValue(const Key& key) = 0;
    // Number of elements in the open array block, and so the upper bound for begin by index.
    virtual int32_t getCount() = 0;
    virtual void begin(const Key& key) = 0;
    // Opens one element of the open array. The flat reader accepts 0 to getCount() - 1 and throws
    // for anything else.
    virtual void begin(int32_t index) = 0;
    // Closes the innermost block, so reads go to its parent again. A missed call leaves later
    // reads looking in the wrong block; one too many throws in the flat reader.
    virtual void end() = 0;
    // Records the reference; the callback runs in resolveReferences. False when nothing was recorded.
    virtual bool readGenericReference(const Key& key, ReferenceCallback callback, std::string_view name = {});
    virtual BV::IO::FileInfo readFileInfo(const Key& key, const BV::IO::FileInfo& defaultValue);
    // Belongs after the reads that record references, since an object may refer to one that is
    // stored later in the data.
    virtual void resolveReferences();
    // Creates the object stored in the current block, registers it and lets it read itself.
    // The returned pointer keeps the object alive whatever the registry decides.
    virtual std::shared_ptr<ISerializable> deserializeSerializable(SceneObject* parent);
    virtual void setBaseDirectoryPath(const std::string& path);
    virtual std::string getBaseDirectoryPath() const { return baseDirectoryPath_; }
    virtual void registerInScene(const std::shared_ptr<ISerializable>& object, SceneObject* parent);

    Scene* getScene() const { return scene_; }
    const std::shared_ptr<IdMappingContext>& getMappingContext() const { return mapping_; }
    // Replaces the mapping for this reader only; other holders of the previous one keep it.
    void setMappingContext(std::shared_ptr<IdMappingContext> mapping) { mapping_ = std::move(mapping); }
    // This and the next two accessors go straight through mapping_, so it must not be null when
    // they are called.
    bool useIdMapping() const { return mapping_->useIdMapping(); }
    void setUseIdMapping(bool value) { mapping_->setUseIdMapping(value); }
    // A live reference into the shared mapping: changes made through it are seen by every holder
    // of the same mapping.
    std::unordered_map<BV::uid, BV::uid>& getIdMapping() { return mapping_->getOldToNewUids(); }
    BV::uid getMappedUid(const BV::uid& id);

    // The core version of the engine that wrote the data, as the scene's checks hold it.
    const Infrastructure::CoreVersionChecks& getCoreVersionChecks() const { return coreVersionChecks_; }
    int32_t getExporterCoreVersion() const { return coreVersionChecks_.coreVersion; }
    // Writes into the same checks that getCoreVersionChecks returns, so set it before anything
    // reads version-dependent data.
    void setExporterCoreVersion(int32_t version) { coreVersionChecks_.coreVersion = version; }

    const std::string& getKeyPath() const { return keyPath_; }
    void clearKeyPath() { keyPath_.clear(); }
    // The flat reader adds a name or an index in begin and removes it in end, which keeps the path
    // in step with its open nodes.
    void pushKeyName(std::string_view name);
    void pushKeyIndex(int32_t index);
    void popKey();
    int beginKeyPath(std::string_view path);
    void endKeyPath(int count);

    using Allocator = uint8_t* (*)(uint32_t length, void* userData);
    void readUInt8Data(const Key& key, void* userData, Allocator allocate);
    RectTransform readRectTransform(const Key& key);
    RectTransform readRectTransform(const Key& key, RectTransform defaultValue);

    // Vectors of trivially copyable elements stored as byte blocks; a block that is
    // not a whole number of elements is refused rather than copied past the end.
    template <typename T>
    void readTypedVec(const Key& key, std::vector<T>& out) {
        // T must be trivially copyable. For 4-byte elements, 12 bytes give 3 of them and 10 bytes
        // are refused. The test comes before the resize, so a refused block leaves out unchanged;
        // an accepted one replaces its contents.
        ByteView bytes = requireBytes(key);
        if (bytes.length % sizeof(T) != 0)
            failBlockSize();
        out.resize(bytes.length / sizeof(T));
        copyBytes(out.data(), bytes);
    }
    template <typename T>
    void readCArray(const Key& key, T* array, std::size_t count) {
        // The block must match count exactly, and array must have room for that many. For four
        // floats 16 bytes pass; 17 also divide to 4, which is why the remainder is tested too. On
        // failure the array is untouched.
        ByteView bytes = requireBytes(key);
        if (bytes.length / sizeof(T) != count || bytes.length % sizeof(T) != 0)
            failArraySize();
        copyBytes(array, bytes);
    }

protected:
    ByteView requireBytes(const Key& key);
    static void copyBytes(void* destination, const ByteView& bytes);
    // The templates call these helpers instead of throwing themselves, so this header needs no
    // exception type.
    [[noreturn]] static void failArraySize();
    [[noreturn]] static void failBlockSize();

private:
    std::shared_ptr<IdMappingContext> mapping_;
    // Not owned: the destructor leaves the scene alone.
    Scene* scene_;
    std::string baseDirectoryPath_;
    std::string keyPath_;
    Infrastructure::CoreVersionChecks coreVersionChecks_;
};

}  // namespace BV::Diorel::Serialization
