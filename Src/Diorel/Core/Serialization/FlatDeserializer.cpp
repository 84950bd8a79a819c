/*
 * Serves keyed reads straight from the loaded bytes of a flat scene. Construction takes the bytes
 * in, validates the header, works out the table, node and blob segment bases and puts the root
 * node on stack_. Each read then looks its key up in the node on top of that stack, bounds-checks
 * the resulting file offset and copies the value out or returns a view. begin pushes a child node
 * and end pops it, so the two must be paired for later reads to hit the intended block.
 */
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"

#include <cstring>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"

namespace BV::Diorel::Serialization {

namespace {
[[noreturn]] void fail(const char* message) { throw Exception(message); }
[[noreturn]] void corrupt() { fail("[FlatDeserializer] corrupt scene data"); }
[[noreturn]] void missingKey() { fail("[Serialization][FlatStorage][Node] Can't find key"); }

// A short read throws, so a partly filled buffer never reaches the parser.
AlignedBytes readWholeFile(const BV::IO::File& file) {
    AlignedBytes bytes(file.getSize());
    if (file.readBytes(bytes.data(), bytes.size()) != bytes.size())
        fail("[createDeserializationContext] File not read fully!");
    return bytes;
}
}  // namespace

FlatDeserializer::FlatDeserializer(const BV::IO::File& file, Scene* scene)
    : FlatDeserializer(readWholeFile(file), scene) {}

FlatDeserializer::FlatDeserializer(AlignedBytes bytes, Scene* scene)
    : IDeserializationContext(scene, nullptr), bytes_(std::move(bytes)) {
    // Reads from bytes_, not from the parameter, which has been moved from by now.
    load(bytes_.data());
}

// Written as a subtraction because offset + size could wrap around. With 100 bytes loaded, offset
// 96 and size 8 fail since 8 > 4, while offset 100 with size 0 passes.
void FlatDeserializer::check(uint64_t offset, uint64_t size) const {
    if (offset > bytes_.size() || size > bytes_.size() - offset)
        corrupt();
}

namespace {
// Copies through memcpy because an offset need not be aligned for T. It does no bounds check of
// its own; callers run check first. Inside the class the name needs its Serialization:: qualifier,
// as the member load would hide it.
template <typename T>
T load(const uint8_t* base, uint64_t offset) {
    T value;
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}
}  // namespace

void FlatDeserializer::load(const uint8_t* bytes) {
    // The copy below takes the full 72 bytes, so a shorter buffer has to be refused first.
    if (bytes_.size() < FlatFormat::HEADER_SIZE)
        corrupt();
    std::memcpy(header_.data(), bytes, header_.size());
    if (header_[8] != FlatFormat::FLAT_TYPE)
        fail("[FlatDeserializer] Invalid serialization type");
    if (Serialization::load<uint32_t>(header_.data(), 0) != FlatFormat::VERSION)
        fail("[FlatDeserializer] invalid version");
    // The header holds the version at byte 0, the storage offset at byte 4 and the form at byte 8.
    // The 24 bytes checked next cover the storage fields read below, the last being four bytes at
    // +20.
    const uint64_t storage = Serialization::load<uint32_t>(header_.data(), 4);
    check(storage, FlatFormat::STORAGE_HEADER_SIZE);
    const uint8_t* data = bytes;
    // Segment offsets are stored relative to the storage header and summed in 64 bits, so they
    // cannot wrap. With storage at 72, a stored 24 gives 96, which passes the alignment test
    // below; a stored 32 gives 104 and is refused.
    virtualTables_ = storage + Serialization::load<uint32_t>(data, storage);
    nodes_ = storage + Serialization::load<uint32_t>(data, storage + 8);
    blobs_ = storage + Serialization::load<uint32_t>(data, storage + 16);
    if (virtualTables_ % 16 != 0)
        fail("[BV::Diorel::Serialization][FlatStorage::ReadStorage] virtualTables segment is not aligned");
    // The first reference in the node segment is the root's.
    Node root = nodeAt(nodes_);
    // No track can be longer than the file, so the scratch never needs more than that.
    alignmentCacheSize_ = 2ull * Serialization::load<uint32_t>(data, storage + 20);
    alignmentCache_.assign(std::min<uint64_t>(alignmentCacheSize_, bytes_.size()), 0);
    // The root stays at the bottom for the reader's whole life, because end refuses to pop it;
    // that is why stack_.back() needs no empty test elsewhere.
    stack_.clear();
    stack_.push_back(root);
    clearKeyPath();
}

// A reference is two 32-bit offsets, one into the key tables and one into the node segment. The
// values offset is not checked here, since the size to check is known only when a value is read.
FlatDeserializer::Node FlatDeserializer::nodeAt(uint64_t referenceOffset) const {
    check(referenceOffset, FlatFormat::NODE_REFERENCE_SIZE);
    Node node;
    node.table = virtualTables_ + Serialization::load<uint32_t>(bytes_.data(), referenceOffset);
    node.values = nodes_ + Serialization::load<uint32_t>(bytes_.data(), referenceOffset + 4);
    check(node.table, FlatFormat::KEY_TABLE_HEADER_SIZE);
    node.slotCount = Serialization::load<uint64_t>(bytes_.data(), node.table);
    // The count must be a power of two for the probe mask to work: 8 & 7 is 0 and passes, 6 & 5 is
    // 4 and fails. Zero passes as a node without keys. The upper bound keeps the multiplication
    // below from overflowing.
    if ((node.slotCount & (node.slotCount - 1)) != 0 || node.slotCount > bytes_.size() / FlatFormat::SLOT_SIZE)
        corrupt();
    check(node.table + FlatFormat::KEY_TABLE_HEADER_SIZE, node.slotCount * FlatFormat::SLOT_SIZE);
    return node;
}

// Linear probing from the key's check value. With 8 slots and a check value of 13, the search
// visits slots 5, 6, 7, 0 and so on. The offset returned is not yet bounds-checked, so callers
// check it against the size they need.
std::optional<uint64_t> FlatDeserializer::findValue(const Node& node, const Key& key) const {
    if (node.slotCount == 0)
        return std::nullopt;
    const uint64_t mask = node.slotCount - 1;
    uint64_t index = key.check() & mask;
    // At most one pass over the table, even when a damaged table has no empty slot.
    for (uint64_t probes = 0; probes < node.slotCount; ++probes, index = (index + 1) & mask) {
        // nodeAt has checked the whole table and the mask keeps index below slotCount, so this
        // pointer stays inside bytes_.
        const uint8_t* slot =
            bytes_.data() + node.table + FlatFormat::KEY_TABLE_HEADER_SIZE + index * FlatFormat::SLOT_SIZE;
        const auto low = Serialization::load<uint64_t>(slot, 0);
        const auto high = Serialization::load<uint32_t>(slot, 8);
        // An empty slot ends the probe chain: the key would have been placed here at the latest.
        if (low == 0 && high == 0)
            return std::nullopt;
        if (low == key.packedLow() && high == key.packedHigh()) {
            const auto offset = Serialization::load<uint16_t>(slot, 12);
            // The key is known to the table but this node has no value for it, which counts as
            // absent.
            if (offset == FlatFormat::NO_VALUE)
                return std::nullopt;
            return node.values + offset;
        }
    }
    return std::nullopt;
}

// Keeps two failures apart: an absent key reports a missing key, a value that runs past the file
// reports corrupt data.
uint64_t FlatDeserializer::requireValue(const Key& key, std::size_t size) const {
    std::optional<uint64_t> offset = findValue(stack_.back(), key);
    if (!offset)
        missingKey();
    check(*offset, size);
    return *offset;
}

// Follows the value to the blob in three checked steps: the 32-bit offset, the 32-bit length and
// then the payload. The view points into bytes_, so it must not outlive the reader.
ByteView FlatDeserializer::blobAt(uint64_t valueOffset) const {
    check(valueOffset, 4);
    const uint64_t blob = blobs_ + Serialization::load<uint32_t>(bytes_.data(), valueOffset);
    check(blob, 4);
    const uint32_t length = Serialization::load<uint32_t>(bytes_.data(), blob);
    check(blob + 4, length);
    return ByteView{bytes_.data() + blob + 4, length};
}

ByteView FlatDeserializer::requireBlob(const Key& key) const { return blobAt(requireValue(key, 4)); }

// Slots record no type, so T has to match what was written under the key, and must be trivially
// copyable.
template <typename T>
T FlatDeserializer::readFixed(const Key& key) const {
    return Serialization::load<T>(bytes_.data(), requireValue(key, sizeof(T)));
}

int64_t FlatDeserializer::readInt64(const Key& key) { return readFixed<int64_t>(key); }
uint64_t FlatDeserializer::readUInt64(const Key& key) { return readFixed<uint64_t>(key); }
int32_t FlatDeserializer::readInt32(const Key& key) { return readFixed<int32_t>(key); }
// Enumerations are stored as plain numbers here; the names are not consulted and the number is not
// checked against them.
int32_t FlatDeserializer::readEnum(const Key& key, const EnumNames&) { return readFixed<int32_t>(key); }
float FlatDeserializer::readFloat(const Key& key) { return readFixed<float>(key); }
double FlatDeserializer::readDouble(const Key& key) { return readFixed<double>(key); }
uint32_t FlatDeserializer::readUInt32(const Key& key) { return readFixed<uint32_t>(key); }
// Only the lowest bit counts: a stored 3 reads as true, a 2 as false.
bool FlatDeserializer::readBool(const Key& key) { return (readFixed<uint8_t>(key) & 1u) != 0; }

glm::vec2 FlatDeserializer::readVec2f(const Key& key) { return readFixed<glm::vec2>(key); }
glm::vec3 FlatDeserializer::readVec3f(const Key& key) { return readFixed<glm::vec3>(key); }
glm::vec4 FlatDeserializer::readVec4f(const Key& key) { return readFixed<glm::vec4>(key); }
glm::bvec4 FlatDeserializer::readVec4b(const Key& key) {
    auto raw = readFixed<std::array<uint8_t, 4>>(key);
    return glm::bvec4(raw[0] != 0, raw[1] != 0, raw[2] != 0, raw[3] != 0);
}
// The file order puts w last while the constructor takes it first; stored 0, 0, 0, 1 becomes the
// identity rotation.
glm::quat FlatDeserializer::readQuaternion(const Key& key) {
    auto v = readFixed<std::array<float, 4>>(key);  // x, y, z, w
    return glm::quat(v[3], v[0], v[1], v[2]);
}
glm::mat2 FlatDeserializer::readMatrix2(const Key& key) { return readFixed<glm::mat2>(key); }
glm::mat3 FlatDeserializer::readMatrix3(const Key& key) { return readFixed<glm::mat3>(key); }
glm::mat4 FlatDeserializer::readMatrix4(const Key& key) { return readFixed<glm::mat4>(key); }

std::string FlatDeserializer::readString(const Key& key) {
    ByteView blob = requireBlob(key);
    return std::string(reinterpret_cast<const char*>(blob.data), blob.length);
}

// An absent key gives an empty optional, while a present but empty blob gives a view with null
// data and length 0.
std::optional<ByteView> FlatDeserializer::readBytes(const Key& key) {
    if (!findValue(stack_.back(), key))
        return std::nullopt;
    ByteView blob = requireBlob(key);
    if (blob.length == 0)
        return ByteView{};
    return blob;
}

// Each string is a 32-bit length followed by its bytes. "ab" and "c" take 11 bytes, with position
// moving 0, 4, 6, 10, 11. An empty blob gives an empty list.
std::vector<std::string> FlatDeserializer::readStringVec(const Key& key) {
    ByteView blob = requireBlob(key);
    std::vector<std::string> strings;
    uint64_t position = 0;
    while (position < blob.length) {
        if (blob.length - position < 4)
            corrupt();
        const uint32_t length = Serialization::load<uint32_t>(blob.data, position);
        position += 4;
        if (length > blob.length - position)
            corrupt();
        strings.emplace_back(reinterpret_cast<const char*>(blob.data + position), length);
        position += length;
    }
    return strings;
}

// Copies the blob as a run of packed keys. The count is rounded down: 20 bytes of 8-byte keys give
// 2 keys and the last 4 bytes are ignored.
template <typename U>
std::vector<Tweens::TimeValue<U>> FlatDeserializer::readTrack(const Key& key) {
    static_assert(sizeof(Tweens::TimeValue<U>) == sizeof(float) + sizeof(U), "keys are packed");
    ByteView blob = requireBlob(key);
    const uint8_t* source = blob.data;
    // An empty blob has nothing to align (and the cache may have no storage yet).
    if (blob.length != 0 && reinterpret_cast<uintptr_t>(source) % 4 != 0) {
        if (blob.length > alignmentCacheSize_ || blob.length > alignmentCache_.size())
            fail("[AlignmentDataCache] out of memory");
        // The next unaligned track overwrites the scratch, which is fine because the keys are
        // copied into their own vector before returning.
        std::memcpy(alignmentCache_.data(), source, blob.length);
        source = alignmentCache_.data();
    }
    std::vector<Tweens::TimeValue<U>> keys(blob.length / sizeof(Tweens::TimeValue<U>));
    if (!keys.empty())
        std::memcpy(keys.data(), source, keys.size() * sizeof(Tweens::TimeValue<U>));
    return keys;
}

std::vector<Tweens::TimeValue<int32_t>> FlatDeserializer::readTimeValueIVec(const Key& key) {
    return readTrack<int32_t>(key);
}
std::vector<Tweens::TimeValue<float>> FlatDeserializer::readTimeValueFVec(const Key& key) {
    return readTrack<float>(key);
}
std::vector<Tweens::TimeValue<glm::vec2>> FlatDeserializer::readTimeValue2fVec(const Key& key) {
    return readTrack<glm::vec2>(key);
}
std::vector<Tweens::TimeValue<glm::vec3>> FlatDeserializer::readTimeValue3fVec(const Key& key) {
    return readTrack<glm::vec3>(key);
}
std::vector<Tweens::TimeValue<glm::vec4>> FlatDeserializer::readTimeValue4fVec(const Key& key) {
    return readTrack<glm::vec4>(key);
}
std::vector<Tweens::TimeValue<glm::quat>> FlatDeserializer::readTimeValueQuatVec(const Key& key) {
    return readTrack<glm::quat>(key);
}

bool FlatDeserializer::hasValue(const Key& key) { return findValue(stack_.back(), key).has_value(); }

// A node without slots counts as an empty array; one with other keys but no array key throws.
int32_t FlatDeserializer::getCount() {
    if (stack_.back().slotCount == 0)
        return 0;
    const uint32_t count = requireBlob(FlatFormat::ARRAY_KEY).length / FlatFormat::NODE_REFERENCE_SIZE;
    if (count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        corrupt();
    return static_cast<int32_t>(count);
}

// References may point anywhere in the file, even back to an open node, so this limit also ends a
// descent that would otherwise go on forever. The root counts towards it.
void FlatDeserializer::push(const Node& node) {
    if (stack_.size() >= FlatFormat::MAX_OPEN_NODES)
        fail("[FlatDeserializer] scene data nested too deeply");
    stack_.push_back(node);
}

// The key path grows only after the push succeeds, so a failed begin leaves both the stack and the
// path as they were.
void FlatDeserializer::begin(const Key& key) {
    if (!hasValue(key))
        fail("[FlatDeserializer] cannot find header");
    Node node = nodeAt(requireValue(key, FlatFormat::NODE_REFERENCE_SIZE));
    push(node);
    pushKeyName(key.name());
}

void FlatDeserializer::begin(int32_t index) {
    ByteView elements = requireBlob(FlatFormat::ARRAY_KEY);
    const uint32_t count = elements.length / FlatFormat::NODE_REFERENCE_SIZE;
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // covers both ends.
    if (static_cast<uint32_t>(index) >= count)
        fail("[Serialization][FlatStorage][Node] invalid index");
    // nodeAt takes file offsets, so the view's pointer is turned back into one; index 2 lies 16
    // bytes into the blob.
    const auto reference = static_cast<uint64_t>(elements.data - bytes_.data()) +
                           static_cast<uint64_t>(index) * FlatFormat::NODE_REFERENCE_SIZE;
    push(nodeAt(reference));
    pushKeyIndex(index);
}

void FlatDeserializer::end() {
    if (stack_.size() <= 1)
        fail("[FlatDeserializer] invalid operation");
    stack_.pop_back();
    popKey();
}

}  // namespace BV::Diorel::Serialization
