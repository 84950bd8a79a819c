/*
 * Turns a binary scene buffer into a flat table of entry records, then serves typed reads by key
 * from it. Loading copies the fixed-size header, reads the string table where the version has one,
 * and walks the entries once, linking children to parents by index. Reads search the children of
 * the innermost open block, check the record's kind and size, and copy the value out of the
 * buffer; array elements come from a separate data area through a stored offset. Calls to begin
 * and end must pair up, since they move the block that lookups search. Records point into the
 * loaded buffer, so it must outlive them.
 */
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include "Src/Common/IO/File.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/StringFormat.h"

namespace BV::Diorel::Serialization {

using Infrastructure::MemoryStream;
using Primitives::DataType;

namespace {
// Value sizes of the fixed-size kinds; 0 for kinds without one.
uint32_t fixedSize(DataType type) {
    // These sizes serve twice: tryReadValue advances by them while parsing, and valueOf requires
    // an entry's stored count to equal them. An InternedString holds a 4-byte string-table id and
    // an Array a 4-byte offset into the data area, not the content itself.
    switch (type) {
        case DataType::Bool: return 1;
        case DataType::Int32:
        case DataType::Float:
        case DataType::UInt32:
        case DataType::Vec4b:
        case DataType::InternedString:
        case DataType::Array: return 4;
        case DataType::Double:
        case DataType::Vec2f:
        case DataType::Int64:
        case DataType::UInt64: return 8;
        case DataType::Vec3f: return 12;
        case DataType::Vec4f:
        case DataType::Quaternion:
        case DataType::Matrix2: return 16;
        case DataType::Matrix3: return 36;
        case DataType::Matrix4: return 64;
        default: return 0;
    }
}

// For these kinds tryReadValue returns null, which makes tryReadHeader jump over the payload by
// its stored count and keep no record.
bool hasNoValue(uint16_t type) { return type == 13 || (type >= 18 && type <= 21) || type >= 25; }

}  // namespace

BinaryDeserializer::BinaryDeserializer(Scene* scene) : IDeserializationContext(scene, nullptr) {
    headers_.reserve(1000);
}

BinaryDeserializer::BinaryDeserializer(const std::string& bytes) : BinaryDeserializer(nullptr) {
    loadAndCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

BinaryDeserializer::BinaryDeserializer(const std::vector<char>& bytes, Scene* scene) : BinaryDeserializer(scene) {
    loadAndCopy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Takes the vector by value and moves it into place, so load can work on the owned bytes without a
// second copy.
BinaryDeserializer::BinaryDeserializer(std::vector<uint8_t> bytes, Scene* scene) : BinaryDeserializer(scene) {
    ownedBytes_ = std::move(bytes);
    load(ownedBytes_.data(), ownedBytes_.size());
}

BinaryDeserializer::BinaryDeserializer(const uint8_t* data, std::size_t length, Scene* scene)
    : BinaryDeserializer(scene) {
    loadAndCopy(data, length);
}

BinaryDeserializer::BinaryDeserializer(const std::string& path, Scene* scene)
    : BinaryDeserializer(BV::IO::File::openRead(path), scene) {}

BinaryDeserializer::BinaryDeserializer(const BV::IO::File& file, Scene* scene)
    : BinaryDeserializer(file.readAllBytes(), scene) {}

// The bytes are copied before parsing because records keep raw pointers to their values; they must
// point into ownedBytes_, not into the caller's buffer. The source must not lie inside ownedBytes_
// itself, as assign overwrites it.
void BinaryDeserializer::loadAndCopy(const uint8_t* data, std::size_t length) {
    if (!data)
        throw Exception("data is null");
    ownedBytes_.assign(data, data + length);
    load(ownedBytes_.data(), ownedBytes_.size());
}

void BinaryDeserializer::load(const uint8_t* data, std::size_t length) {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "BinaryDeserializer::load");
    scope.begin();
    if (!data)
        throw Exception("data is null");
    if (length < BinaryFormat::HEADER_SIZE)
        throw Exception("bad access");
    MemoryStream stream(data, length);
    // Everything derived from an earlier load goes first: lastFound_ points into headers_ and
    // would dangle once the table is cleared.
    headers_.clear();
    openStack_.clear();
    lastFound_ = nullptr;
    readMeta(stream);
    uint32_t dataOffset = 0;
    std::memcpy(&dataOffset, header_.data() + 4, 4);
    dataArea_.reset();
    // An offset equal to the length means there is no data area at all. With length 200, an offset
    // of 120 gives an area of 80 bytes, 200 gives none, and 300 gives an empty area at the end of
    // the buffer.
    if (dataOffset != static_cast<uint32_t>(length)) {
        if (dataOffset < length)
            dataArea_.emplace(data + dataOffset, length - dataOffset);
        else
            dataArea_.emplace(data + length, 0);
    }
    // The root block is record 0 and the bottom of the open stack. It must exist before
    // parseEntries runs, which attaches top-level entries to index 0.
    headers_.push_back(Record{});
    openStack_.push_back(0);
    clearKeyPath();
    parseEntries(stream);
}

// Decodes the first four header bytes on each call. Before a load the header is zero-filled, so
// the result is 0.
uint32_t BinaryDeserializer::version() const {
    uint32_t formatVersion = 0;
    std::memcpy(&formatVersion, header_.data(), 4);
    return formatVersion;
}

// Fills header_ first, because version() reads from it. Versions 0 and 1 carry their names inside
// the entries and have no string table; version 2 has the table right after the header, and
// anything higher is refused. On return the stream stands at the first entry.
void BinaryDeserializer::readMeta(MemoryStream& stream) {
    std::memcpy(header_.data(), stream.take(BinaryFormat::HEADER_SIZE), BinaryFormat::HEADER_SIZE);
    const uint32_t formatVersion = version();
    if (formatVersion >= BinaryFormat::INTERNED_VERSION) {
        if (formatVersion != BinaryFormat::INTERNED_VERSION)
            throw Exception("unsupported binary version\n");
        if (header_[8] != BinaryFormat::BINARY_TYPE)
            throw Exception("Invalid serialization type");
        internedStrings_.read(stream);
    }
}

// Walks nested entries with an explicit stack of record indexes instead of recursion, so deep data
// costs heap rather than call stack. Indexes are used because headers_ may reallocate while it
// grows, which would invalidate pointers. For block a holding value b, the table becomes root 0, a
// 1, b 2, with children [1] on the root and [2] on a.
void BinaryDeserializer::parseEntries(MemoryStream& stream) {
    std::vector<uint32_t> parseStack{0};
    while (!parseStack.empty()) {
        auto rawType = stream.readPod<uint16_t>();
        if (rawType > Primitives::DataTypeLimits::MAX_VALID)
            throw Exception("Got invalid dataType.");
        // A zero type closes the innermost block. The one that closes the root empties the stack
        // and ends the parse, so bytes after it are not taken as entries.
        if (rawType == 0) {
            parseStack.pop_back();
            continue;
        }
        auto type = static_cast<DataType>(rawType);
        auto index = tryReadHeader(type, stream);
        if (!index)
            continue;
        headers_[parseStack.back()].children.push_back(*index);
        if (type == DataType::Object)
            parseStack.push_back(*index);
    }
}

// After the type come the name, a count and the value. The name is a length with its text before
// version 2 and a table id from then on; both end up as an id, so lookups need not care about the
// version.
std::optional<uint32_t> BinaryDeserializer::tryReadHeader(DataType type, MemoryStream& stream) {
    uint32_t nameId = 0;
    if (version() < BinaryFormat::INTERNED_VERSION) {
        auto nameLength = stream.readPod<uint32_t>();
        const uint8_t* name = stream.take(nameLength);
        nameScratch_.assign(reinterpret_cast<const char*>(name), nameLength);
        nameId = internedStrings_.getOrAdd(std::move(nameScratch_));
    } else {
        nameId = stream.readPod<uint32_t>();
    }
    auto count = stream.readPod<uint32_t>();
    const uint8_t* value = nullptr;
    if (type != DataType::Object) {
        value = tryReadValue(stream, type);
        // The count is the payload's byte size here, and skipping it puts the stream at the next
        // entry's type.
        if (!value) {
            stream.skip(count, "out of range");
            return std::nullopt;
        }
    }
    // The index must equal the record's position in headers_, since begin pushes it on the open
    // stack and later uses it as a subscript.
    auto index = static_cast<uint32_t>(headers_.size());
    headers_.push_back(Record{index, nameId, count, type, value, {}});
    return index;
}

// Returns the start of the value and leaves the stream just past it. The pointer may be unaligned,
// as names of any length precede values, so readers use memcpy instead of a cast.
const uint8_t* BinaryDeserializer::tryReadValue(MemoryStream& stream, DataType type) {
    auto raw = static_cast<uint16_t>(type);
    if (raw == 0 || type == DataType::Object || raw > Primitives::DataTypeLimits::MAX_VALID)
        throw Exception("Got invalid dataType.");
    if (hasNoValue(raw))
        return nullptr;
    const uint8_t* at = stream.current();
    // The returned pointer includes the length prefix, which stringOf expects. For "abc" it points
    // at the stored 3 and the stream moves 7 bytes.
    if (type == DataType::String) {
        auto length = stream.readPod<uint32_t>();
        stream.take(length);
        return at;
    }
    stream.take(fixedSize(type));
    return at;
}

// Resolves the name to an id, then scans the open block's children in file order. With duplicate
// names the first one wins; the later ones can only be entered through begin(index). An unnamed
// block cannot be found here either, because empty keys throw.
const BinaryDeserializer::Record* BinaryDeserializer::findHeader(const Key& key) {
    if (key.name().empty())
        throw Exception("key cannot be empty!");
    // A name absent from the string table cannot belong to any entry, so the scan is skipped.
    auto id = internedStrings_.tryGet(key.name());
    if (!id)
        return nullptr;
    // The cached record is valid only for the current block, since the same name may occur in
    // others. That is why begin and end both reset it.
    if (lastFound_ && lastFound_->nameId == *id)
        return lastFound_;
    lastFound_ = nullptr;
    for (uint32_t child : headers_[openStack_.back()].children) {
        if (headers_[child].nameId == *id) {
            lastFound_ = &headers_[child];
            return lastFound_;
        }
    }
    return nullptr;
}

const BinaryDeserializer::Record& BinaryDeserializer::requireHeader(const Key& key) {
    const Record* record = findHeader(key);
    if (!record)
        throw Exception(
            string_format("Cannot find field: %.*s", static_cast<int>(key.name().size()), key.name().data()));
    return *record;
}

// Checks in turn that the record has a value, is of the expected kind and carries the exact byte
// count. For a scalar the count is its size, so a Vec3f must say 12.
const uint8_t* BinaryDeserializer::valueOf(const Record& record, DataType expected, uint32_t size) {
    if (!record.value)
        fail("field has no value");
    // Reading an interned string as UInt32 is allowed and yields its table id rather than its
    // text.
    bool internedAsUInt = expected == DataType::UInt32 && record.type == DataType::InternedString;
    if (record.type != expected && !internedAsUInt)
        fail("field has value of different type");
    if (size == 0)
        throw Exception("unknown size");
    if (record.count != size)
        fail("invalid data size");
    return record.value;
}

// T must be as large as fixedSize(expected): the size check uses the latter, while the copy uses
// sizeof(T).
template <typename T>
T BinaryDeserializer::readValue(const Key& key, DataType expected) {
    const Record& record = requireHeader(key);
    T value;
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&value, valueOf(record, expected, fixedSize(expected)), sizeof(T));
    return value;
}

int64_t BinaryDeserializer::readInt64(const Key& key) { return readValue<int64_t>(key, DataType::Int64); }
uint64_t BinaryDeserializer::readUInt64(const Key& key) { return readValue<uint64_t>(key, DataType::UInt64); }
// The default covers only a missing entry. One that exists with another kind or size still goes
// through the strict checks.
uint64_t BinaryDeserializer::readUInt64(const Key& key, uint64_t defaultValue) {
    return findHeader(key) ? readUInt64(key) : defaultValue;
}
int32_t BinaryDeserializer::readInt32(const Key& key) { return readValue<int32_t>(key, DataType::Int32); }
int32_t BinaryDeserializer::readInt32(const Key& key, int32_t defaultValue) {
    return findHeader(key) ? readInt32(key) : defaultValue;
}
// Enums are stored as plain Int32, so the names play no part in reading.
int32_t BinaryDeserializer::readEnum(const Key& key, const EnumNames&) { return readInt32(key); }
float BinaryDeserializer::readFloat(const Key& key) { return readValue<float>(key, DataType::Float); }
float BinaryDeserializer::readFloat(const Key& key, float defaultValue) {
    return findHeader(key) ? readFloat(key) : defaultValue;
}
// Read as a byte and compared, because copying a byte other than 0 or 1 into a bool is undefined;
// any nonzero byte counts as true.
bool BinaryDeserializer::readBool(const Key& key) { return readValue<uint8_t>(key, DataType::Bool) != 0; }
bool BinaryDeserializer::readBool(const Key& key, bool defaultValue) {
    return findHeader(key) ? readBool(key) : defaultValue;
}
double BinaryDeserializer::readDouble(const Key& key) { return readValue<double>(key, DataType::Double); }
uint32_t BinaryDeserializer::readUInt32(const Key& key) {
    const Record& record = requireHeader(key);
    uint32_t value;
    std::memcpy(&value, valueOf(record, DataType::UInt32, 4), 4);
    return value;
}
uint32_t BinaryDeserializer::readUInt32(const Key& key, uint32_t defaultValue) {
    return findHeader(key) ? readUInt32(key) : defaultValue;
}
glm::vec2 BinaryDeserializer::readVec2f(const Key& key) { return readValue<glm::vec2>(key, DataType::Vec2f); }
glm::vec3 BinaryDeserializer::readVec3f(const Key& key) { return readValue<glm::vec3>(key, DataType::Vec3f); }
glm::vec4 BinaryDeserializer::readVec4f(const Key& key) { return readValue<glm::vec4>(key, DataType::Vec4f); }
glm::bvec4 BinaryDeserializer::readVec4b(const Key& key) {
    auto bytes = readValue<std::array<uint8_t, 4>>(key, DataType::Vec4b);
    return glm::bvec4(bytes[0] != 0, bytes[1] != 0, bytes[2] != 0, bytes[3] != 0);
}
glm::quat BinaryDeserializer::readQuaternion(const Key& key) {
    auto xyzw = readValue<std::array<float, 4>>(key, DataType::Quaternion);
    // Stored order is x, y, z, w, but the glm constructor takes w first. The identity, stored as
    // 0, 0, 0, 1, becomes quat(1, 0, 0, 0).
    return glm::quat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]);
}
glm::mat4 BinaryDeserializer::readMatrix4(const Key& key) { return readValue<glm::mat4>(key, DataType::Matrix4); }
glm::mat2 BinaryDeserializer::readMatrix2(const Key& key) { return readValue<glm::mat2>(key, DataType::Matrix2); }
glm::mat3 BinaryDeserializer::readMatrix3(const Key& key) { return readValue<glm::mat3>(key, DataType::Matrix3); }

