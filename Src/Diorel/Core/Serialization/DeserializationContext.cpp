/*
 * Turns stored scene data back into live objects on top of the format's primitive reads (hasValue,
 * begin, end and the typed one-argument readers). An object is created through the factory by its
 * stored type name, entered in the shared uid registry, attached to its scene or parent, and only
 * then asked to read its own fields. References met on the way are queued by uid, because their
 * targets may not have been read yet, and resolveReferences must run after the objects are read to
 * deliver them. The mapping context carries the registry, the queue and the old-to-new uid table
 * between these steps.
 */
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <charconv>
#include <cstring>
#include <utility>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/SerializableWithUID.h"

namespace BV::Diorel::Serialization {

namespace Keys {
constexpr Key TYPE("type");
constexpr Key UID("uid");
constexpr Key PATH("path");
constexpr Key LOCATION("location");
constexpr Key TRANSFORM_MASK("transformMask");
}  // namespace Keys

// A passed mapping is shared, so objects read through one context can be reference targets for
// another; with null the context gets a mapping of its own. The scene may be null too: the base
// directory and core version then keep their initial values.
IDeserializationContext::IDeserializationContext(Scene* scene, std::shared_ptr<IdMappingContext> mapping)
    : mapping_(mapping ? std::move(mapping) : std::make_shared<IdMappingContext>()), scene_(scene) {
    if (scene_) {
        if (auto lens = scene_->getLensContext())
            baseDirectoryPath_ = lens->lensRootPath;
        if (auto checks = scene_->getCoreVersionChecks())
            coreVersionChecks_.coreVersion = checks->coreVersion;
    }
}

BV::uid IDeserializationContext::readUid(const Key& key) { return BV::uid::fromString(readString(key)); }

// Generates the two-argument readers: the stored value if the key is present, otherwise the
// default. The inner call has one argument, so it picks the plain reader and does not recurse.
#define BV_READ_WITH_DEFAULT(Type, Name)                                    \
    Type IDeserializationContext::Name(const Key& key, Type defaultValue) { \
        return hasValue(key) ? Name(key) : defaultValue;                    \
    }
BV_READ_WITH_DEFAULT(uint64_t, readUInt64)
BV_READ_WITH_DEFAULT(int32_t, readInt32)
BV_READ_WITH_DEFAULT(float, readFloat)
BV_READ_WITH_DEFAULT(bool, readBool)
BV_READ_WITH_DEFAULT(double, readDouble)
BV_READ_WITH_DEFAULT(uint32_t, readUInt32)
BV_READ_WITH_DEFAULT(FileLocation, readFileLocation)
#undef BV_READ_WITH_DEFAULT

#define BV_READ_WITH_DEFAULT_REF(Type, Name)                                       \
    Type IDeserializationContext::Name(const Key& key, const Type& defaultValue) { \
        return hasValue(key) ? Name(key) : defaultValue;                           \
    }
BV_READ_WITH_DEFAULT_REF(std::string, readString)
BV_READ_WITH_DEFAULT_REF(glm::vec2, readVec2f)
BV_READ_WITH_DEFAULT_REF(glm::vec3, readVec3f)
BV_READ_WITH_DEFAULT_REF(glm::vec4, readVec4f)
BV_READ_WITH_DEFAULT_REF(glm::bvec4, readVec4b)
BV_READ_WITH_DEFAULT_REF(glm::quat, readQuaternion)
BV_READ_WITH_DEFAULT_REF(glm::mat4, readMatrix4)
BV_READ_WITH_DEFAULT_REF(glm::mat2, readMatrix2)
BV_READ_WITH_DEFAULT_REF(glm::mat3, readMatrix3)
#undef BV_READ_WITH_DEFAULT_REF

int32_t IDeserializationContext::readEnum(const Key& key, int32_t defaultValue, const EnumNames& names) {
    return hasValue(key) ? readEnum(key, names) : defaultValue;
}

std::string IDeserializationContext::readFilename(const Key& key, const std::string& defaultValue) {
    return readString(key, defaultValue);
}

// The number is cast without a range check, so the result may match no named FileLocation;
// readFileInfo tests the value itself for that reason.
FileLocation IDeserializationContext::readFileLocation(const Key& key) {
    return static_cast<FileLocation>(readUInt32(key));
}

// The object reads inside the block opened here, so the keys it asks for are relative to the given
// key. begin and end have to stay paired, or later reads would look in the wrong block.
void IDeserializationContext::readSerializable(const Key& key, ISerializable* object) {
    begin(key);
    object->read(this);
    end();
}

void IDeserializationContext::readSerializableOrSkip(const Key& key, ISerializable* object) {
    if (hasValue(key))
        readSerializable(key, object);
}

// Queues the reference instead of resolving it. The result tells whether a record was queued, not
// whether the target exists: a missing key or a block without a uid gives false and the callback
// is dropped, while a stored null uid gives true and later calls it with nullptr.
bool IDeserializationContext::readGenericReference(const Key& key, ReferenceCallback callback, std::string_view name) {
    if (!hasValue(key))
        return false;
    begin(key);
    bool recorded = false;
    if (hasValue(Keys::UID)) {
        BV::uid id = readUid(Keys::UID);
        // The name is copied into a string because the record outlives this call, and the view or
        // the key's text may not.
        mapping_->getDelayedReferences().push_back(
            {id, std::move(callback), std::string(name.empty() ? key.name() : name)});
        recorded = true;
    }
    end();
    return recorded;
}

namespace {
// Lens content may name files inside the lens or the engine's resources only.
bool escapesItsRoot(const std::string& path) {
    // Compares whole segments, split at either kind of slash: "a/../b" gives "a", "..", "b" and is
    // refused, while "a..b" is one segment and passes. The loop condition includes start == size
    // so that an empty last segment ends the walk normally.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t stop = path.find_first_of("/\\", start);
        if (stop == std::string::npos)
            stop = path.size();
        if (path.compare(start, stop - start, "..") == 0)
            return true;
        start = stop + 1;
    }
    return false;
}
}  // namespace

