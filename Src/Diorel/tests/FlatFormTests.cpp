/*
 * Checks FlatDeserializer against files made in memory by FlatSceneTestWriter. One test sends the
 * same tree through the binary form and the flat form and compares the two readings as text. The
 * others build small files, some with wrong headers, damaged offsets or deep nesting, and compare
 * the exact error message. A reader keeps a current node: begin enters a child, end goes back to
 * the parent, and keys are looked up in the current node, so the calls must be paired.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"
#include "Src/Diorel/tests/support/FlatSceneTestWriter.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Serialization;
using BV::Diorel::Testing::FlatSceneTestWriter;
using BV::Diorel::Tweens::TimeValue;

namespace {

// Tells a BV::Exception from other standard exceptions by a prefix, so that an out-of-range or
// allocation error can't pass for the reader's own message.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a BV::Exception: ") + e.what();
    }
    return "no failure";
}

// Runs fill on a new writer and opens the result. The writer is gone once this returns, so the
// caller works with the reader alone.
FlatDeserializer flatOf(const std::function<void(FlatSceneTestWriter&)>& fill,
                        FlatSceneTestWriter::Options options = {}) {
    FlatSceneTestWriter writer(options);
    fill(writer);
    return FlatDeserializer(writer.close(), nullptr);
}

// One tree with every kind of value, nested blocks and a list.
void writeTree(ISerializationContext& w) {
    // The integers are picked to break a reader of the wrong width or sign: 4000000000 is above
    // the int32 maximum of 2147483647, -(1ll << 40) needs more than 32 bits, and 1ull << 63 is one
    // above the int64 maximum.
    w.writeInt32("i32", -7);
    w.writeUInt32("u32", 4000000000u);
    w.writeInt64("i64", -(1ll << 40));
    w.writeUInt64("u64", 1ull << 63);
    w.writeFloat("f", 2.5f);
    w.writeDouble("d", 1.0 / 3.0);
    w.writeBool("yes", true);
    w.writeBool("no", false);
    w.writeEnum("mode", 42, {});
    w.writeVec2f("v2", {1, 2});
    w.writeVec3f("v3", {1, 2, 3});
    w.writeVec4f("v4", {1, 2, 3, 4});
    w.writeVec4b("v4b", {true, false, true, true});
    w.writeQuaternion("q", glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
    w.writeMatrix2("m2", glm::mat2(1, 2, 3, 4));
    w.writeMatrix3("m3", glm::mat3(2.0f));
    w.writeMatrix4("m4", glm::mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    w.writeString("name", "flat and binary");
    w.writeString("empty", "");
    w.writeStringVec("tags", {"one", "", "three"});
    w.writeStringVec("noTags", {});
    const uint8_t raw[] = {9, 8, 7};
    w.writeBytes("raw", raw, 3);
    // A present value of length zero, which readTree tells from a key that isn't there.
    w.writeBytes("none", raw, 0);
    w.writeTimeValueIVec("ti", {{0, 1}, {1, 2}});
    w.writeTimeValueFVec("tf", {{0, 1.5f}});
    w.writeTimeValue2fVec("t2", {{0, {1, 2}}, {2, {3, 4}}});
    w.writeTimeValue3fVec("t3", {{0.5f, {1, 2, 3}}});
    w.writeTimeValue4fVec("t4", {{0.5f, {1, 2, 3, 4}}});
    w.writeTimeValueQuatVec("tq", {{1, glm::quat(1, 0, 0, 0)}, {2, glm::quat(0, 0, 1, 0)}});
    w.begin("inner");
    w.writeInt32("depth", 1);
    w.begin("deeper");
    w.writeString("leaf", "x");
    w.end();
    w.end();
    // begin without a key adds an element to the list. The labels are "", "a" and "aa", so the
    // first element also covers an empty string inside a list.
    w.begin("items");
    for (int i = 0; i < 3; ++i) {
        w.begin();
        w.writeInt32("index", i * 10);
        w.writeString("label", std::string(i, 'a'));
        w.end();
    }
    w.end();
}

// Everything the tree holds, as text.
std::string readTree(IDeserializationContext& r) {
    std::ostringstream out;
    // Takes anything that can be indexed, so it serves the glm vectors as well as a pointer to the
    // first element of a matrix.
    auto vec = [&](auto v, int n) {
        for (int i = 0; i < n; ++i)
            out << v[i] << ",";
        out << ";";
    };
    out << r.readInt32("i32") << r.readUInt32("u32") << r.readInt64("i64") << r.readUInt64("u64") << r.readFloat("f")
        << r.readDouble("d") << r.readBool("yes") << r.readBool("no") << r.readEnum("mode", {}) << ";";
    vec(r.readVec2f("v2"), 2);
    vec(r.readVec3f("v3"), 3);
    vec(r.readVec4f("v4"), 4);
    vec(r.readVec4b("v4b"), 4);
    glm::quat q = r.readQuaternion("q");
    out << q.w << q.x << q.y << q.z << ";";
    glm::mat4 m4 = r.readMatrix4("m4");
    // glm stores a matrix column by column without gaps, so these are the 16 numbers in the order
    // they were written. A transposed m4 or m2 would change the text; m3 is 2 on the diagonal and
    // would not.
    vec(&m4[0][0], 16);
    glm::mat3 m3 = r.readMatrix3("m3");
    vec(&m3[0][0], 9);
    glm::mat2 m2 = r.readMatrix2("m2");
    vec(&m2[0][0], 4);
    out << r.readString("name") << "|" << r.readString("empty") << "|";
    for (const auto& s : r.readStringVec("tags"))
        out << "[" << s << "]";
    out << r.readStringVec("noTags").size() << ";";
    auto raw = r.readBytes("raw");
    // Prints 13700: present, three bytes long, last byte 7, then length 0 for "none" and false for
    // "absent". The cast to int prints the byte as a number and not as a character.
    out << raw.has_value() << raw->length << int(raw->data[2]) << r.readBytes("none")->length
        << r.readBytes("absent").has_value() << ";";
    for (auto& k : r.readTimeValueIVec("ti"))
        out << k.time << ":" << k.value << ",";
    for (auto& k : r.readTimeValueFVec("tf"))
        out << k.time << ":" << k.value << ",";
    for (auto& k : r.readTimeValue2fVec("t2"))
        out << k.time << ":" << k.value.x << k.value.y << ",";
    for (auto& k : r.readTimeValue3fVec("t3"))
        out << k.time << ":" << k.value.z << ",";
    for (auto& k : r.readTimeValue4fVec("t4"))
        out << k.time << ":" << k.value.w << ",";
    // glm::quat takes w first, so the two keys print as "1:10," and "2:01,", and a mix-up of w and
    // y would show.
    for (auto& k : r.readTimeValueQuatVec("tq"))
        out << k.time << ":" << k.value.w << k.value.y << ",";
    out << r.hasValue("inner") << r.hasValue("absent");
    r.begin("inner");
    out << r.readInt32("depth");
    r.begin("deeper");
    // The key path is taken two levels down, so both readers must also agree on how they spell it.
    out << r.readString("leaf") << r.getKeyPath();
    r.end();
    r.end();
    r.begin("items");
    // getCount refers to the current node, so it comes after begin("items"). The list adds
    // "3;0,10a,20aa," to the text.
    int32_t count = r.getCount();
    out << count << ";";
    for (int32_t i = 0; i < count; ++i) {
        r.begin(i);
        out << r.readInt32("index") << r.readString("label") << ",";
        r.end();
    }
    r.end();
    return out.str();
}

}  // namespace

TEST(FlatForm, TheSameTreeReadsAlikeInBothForms) {
    BinarySerializer binary;
    writeTree(binary);
    std::vector<char> binaryBytes;
    binary.close(binaryBytes);
    BinaryDeserializer binaryReader(binaryBytes);
    const std::string expected = readTree(binaryReader);
    // Makes sure that the expected text holds real content before the flat form is compared with
    // it.
    EXPECT_NE(expected.find("flat and binary|"), std::string::npos) << expected;

    for (bool unaligned : {false, true}) {
        FlatSceneTestWriter::Options options;
        options.unalignedBlobs = unaligned;
        FlatSceneTestWriter flat(options);
        writeTree(flat);
        FlatDeserializer flatReader(flat.close(), nullptr);
        EXPECT_EQ(readTree(flatReader), expected) << (unaligned ? "unaligned blobs" : "aligned blobs");
        // An empty path shows that the reader is back at the root, with every begin matched by an
        // end.
        EXPECT_EQ(flatReader.getKeyPath(), "");
    }
}

TEST(FlatForm, HeaderIsCheckedTypeFirst) {
    // The first case is wrong in both fields, yet the type is what gets reported. The last has a
    // type that passes, so its version is reached.
    struct Case {
        uint8_t type;
        uint32_t version;
        const char* message;
    } cases[] = {{2, 2, "[FlatDeserializer] Invalid serialization type"},
                 {0, 1, "[FlatDeserializer] Invalid serialization type"},
                 {1, 2, "[FlatDeserializer] invalid version"}};
    for (auto c : cases) {
        FlatSceneTestWriter::Options options;
        options.type = c.type;
        options.version = c.version;
        EXPECT_EQ(failureOf([&] { flatOf([](auto& w) { w.writeInt32("a", 1); }, options); }), c.message);
    }
    FlatSceneTestWriter writer;
    auto bytes = writer.close();
    bytes[80] += 1;  // the key tables' offset, relative to the storage block at 80
    EXPECT_EQ(failureOf([&] { FlatDeserializer(bytes, nullptr); }),
              "[BV::Diorel::Serialization][FlatStorage::ReadStorage] virtualTables segment is not aligned");
    // These 40 bytes end before the storage block at 80. Their type is zero as well, but the
    // message is about corrupt data, so the length is checked ahead of the type.
    EXPECT_EQ(failureOf([&] { FlatDeserializer(AlignedBytes(40, 0), nullptr); }),
              "[FlatDeserializer] corrupt scene data");
}

TEST(FlatForm, MissingKeysListsAndTheRoot) {
    auto empty = flatOf([](auto&) {});
    EXPECT_FALSE(empty.hasValue("a"));
    // A node with nothing in it counts as an empty list, while the root further down, which has
    // keys but no list, makes getCount throw.
    EXPECT_EQ(empty.getCount(), 0);
    EXPECT_EQ(failureOf([&] { empty.readInt32("a"); }), "[Serialization][FlatStorage][Node] Can't find key");
    EXPECT_EQ(failureOf([&] { empty.readString("a"); }), "[Serialization][FlatStorage][Node] Can't find key");
    EXPECT_EQ(failureOf([&] { empty.begin(0); }), "[Serialization][FlatStorage][Node] Can't find key");
    EXPECT_EQ(failureOf([&] { empty.end(); }), "[FlatDeserializer] invalid operation");
    EXPECT_EQ(failureOf([&] { empty.begin("a"); }), "[FlatDeserializer] cannot find header");
    // A default turns the missing key into a plain result instead of an exception.
    EXPECT_EQ(empty.readInt32("a", 5), 5);

    auto reader = flatOf([](FlatSceneTestWriter& w) {
        w.writeInt32("plain", 1);
        // The key is written without a value, and the reader treats it like a key that isn't
        // there: hasValue is false, a plain read throws and a default is used.
        w.writeNoValue("gone");
        w.begin("list");
        for (int i = 0; i < 3; ++i) {
            w.begin();
            w.writeInt32("i", i);
            w.end();
        }
        w.end();
    });
    EXPECT_EQ(failureOf([&] { reader.getCount(); }), "[Serialization][FlatStorage][Node] Can't find key")
        << "a node with slots but no list";
    EXPECT_FALSE(reader.hasValue("gone"));
    EXPECT_EQ(failureOf([&] { reader.readInt32("gone"); }), "[Serialization][FlatStorage][Node] Can't find key");
    EXPECT_EQ(reader.readInt32("gone", 9), 9);
    EXPECT_EQ(failureOf([&] { reader.begin("gone"); }), "[FlatDeserializer] cannot find header");
    reader.begin("list");
    ASSERT_EQ(reader.getCount(), 3);
    // Valid indexes are 0 to 2, so -1 and 3 are the nearest wrong ones. A refused begin leaves the
    // current node as it was, which is why begin(2) and the two calls of end below still match up.
    for (int32_t bad : {-1, 3, INT32_MIN})
        EXPECT_EQ(failureOf([&] { reader.begin(bad); }), "[Serialization][FlatStorage][Node] invalid index") << bad;
    reader.begin(2);
    EXPECT_EQ(reader.readInt32("i"), 2);
    reader.end();
    reader.end();
    EXPECT_EQ(failureOf([&] { reader.end(); }), "[FlatDeserializer] invalid operation");
}

TEST(FlatForm, ProbingWrapsPastTheLastSlot) {
    // Three keys make a table of four slots; find two keys whose probe starts at slot 3.
    static std::vector<std::string> names;
    // The list is static, so a repeated run in the same process finds its two names already there
    // and skips the search.
    for (int i = 0; names.size() < 2; ++i) {
        std::string name = "k";
        name += std::to_string(i);  // not "k" + ...: GCC 12 takes that prepend for an overlapping copy
        // With four slots the low two bits of check() give the slot where the probe starts, and
        // the value 3 is the last one.
        if ((Key(name).check() & 3u) == 3u)
            names.push_back(name);
    }
    // Made after the search is over, because a growing vector moves its strings.
    const Key first(names[0]), second(names[1]);
    auto reader = flatOf([&](FlatSceneTestWriter& w) {
        w.writeInt32(first, 11);
        w.writeInt32(second, 22);  // taken slot 3, so it lies at slot 0
        w.writeInt32("other", 33);
    });
    // Finding the second key takes a step from slot 3 to slot 0; a probe that stopped at the end
    // of the table would miss it.
    EXPECT_EQ(reader.readInt32(first), 11);
    EXPECT_EQ(reader.readInt32(second), 22);
    EXPECT_EQ(reader.readInt32("other"), 33);
}

TEST(FlatForm, RawValuesAsStored) {
    auto reader = flatOf([](FlatSceneTestWriter& w) {
        // 2 is binary 10 and reads as false, 3 is binary 11 and reads as true: the low bit
        // decides, and a nonzero byte is not enough.
        w.writeRawByte("two", 2);
        w.writeRawByte("three", 3);
        const uint8_t track[25] = {};
        w.writeBytes("long", track, 25);
        w.writeBytes("short", track, 11);
    });
    EXPECT_FALSE(reader.readBool("two"));
    EXPECT_TRUE(reader.readBool("three"));
    // A key of this track is a float time and two floats, 12 bytes. 25 bytes hold two keys with
    // one byte left over, which is ignored, and 11 bytes hold none.
    EXPECT_EQ(reader.readTimeValue2fVec("long").size(), 2u);
    EXPECT_TRUE(reader.readTimeValue2fVec("short").empty());
}

TEST(FlatForm, UnalignedTracksAreBoundedByTheScratchCache) {
    // Each key is a time and a value of four bytes, so four keys take 32 bytes. A scratch count of
    // 16 is just enough for them and 15 is not, which makes one unit two bytes.
    std::vector<TimeValue<float>> keys(4, {1.0f, 2.0f});  // 32 bytes
    for (bool unaligned : {true, false}) {
        for (uint32_t scratch : {16u, 15u, 0u}) {
            FlatSceneTestWriter::Options options;
            options.unalignedBlobs = unaligned;
            options.scratchCount = scratch;
            auto reader = flatOf([&](FlatSceneTestWriter& w) { w.writeTimeValueFVec("t", keys); }, options);
            // Only unaligned data has to go through the scratch cache; aligned tracks are read
            // even when its size is 0.
            if (unaligned && scratch < 16)
                EXPECT_EQ(failureOf([&] { reader.readTimeValueFVec("t"); }), "[AlignmentDataCache] out of memory");
            else
                EXPECT_EQ(reader.readTimeValueFVec("t"), keys) << unaligned << " " << scratch;
        }
    }
}

// Damaged offsets, lengths and tables fail cleanly instead of reading outside the file.
TEST(FlatForm, DamagedFilesFailWithAnException) {
    FlatSceneTestWriter writer;
    writer.writeString("s", "text");
    writer.writeStringVec("l", {"ab", "cd"});
    writer.begin("n");
    writer.writeInt32("x", 1);
    writer.end();
    const auto good = writer.close();
    // Offsets of the pieces, found from the layout the writer used.
    auto u32 = [&](const AlignedBytes& b, std::size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The words at 96 and 88 are offsets from the storage block at 80. The first word of a node is
    // in turn the offset of its key table, counted from 112.
    const std::size_t blobs = 80 + u32(good, 96);
    const std::size_t nodes = 80 + u32(good, 88);
    const std::size_t rootTable = 112 + u32(good, nodes);
    // Each call damages a new copy of the good file. The reader is built inside failureOf because
    // some damage is found on opening, where use stays empty, and some only when the value is
    // read.
    auto damaged = [&](const std::function<void(AlignedBytes&)>& change,
                       const std::function<void(FlatDeserializer&)>& use) {
        AlignedBytes bytes = good;
        change(bytes);
        return failureOf([&] {
            FlatDeserializer reader(bytes, nullptr);
            use(reader);
        });
    };
    const std::string corrupt = "[FlatDeserializer] corrupt scene data";
    auto put = [](AlignedBytes& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // The first blob is "text": a four-byte length, here made huge, and four characters. The list
    // "l" therefore starts at blobs + 8, and its first entry follows its own length at blobs + 8 +
    // 4.
    EXPECT_EQ(damaged([&](auto& b) { put(b, blobs, 0x7FFFFFFF); }, [](auto& r) { r.readString("s"); }), corrupt);
    EXPECT_EQ(damaged([&](auto& b) { put(b, 4, 0xFFFFFFF0u); }, [](auto&) {}), corrupt);
    // Added in 32 bits, 80 + 0xFFFFFFF0 would wrap round to 64, a place inside the file, so the
    // bounds check must not lose the carry.
    EXPECT_EQ(damaged([&](auto& b) { put(b, 96, 0xFFFFFFF0u); }, [](auto& r) { r.readString("s"); }), corrupt);
    EXPECT_EQ(damaged([&](auto& b) { put(b, nodes, 0xFFFFFF00u); }, [](auto&) {}), corrupt);
    EXPECT_EQ(damaged([&](auto& b) { put(b, rootTable, 3); }, [](auto&) {}), corrupt) << "not a power of two";
    // A power of two, so only the size can give it away: 2^30 slots of 16 bytes make 2^34 bytes,
    // which would wrap to 0 in 32 bits.
    EXPECT_EQ(damaged([&](auto& b) { put(b, rootTable, 1u << 30); }, [](auto&) {}), corrupt);
    // String list entries that run past their blob.
    EXPECT_EQ(damaged([&](auto& b) { put(b, blobs + 8 + 4, 100); }, [](auto& r) { r.readStringVec("l"); }), corrupt);
    // A table whose every slot is taken by other keys: the probe ends after one pass.
    EXPECT_EQ(damaged(
                  [&](auto& b) {
                      // The low byte is the whole count here, as three keys make a table of four
                      // slots. Slots start 16 bytes into the table and take 16 bytes each; one
                      // whose first eight bytes are zero is free and would end the probe early, so
                      // it gets a nonzero word.
                      const uint64_t slots = b[rootTable];
                      for (uint64_t i = 0; i < slots; ++i)
                          if (u32(b, rootTable + 16 + 16 * i) == 0 && u32(b, rootTable + 20 + 16 * i) == 0)
                              put(b, rootTable + 16 + 16 * i, 0x3FFFFFFF);
                  },
                  [](auto& r) { r.readInt32("absent"); }),
              "[Serialization][FlatStorage][Node] Can't find key");
}

// Node references are plain offsets, so a damaged file can nest without end (a node
// naming itself); the reader refuses to open more than its bound of nodes at once
// instead of letting nested readers exhaust the stack.
TEST(FlatForm, OpenNodesAreBounded) {
    // Goes 8 levels past the bound, so the loop below has to hit it before it runs out of nodes.
    constexpr int DEPTH = FlatFormat::MAX_OPEN_NODES + 8;
    FlatDeserializer reader = flatOf([](FlatSceneTestWriter& w) {
        for (int i = 0; i < DEPTH; ++i)
            w.begin("n");
        w.writeInt32("x", 1);
        for (int i = 0; i < DEPTH; ++i)
            w.end();
    });
    // Declared outside the lambda so that the count outlives the exception; it holds the number of
    // calls that succeeded.
    int opened = 0;
    std::string failure = failureOf([&] {
        for (; opened < DEPTH; ++opened)
            reader.begin("n");
    });
    EXPECT_EQ(failure, "[FlatDeserializer] scene data nested too deeply");
    EXPECT_EQ(opened, static_cast<int>(FlatFormat::MAX_OPEN_NODES) - 1) << "the root is one of the open nodes";
    EXPECT_TRUE(reader.hasValue("n")) << "the deepest open node is still read";
}