// Reads with a default look the key up once; the strict read then hits the cached record.
double BinaryDeserializer::readDouble(const Key& key, double defaultValue) {
    return findHeader(key) ? readDouble(key) : defaultValue;
}
int32_t BinaryDeserializer::readEnum(const Key& key, int32_t defaultValue, const EnumNames& names) {
    return findHeader(key) ? readEnum(key, names) : defaultValue;
}
glm::vec2 BinaryDeserializer::readVec2f(const Key& key, const glm::vec2& defaultValue) {
    return findHeader(key) ? readVec2f(key) : defaultValue;
}
glm::vec3 BinaryDeserializer::readVec3f(const Key& key, const glm::vec3& defaultValue) {
    return findHeader(key) ? readVec3f(key) : defaultValue;
}
glm::vec4 BinaryDeserializer::readVec4f(const Key& key, const glm::vec4& defaultValue) {
    return findHeader(key) ? readVec4f(key) : defaultValue;
}
glm::bvec4 BinaryDeserializer::readVec4b(const Key& key, const glm::bvec4& defaultValue) {
    return findHeader(key) ? readVec4b(key) : defaultValue;
}
glm::quat BinaryDeserializer::readQuaternion(const Key& key, const glm::quat& defaultValue) {
    return findHeader(key) ? readQuaternion(key) : defaultValue;
}
glm::mat4 BinaryDeserializer::readMatrix4(const Key& key, const glm::mat4& defaultValue) {
    return findHeader(key) ? readMatrix4(key) : defaultValue;
}
glm::mat2 BinaryDeserializer::readMatrix2(const Key& key, const glm::mat2& defaultValue) {
    return findHeader(key) ? readMatrix2(key) : defaultValue;
}
glm::mat3 BinaryDeserializer::readMatrix3(const Key& key, const glm::mat3& defaultValue) {
    return findHeader(key) ? readMatrix3(key) : defaultValue;
}