// A missing key returns the default untouched, root included. With the key present, the name and
// location are replaced only when both are stored, but the root is set to this context's base
// directory in either case.
BV::IO::FileInfo IDeserializationContext::readFileInfo(const Key& key, const BV::IO::FileInfo& defaultValue) {
    if (!hasValue(key))
        return defaultValue;
    BV::IO::FileInfo result = defaultValue;
    begin(key);
    if (hasValue(Keys::PATH) && hasValue(Keys::LOCATION)) {
        std::string path = readString(Keys::PATH);
        auto location = static_cast<int32_t>(readUInt32(Keys::LOCATION));
        if (location != FileLocation::LENS_RELATIVE && location != FileLocation::ENGINE_RESOURCES) {
            // The block is closed before throwing, so a caller that catches the exception finds
            // the context at the level it had before the call.
            end();
            throw Exception("Scene data may not name a file outside the lens or the engine resources");
        }
        if (escapesItsRoot(path)) {
            end();
            throw Exception("Scene data may not name a file path with '..'");
        }
        // The name as stored: a leading "~/" is expanded by the full path.
        result.name = std::move(path);
        result.location = location;
    }
    end();
    result.root = getBaseDirectoryPath();
    return result;
}

// Delivers the queued references. A null uid calls the callback with nullptr; a target that cannot
// be found is logged at debug level and its callback is not called, so the holder keeps what it
// had.
void IDeserializationContext::resolveReferences() {
    auto& delayed = mapping_->getDelayedReferences();
    auto& registry = mapping_->getRegistry();
    auto& oldToNew = mapping_->getOldToNewUids();
    // A callback may read further references; walk by index and take the list when done.
    // A callback that throws counts as processed: only the records after it stay listed.
    std::size_t done = 0;
    // Erases the processed records on leaving the function, by return or by exception. With five
    // records and a throw from the third callback, done is 3 and the last two remain for a later
    // call.
    struct Trim {
        std::vector<IdMappingContext::DelayedReference>& list;
        std::size_t& done;
        ~Trim() { list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(done)); }
    } trim{delayed, done};
    for (std::size_t i = 0; i < delayed.size(); ++i) {
        // Moved out of the list first: a callback that queues another reference can reallocate the
        // vector, which would invalidate a reference into it.
        IdMappingContext::DelayedReference record = std::move(delayed[i]);
        done = i + 1;
        if (record.id.isNullReference()) {
            record.callback(nullptr);
            continue;
        }
        BV::uid target = record.id;
        // With mapping on, the stored uid is not the one the object was created with, and the
        // registry is keyed by the created one, so the id is translated before the lookup.
        if (mapping_->useIdMapping()) {
            auto mapped = oldToNew.find(record.id);
            if (mapped == oldToNew.end()) {
                BV_LOG_DEBUG("[diorel] Delayed reference with name '%s' not found.", record.name.c_str());
                continue;
            }
            target = mapped->second;
        }
        auto found = registry.find(target);
        if (found == registry.end()) {
            BV_LOG_DEBUG("[diorel] Delayed reference with name '%s' not found.", record.name.c_str());
            continue;
        }
        record.callback(found->second);
    }
}

