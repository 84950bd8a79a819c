/*
 * Collects the written tree in memory and turns it into bytes at the end. begin and end move a
 * stack of open nodes, and each write adds an entry to the node on top; nothing is laid out until
 * close, which first adds a list entry to every node that has elements. emit then places the key
 * tables, the value blocks and the blobs in that order, and fills in the bytes only when the
 * positions are known, since references point to places later in the buffer. begin and end must
 * balance before close.
 */
#pragma once
// Test-only writer of the flat scene form (the engine never writes it). It takes the
// same calls as the binary writer, so one tree can be emitted in both forms. Every key
// table keeps at least one empty slot; options place blobs unaligned and choose the
// scratch count, and a key can be given a slot without a value.

#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Testing {

class FlatSceneTestWriter final : public Serialization::ISerializationContext {
public:
    using Key = Serialization::Key;
    // version, type and scratchCount go into the bytes as given, with no check against the tree,
    // so a test can also state values that do not fit it.
    struct Options {
        bool unalignedBlobs = false;
        uint32_t scratchCount = 1024;
        uint32_t version = 1;
        uint8_t type = 1;
    };

    // A default argument of Options{} would need the struct's member initialisers before the
    // enclosing class is complete, so this constructor supplies the defaults.
    FlatSceneTestWriter() : FlatSceneTestWriter(Options{}) {}
    explicit FlatSceneTestWriter(Options options) : options_(options) {
        // Node 0 is the root; it stays at the bottom of the stack, and emit writes its reference
        // at the start of the value area.
        nodes_.emplace_back();
        open_.push_back(0);
    }

    void begin() override {
        std::size_t child = newNode();
        // Elements without a key are only noted here by node index; close turns them into one list
        // entry.
        nodes_[open_.back()].elements.push_back(child);
        open_.push_back(child);
    }
    void begin(const Key& key) override {
        std::size_t child = newNode();
        Entry& entry = add(key, Kind::Node, {});
        entry.child = child;
        // Pushed after add, because add writes into the node on top of the stack and the entry
        // belongs to the parent.
        open_.push_back(child);
    }
    void end() override {
        if (open_.size() <= 1)
            throw std::logic_error("end without begin");
        open_.pop_back();
    }
    // A slot for the key whose value offset says "no value".
    void writeNoValue(const Key& key) { add(key, Kind::NoValue, {}); }