// The version decides which kind is accepted: inline text before version 2, a table id from then
// on. The text is copied, so the result does not depend on the buffer.
std::string BinaryDeserializer::stringOf(const Record& record) {
    if (!record.value)
        fail("field has no value");
    if (version() < BinaryFormat::INTERNED_VERSION) {
        if (record.type != DataType::String)
            fail("not valid data");
        uint32_t length;
        std::memcpy(&length, record.value, 4);
        // The text starts after the 4-byte length that tryReadValue left in front of it.
        return std::string(reinterpret_cast<const char*>(record.value + 4), length);
    }
    if (record.type != DataType::InternedString)
        fail("not valid data");
    uint32_t id;
    std::memcpy(&id, record.value, 4);
    auto text = internedStrings_.tryGet(id);
    if (!text)
        throw Exception("No string interned for this id");
    return std::string(*text);
}

std::string BinaryDeserializer::readString(const Key& key) { return stringOf(requireHeader(key)); }
std::string BinaryDeserializer::readString(const Key& key, const std::string& defaultValue) {
    // The record is used directly, so no second lookup is needed.
    const Record* record = findHeader(key);
    return record ? stringOf(*record) : defaultValue;
}

// For arrays the record's count is a number of elements and its value an offset from the start of
// the data area. The returned stream begins at the first element but runs to the end of the area,
// so callers must stop by count.
MemoryStream BinaryDeserializer::arrayOf(const Key& key, uint32_t elementSize) {
    const Record& record = requireHeader(key);
    if (!record.value)
        fail("field has no value");
    if (record.type != DataType::Array)
        throw Exception(
            string_format("invalid type of field: %.*s", static_cast<int>(key.name().size()), key.name().data()));
    // Must come before the data area check: a scene whose arrays are all empty has no data area,
    // yet they still read as empty.
    if (record.count == 0)
        return MemoryStream();
    if (!dataArea_)
        fail("Header and data pointer mismatch");
    uint32_t offset;
    std::memcpy(&offset, record.value, 4);
    // Seeks in a copy, so the shared area keeps its position for the next array.
    MemoryStream area = *dataArea_;
    area.seek(offset);
    // The element count comes from the file: check it against the bytes that are there
    // before anything is allocated for it.
    if (elementSize > 0 && record.count > area.remaining() / elementSize)
        throw Exception("bad access");
    return MemoryStream(area.current(), area.remaining());
}