// Reads one object from the current block, which must hold a type. Returns null only when the type
// is not visible to the lens and the scene config says to ignore such types; callers have to
// handle that. Other failures, an unknown type name among them, leave as exceptions.
std::shared_ptr<ISerializable> IDeserializationContext::deserializeSerializable(SceneObject* parent) {
    if (!hasValue(Keys::TYPE))
        throw Exception("you probably forgot to serialize object's type!");
    BV::uid id;
    if (hasValue(Keys::UID))
        id = readUid(Keys::UID);
    // Asked for before creation because the uid is passed to the constructor. The old-to-new pair
    // is recorded here, so references to this object translate even if they are read before it.
    BV::uid newUid = getMappedUid(id);
    std::string typeName = readString(Keys::TYPE);
    auto* diorelContext = DiorelContext::current();
    if (!diorelContext)
        throw Exception("DiorelContext cannot be nullptr.");
    std::shared_ptr<ISerializable> object;
    try {
        ISerializable* created = diorelContext->getFactory().create<ISerializable>(typeName, scene_, newUid);
        // Own it through its SerializableWithUID part so its weak self-reference is set.
        if (auto* withUid = dynamic_cast<SerializableWithUID*>(created))
            object = std::shared_ptr<SerializableWithUID>(withUid);
        else
            object.reset(created);
    } catch (const VisibilityFailException&) {
        if (scene_ && scene_->getSceneConfig() && scene_->getSceneConfig()->ignoreInvisibleTypes)
            return nullptr;
        throw;
    }
    // Registration comes before read so that the object already belongs to its scene or parent
    // when it loads its fields and nested objects.
    registerInScene(object, parent);
    object->read(this);
    return object;
}

// Objects without a uid part are left alone. Those with one enter the registry, and scene objects
// and components are also attached to their owner; the owner check throws after the registry entry
// has been made.
void IDeserializationContext::registerInScene(const std::shared_ptr<ISerializable>& object, SceneObject* parent) {
    auto withUid = std::dynamic_pointer_cast<SerializableWithUID>(object);
    if (!withUid)
        return;
    // Two stored objects with one uid: the first stays the reference target; the
    // caller's pointer keeps the second alive while it reads.
    mapping_->getRegistry().emplace(withUid->getUid(), withUid);
    if (auto sceneObject = std::dynamic_pointer_cast<SceneObject>(withUid)) {
        if (!scene_)
            throw Exception("Scene objects can only be read into a scene");
        scene_->initSceneObject(sceneObject);
    } else if (auto component = std::dynamic_pointer_cast<Component>(withUid)) {
        if (!parent)
            throw Exception("A component can only be read into a scene object");
        parent->initComponent(component);
    }
}

// Guarantees a trailing slash, so "lens/a" is kept as "lens/a/". The constructor, by contrast,
// takes the lens root path as it is.
void IDeserializationContext::setBaseDirectoryPath(const std::string& path) {
    baseDirectoryPath_ = path;
    if (baseDirectoryPath_.empty() || baseDirectoryPath_.back() != '/')
        baseDirectoryPath_ += '/';
}

// Returns the same new uid each time a given stored uid is asked for, which keeps an object and
// the references to it in agreement. Without mapping, the stored uid is used as it is.
BV::uid IDeserializationContext::getMappedUid(const BV::uid& id) {
    if (!mapping_->useIdMapping())
        return id;
    auto& oldToNew = mapping_->getOldToNewUids();
    auto found = oldToNew.find(id);
    if (found != oldToNew.end())
        return found->second;
    BV::uid fresh;
    oldToNew.emplace(id, fresh);
    return fresh;
}

void IDeserializationContext::pushKeyName(std::string_view name) {
    if (!keyPath_.empty())
        keyPath_ += '.';
    keyPath_ += name;
}