    void writeBytes(const Key& key, const void* data, uint32_t length) override { blob(key, data, length); }
    void writeString(const Key& key, std::string_view value) override { blob(key, value.data(), value.size()); }
    void writeString(const Key& key, std::string_view value, const std::vector<std::string>&) override {
        writeString(key, value);
    }
    void writeInt32(const Key& key, int32_t value) override { fixed(key, value); }
    void writeEnum(const Key& key, int32_t value, const Serialization::EnumValueNames&) override { fixed(key, value); }
    void writeInt64(const Key& key, int64_t value) override { fixed(key, value); }
    void writeUInt32(const Key& key, uint32_t value) override { fixed(key, value); }
    void writeUInt64(const Key& key, uint64_t value) override { fixed(key, value); }
    void writeFloat(const Key& key, float value) override { fixed(key, value); }
    void writeDouble(const Key& key, double value) override { fixed(key, value); }
    void writeBool(const Key& key, bool value) override { fixed(key, static_cast<uint8_t>(value ? 1 : 0)); }
    // Takes the same room as a bool, so a test can store a byte other than 0 or 1 under a key
    // meant for one.
    void writeRawByte(const Key& key, uint8_t value) { fixed(key, value); }
    void writeVec2f(const Key& key, const glm::vec2& value) override { fixed(key, value); }
    void writeVec3f(const Key& key, const glm::vec3& value) override { fixed(key, value); }
    void writeVec4f(const Key& key, const glm::vec4& value) override { fixed(key, value); }
    void writeVec4b(const Key& key, const glm::bvec4& value) override {
        fixed(key, std::array<uint8_t, 4>{value.x, value.y, value.z, value.w});
    }
    void writeQuaternion(const Key& key, const glm::quat& value) override {
        // Naming the components fixes the order x, y, z, w, whatever order glm keeps in memory.
        fixed(key, std::array<float, 4>{value.x, value.y, value.z, value.w});
    }
    void writeMatrix2(const Key& key, const glm::mat2& value) override { fixed(key, value); }
    void writeMatrix3(const Key& key, const glm::mat3& value) override { fixed(key, value); }
    void writeMatrix4(const Key& key, const glm::mat4& value) override { fixed(key, value); }
    void writeTimeValueIVec(const Key& key, const std::vector<Tweens::TimeValue<int32_t>>& v) override { vec(key, v); }
    void writeTimeValueFVec(const Key& key, const std::vector<Tweens::TimeValue<float>>& v) override { vec(key, v); }
    void writeTimeValue2fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec2>>& v) override {
        vec(key, v);
    }
    void writeTimeValue3fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec3>>& v) override {
        vec(key, v);
    }
    void writeTimeValue4fVec(const Key& key, const std::vector<Tweens::TimeValue<glm::vec4>>& v) override {
        vec(key, v);
    }
    void writeTimeValueQuatVec(const Key& key, const std::vector<Tweens::TimeValue<glm::quat>>& v) override {
        vec(key, v);
    }
    void writeVec2Vec(const Key& key, const std::vector<glm::vec2>& v) override { vec(key, v); }
    void writeVec3Vec(const Key& key, const std::vector<glm::vec3>& v) override { vec(key, v); }
    void writeVec4Vec(const Key& key, const std::vector<glm::vec4>& v) override { vec(key, v); }
    void writeQuatVec(const Key& key, const std::vector<glm::quat>& v) override { vec(key, v); }
    void writeStringVec(const Key& key, const std::vector<std::string>& values) override {
        // Each string is a 4-byte length and its characters without a terminator, so {"ab", "c"}
        // gives 4 + 2 + 4 + 1 = 11 bytes; the number of strings is not stored.
        std::vector<uint8_t> bytes;
        for (const auto& s : values) {
            auto length = static_cast<uint32_t>(s.size());
            bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&length), reinterpret_cast<uint8_t*>(&length) + 4);
            bytes.insert(bytes.end(), s.begin(), s.end());
        }
        blob(key, bytes.data(), bytes.size());
    }

    // Call once: the list entries are added to the tree itself, so a second call would add them
    // again.
    Serialization::AlignedBytes close() {
        if (open_.size() != 1)
            throw std::logic_error("blocks left open");
        for (auto& node : nodes_)
            if (!node.elements.empty())
                node.entries.push_back(entryFor(Serialization::FlatFormat::ARRAY_KEY, Kind::List, {}));
        return emit();
    }
    std::vector<char> closeToVector() {
        // Closes the tree itself, so it takes the place of close rather than following it.
        auto bytes = close();
        return std::vector<char>(bytes.begin(), bytes.end());
    }