// Elements are copied as raw memory, so the in-memory layout of T, padding included, is the stored
// format. The second lookup inside arrayOf hits the cached record.
template <typename T>
std::vector<T> BinaryDeserializer::readPodArray(const Key& key) {
    const Record& record = requireHeader(key);
    MemoryStream area = arrayOf(key, sizeof(T));
    // A size of 0 can only mean an empty array, because arrayOf throws when elements are promised
    // but no bytes remain.
    std::vector<T> values(area.size() == 0 ? 0 : record.count);
    if (!values.empty())
        std::memcpy(values.data(), area.take(sizeof(T) * values.size()), sizeof(T) * values.size());
    return values;
}

std::vector<Tweens::TimeValue<int32_t>> BinaryDeserializer::readTimeValueIVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<int32_t>>(key);
}
std::vector<Tweens::TimeValue<float>> BinaryDeserializer::readTimeValueFVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<float>>(key);
}
std::vector<Tweens::TimeValue<glm::vec2>> BinaryDeserializer::readTimeValue2fVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<glm::vec2>>(key);
}
std::vector<Tweens::TimeValue<glm::vec3>> BinaryDeserializer::readTimeValue3fVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<glm::vec3>>(key);
}
std::vector<Tweens::TimeValue<glm::vec4>> BinaryDeserializer::readTimeValue4fVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<glm::vec4>>(key);
}
std::vector<Tweens::TimeValue<glm::quat>> BinaryDeserializer::readTimeValueQuatVec(const Key& key) {
    return readPodArray<Tweens::TimeValue<glm::quat>>(key);
}