// Indices are written with '#', the notation beginKeyPath parses: index 2 under "items" gives
// "items.#2". The longest int32 text, "-2147483648", has 11 characters and fits the buffer;
// to_chars adds no terminator, hence the append by range.
void IDeserializationContext::pushKeyIndex(int32_t index) {
    if (!keyPath_.empty())
        keyPath_ += '.';
    char digits[16];
    auto stop = std::to_chars(digits, digits + sizeof(digits), index).ptr;
    keyPath_ += '#';
    keyPath_.append(digits, stop);
}

// Cuts the last segment: "items.#2" becomes "items", and "items" becomes empty.
void IDeserializationContext::popKey() {
    auto dot = keyPath_.rfind('.');
    keyPath_.resize(dot == std::string::npos ? 0 : dot);
}

// Opens one block per dot-separated segment and returns how many, which the caller must hand to
// endKeyPath. "items.#2.name" calls begin with key "items", index 2 and key "name", and returns 3.
int IDeserializationContext::beginKeyPath(std::string_view path) {
    if (path.empty())
        throw Exception("Empty key path.");
    int opened = 0;
    try {
        std::size_t start = 0;
        while (true) {
            std::size_t stop = path.find('.', start);
            std::string_view segment = path.substr(start, stop == std::string_view::npos ? path.npos : stop - start);
            if (!segment.empty() && segment[0] == '#') {
                std::size_t pos = 1;
                bool negative = pos < segment.size() && segment[pos] == '-';
                if (negative)
                    ++pos;
                int64_t value = 0;
                std::size_t digits = 0;
                while (pos < segment.size() && segment[pos] >= '0' && segment[pos] <= '9') {
                    // Digits stop accumulating once the value exceeds 2^40, so a long run of
                    // digits cannot overflow int64. Such a value is still outside int32, and the
                    // range check below turns it into index 0.
                    if (value <= INT64_C(1) << 40)
                        value = value * 10 + (segment[pos] - '0');
                    ++pos;
                    ++digits;
                }
                if (digits == 0)
                    throw Exception("Key path contains bad index.");
                if (negative)
                    value = -value;
                if (value > INT32_MAX || value < INT32_MIN)
                    value = 0;
                begin(static_cast<int32_t>(value));
            } else {
                // Run-time keys pack their first 16 characters; the text must outlive the key.
                begin(Key(segment));
            }
            ++opened;
            if (stop == std::string_view::npos)
                break;
            start = stop + 1;
        }
    } catch (...) {
        // Closes just the blocks opened so far, since a caller that gets an exception has no count
        // to pass to endKeyPath.
        endKeyPath(opened);
        throw;
    }
    return opened;
}

void IDeserializationContext::endKeyPath(int count) {
    for (int i = 0; i < count; ++i)
        end();
}

ByteView IDeserializationContext::requireBytes(const Key& key) {
    auto bytes = readBytes(key);
    if (!bytes)
        throw Exception("Header '" + std::string(key.name()) + "' is not found during deserialization");
    return *bytes;
}

// A missing key throws before allocate is called, so the caller has nothing to release. For an
// empty block allocate is still called, with length 0.
void IDeserializationContext::readUInt8Data(const Key& key, void* userData, Allocator allocate) {
    ByteView bytes = requireBytes(key);
    uint8_t* destination = allocate(bytes.length, userData);
    copyBytes(destination, bytes);
}

RectTransform IDeserializationContext::readRectTransform(const Key& key) {
    begin(key);
    RectTransform rect(static_cast<uint32_t>(readInt32(Keys::TRANSFORM_MASK, 0)));
    end();
    return rect;
}

RectTransform IDeserializationContext::readRectTransform(const Key& key, RectTransform defaultValue) {
    return hasValue(key) ? readRectTransform(key) : defaultValue;
}

// The length test matters because memcpy requires valid pointers even for zero bytes, and an empty
// view may carry none.
void IDeserializationContext::copyBytes(void* destination, const ByteView& bytes) {
    if (bytes.length > 0)
        std::memcpy(destination, bytes.data, bytes.length);
}

void IDeserializationContext::failArraySize() {
    throw Exception("Input array size is different from serialized array size");
}

void IDeserializationContext::failBlockSize() {
    throw Exception("Serialized array size is not a whole number of elements");
}

}  // namespace BV::Diorel::Serialization