private:
    // Fixed bytes sit in the value block itself; Node puts an 8-byte reference there, Blob and
    // List a 4-byte offset to bytes kept in the blob area, and NoValue nothing.
    enum class Kind { Fixed, Blob, Node, List, NoValue };
    struct Entry {
        uint64_t low = 0;
        uint32_t high = 0;
        uint32_t check = 0;
        Kind kind = Kind::Fixed;
        std::vector<uint8_t> bytes;
        std::size_t child = 0;
        uint32_t valueOffset = 0;
    };
    struct Node {
        std::vector<Entry> entries;
        std::vector<std::size_t> elements;
        uint64_t table = 0;
        uint64_t values = 0;
    };

    std::size_t newNode() {
        nodes_.emplace_back();
        return nodes_.size() - 1;
    }
    static Entry entryFor(const Key& key, Kind kind, std::vector<uint8_t> bytes) {
        Entry e;
        e.low = key.packedLow();
        e.high = key.packedHigh();
        e.check = key.check();
        e.kind = kind;
        e.bytes = std::move(bytes);
        return e;
    }
    Entry& add(const Key& key, Kind kind, std::vector<uint8_t> bytes) {
        auto& entries = nodes_[open_.back()].entries;
        // A key written twice gets two entries, and the returned reference holds until the next
        // add to the same node.
        entries.push_back(entryFor(key, kind, std::move(bytes)));
        return entries.back();
    }
    template <typename T>
    void fixed(const Key& key, const T& value) {
        std::vector<uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        add(key, Kind::Fixed, std::move(bytes));
    }
    void blob(const Key& key, const void* data, std::size_t length) {
        auto* p = static_cast<const uint8_t*>(data);
        add(key, Kind::Blob, std::vector<uint8_t>(p, p + length));
    }
    template <typename T>
    void vec(const Key& key, const std::vector<T>& values) {
        blob(key, values.data(), values.size() * sizeof(T));
    }
    // The smallest power of two above the entry count: 3 entries give 4 slots, 4 give 8. The power
    // of two lets a mask wrap the index, and the spare slot means a probe always meets an empty
    // one.
    static uint64_t slotsFor(std::size_t entries) {
        if (entries == 0)
            return 0;
        uint64_t slots = 1;
        while (slots < entries + 1)
            slots *= 2;
        return slots;
    }
    template <typename T>
    static void put(Serialization::AlignedBytes& out, uint64_t at, const T& value) {
        std::memcpy(out.data() + at, &value, sizeof(T));
    }
    // Rounds up to a multiple of a: 17 with 16 gives 32 / 16 * 16 = 32, and 16 stays 16.
    static uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

    Serialization::AlignedBytes emit() {
        constexpr uint64_t STORAGE = 80;
        constexpr uint64_t VIRTUAL_TABLES = STORAGE + 32;
        uint64_t at = VIRTUAL_TABLES;
        for (auto& node : nodes_) {
            node.table = at;
            // Each table is 16 bytes of head and 16 per slot, so a root with 3 entries runs from
            // 112 to 112 + 16 + 64 = 192.
            at = align(at + 16 + 16 * slotsFor(node.entries.size()), 16);
        }
        const uint64_t nodesStart = at;
        at += 8;  // root reference
        for (auto& node : nodes_) {
            at = align(at, 8);
            node.values = at;
            uint32_t offset = 0;
            for (auto& e : node.entries) {
                e.valueOffset = offset;
                // A one-byte bool is padded to 4, so a bool followed by a vec3 gives offsets 0 and
                // 4 and a block of 16 bytes.
                offset += e.kind == Kind::Fixed     ? static_cast<uint32_t>(align(e.bytes.size(), 4))
                          : e.kind == Kind::Node    ? 8u
                          : e.kind == Kind::NoValue ? 0u
                                                    : 4u;
            }
            // The slot keeps the offset in 16 bits and 0xFFFF there means no value, so a real
            // offset must stay below it.
            if (offset >= 0xFFFF)
                throw std::length_error("value block too large");
            at += offset;
        }
        const uint64_t blobsStart = align(at, 16);
        // Element lists become blobs of node references.
        for (auto& node : nodes_)
            for (auto& e : node.entries)
                if (e.kind == Kind::List)
                    for (std::size_t child : node.elements) {
                        // Both halves are relative: the table to the first table, the values to
                        // the start of the value area, where the root reference takes the first 8
                        // bytes.
                        uint32_t ref[2] = {static_cast<uint32_t>(nodes_[child].table - VIRTUAL_TABLES),
                                           static_cast<uint32_t>(nodes_[child].values - nodesStart)};
                        e.bytes.insert(e.bytes.end(), reinterpret_cast<uint8_t*>(ref),
                                       reinterpret_cast<uint8_t*>(ref) + 8);
                    }
        // This walk must match the writing pass below in order and rounding, or blobs would run
        // past the buffer. With unaligned blobs and a start of 208, a blob of 5 bytes lies from
        // 209 to 218 and the next starts at 221.
        uint64_t blobsEnd = blobsStart;
        for (auto& node : nodes_)
            for (auto& e : node.entries)
                if (e.kind == Kind::Blob || e.kind == Kind::List)
                    blobsEnd = blobStart(blobsEnd) + 4 + e.bytes.size();

        // The zero filling matters: used takes a slot whose key words are zero for a free one.
        Serialization::AlignedBytes out(blobsEnd, 0);
        put(out, 0, options_.version);
        put(out, 4, static_cast<uint32_t>(STORAGE));
        out[8] = options_.type;
        put(out, STORAGE, static_cast<uint32_t>(VIRTUAL_TABLES - STORAGE));
        put(out, STORAGE + 8, static_cast<uint32_t>(nodesStart - STORAGE));
        put(out, STORAGE + 16, static_cast<uint32_t>(blobsStart - STORAGE));
        put(out, STORAGE + 20, options_.scratchCount);
        put(out, nodesStart, static_cast<uint32_t>(nodes_[0].table - VIRTUAL_TABLES));
        put(out, nodesStart + 4, static_cast<uint32_t>(nodes_[0].values - nodesStart));
        uint64_t blobAt = blobsStart;
        for (auto& node : nodes_) {
            const uint64_t slots = slotsFor(node.entries.size());
            put(out, node.table, slots);
            for (auto& e : node.entries) {
                // A check of 13 in 4 slots starts at 13 & 3 = 1; if that is taken, the loop below
                // tries 2, 3 and then 0.
                uint64_t index = e.check & (slots - 1);
                auto used = [&](uint64_t i) {
                    uint64_t low;
                    uint32_t high;
                    std::memcpy(&low, out.data() + node.table + 16 + 16 * i, 8);
                    std::memcpy(&high, out.data() + node.table + 24 + 16 * i, 4);
                    return low != 0 || high != 0;
                };
                while (used(index))
                    index = (index + 1) & (slots - 1);
                const uint64_t slot = node.table + 16 + 16 * index;
                put(out, slot, e.low);
                put(out, slot + 8, e.high);
                put(out, slot + 12, static_cast<uint16_t>(e.kind == Kind::NoValue ? 0xFFFF : e.valueOffset));
                const uint64_t value = node.values + e.valueOffset;
                switch (e.kind) {
                    case Kind::Fixed: std::memcpy(out.data() + value, e.bytes.data(), e.bytes.size()); break;
                    case Kind::Node:
                        put(out, value, static_cast<uint32_t>(nodes_[e.child].table - VIRTUAL_TABLES));
                        put(out, value + 4, static_cast<uint32_t>(nodes_[e.child].values - nodesStart));
                        break;
                    case Kind::Blob:
                    case Kind::List: {
                        blobAt = blobStart(blobAt);
                        // The offset leads to the length, and the data follow 4 bytes later.
                        put(out, value, static_cast<uint32_t>(blobAt - blobsStart));
                        put(out, blobAt, static_cast<uint32_t>(e.bytes.size()));
                        // data() of an empty vector may be null, which memcpy does not accept even
                        // for no bytes.
                        if (!e.bytes.empty())
                            std::memcpy(out.data() + blobAt + 4, e.bytes.data(), e.bytes.size());
                        blobAt += 4 + e.bytes.size();
                        break;
                    }
                    case Kind::NoValue: break;
                }
            }
        }
        return out;
    }
    // Blobs start on 4 bytes, or one byte past that when asked to be unaligned.
    uint64_t blobStart(uint64_t at) const { return options_.unalignedBlobs ? align(at, 4) + 1 : align(at, 4); }

    Options options_;
    std::deque<Node> nodes_;
    std::vector<std::size_t> open_;
};

}  // namespace BV::Diorel::Testing