std::vector<std::string> BinaryDeserializer::readStringVec(const Key& key) {
    const Record& record = requireHeader(key);
    // Every string takes at least its 4-byte length.
    MemoryStream area = arrayOf(key, 4);
    std::vector<std::string> values;
    if (area.size() == 0)
        return values;
    // The check in arrayOf limits the count to a quarter of the remaining bytes, which also bounds
    // this allocation.
    values.reserve(record.count);
    for (uint32_t i = 0; i < record.count; ++i) {
        auto length = area.readPod<uint32_t>();
        const uint8_t* bytes = area.take(length);
        values.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    return values;
}

// Tells a missing entry (nullopt) from an empty one (an empty view). The count is taken as a
// number of bytes.
std::optional<ByteView> BinaryDeserializer::readBytes(const Key& key) {
    const Record* record = findHeader(key);
    if (!record)
        return std::nullopt;
    if (!record->value)
        fail("field has no value");
    if (record->type != DataType::Array)
        throw Exception(
            string_format("invalid type of field: %.*s", static_cast<int>(key.name().size()), key.name().data()));
    if (record->count == 0)
        return ByteView{};
    if (!dataArea_)
        fail("Header and data pointer mismatch");
    uint32_t offset;
    std::memcpy(&offset, record->value, 4);
    MemoryStream area = *dataArea_;
    area.seek(offset);
    // No bytes are copied here: the pointer leads into the loaded buffer and is good only while
    // that buffer is.
    return ByteView{area.take(record->count), record->count};
}

// Also true for blocks, which have no value pointer of their own.
bool BinaryDeserializer::hasValue(const Key& key) { return findHeader(key) != nullptr; }

// Counts the open block's direct children, with duplicates and unnamed blocks but without entries
// skipped during parsing.
int32_t BinaryDeserializer::getCount() { return static_cast<int32_t>(headers_[openStack_.back()].children.size()); }

void BinaryDeserializer::begin(const Key& key) {
    const Record* record = findHeader(key);
    if (!record)
        throw Exception("cannot find header with name " + std::string(key.name()));
    // The stack also holds the root, so its size is one more than the number of open blocks. After
    // 1024 calls it is 1025 and the next begin throws, the same limit the serializer applies.
    if (openStack_.size() > BinaryFormat::MAX_OPEN_BLOCKS)
        throw Exception("Scene data is nested too deeply");
    openStack_.push_back(record->index);
    pushKeyName(key.name());
    lastFound_ = nullptr;
}

// Enters a child by its position in file order, from 0 to getCount() - 1. This is the only way
// into unnamed blocks, such as the items of a list.
void BinaryDeserializer::begin(int32_t index) {
    if (index < 0 || index >= getCount())
        throw Exception("index out of bounds");
    if (openStack_.size() > BinaryFormat::MAX_OPEN_BLOCKS)
        throw Exception("Scene data is nested too deeply");
    openStack_.push_back(headers_[openStack_.back()].children[static_cast<std::size_t>(index)]);
    pushKeyIndex(index);
    lastFound_ = nullptr;
}

void BinaryDeserializer::end() {
    // A size of 1 means only the root is open, and it must stay, since lookups take the back of
    // the stack without checking.
    if (openStack_.size() <= 1)
        throw Exception("invalid operation");
    openStack_.pop_back();
    popKey();
    lastFound_ = nullptr;
}

}  // namespace BV::Diorel::Serialization
