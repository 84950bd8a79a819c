/*
 * Checks the binary scene format from both ends: what BinarySerializer writes, and how
 * BinaryDeserializer treats good and damaged input. Tests either close a writer and read its bytes
 * back, or build a file by hand from a 72-byte header followed by entries and, for arrays, a data
 * area. Hand-made files are assembled with a placeholder data offset, which is patched at byte 4
 * once the length of the entries is known. Failures are compared by message, so the wording of the
 * exceptions is part of what is tested.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Timestamp.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/InternedStrings.h"
#include "testing/base/TempFolder.h"

using QuorTesting::TempFolder;

using namespace BV::Diorel::Serialization;

namespace {
// Ends the writer and hands over its output. It works once per writer, because a second close
// throws.
std::vector<char> closeWriter(BinarySerializer& writer) {
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Builds the fixed 72-byte start of a file: version in bytes 0 to 3, data offset in bytes 4 to 7,
// serialization type in byte 8, the rest zero. Callers that don't know the offset yet pass 0 and
// overwrite it later.
std::vector<uint8_t> header(uint32_t version, uint32_t dataOffset, uint8_t type) {
    std::vector<uint8_t> bytes(72, 0);
    // Room for the entries tests append: GCC 12 otherwise reports the in-place branch of
    // insert(), never taken on a full vector, as writing past the end.
    bytes.reserve(256);
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, &dataOffset, 4);
    bytes[8] = type;
    return bytes;
}

// Adds the value's raw bytes in the machine's byte order. Callers name the type explicitly because
// it fixes the width: append<uint16_t>(e, 31) adds two bytes, where a plain 31 would add four.
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
    auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Names are stored as a 32-bit length and then the characters, with no terminator, so "skip" takes
// 4 + 4 = 8 bytes.
void appendName(std::vector<uint8_t>& bytes, const std::string& name) {
    append<uint32_t>(bytes, static_cast<uint32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
}

// Returns the message of the exception raised while opening the data or during the given read, and
// an empty string when nothing failed. Without a read function only the constructor is tested.
std::string readError(const std::vector<uint8_t>& bytes, const std::function<void(BinaryDeserializer&)>& use = {}) {
    try {
        BinaryDeserializer reader(bytes);
        if (use)
            use(reader);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
}  // namespace

TEST(BinaryForm, SingleInt32GoldenIs89Bytes) {
    BinarySerializer writer;
    writer.writeInt32("a", 5);
    auto bytes = closeWriter(writer);
    // The file is 72 header bytes plus 17 entry bytes, which makes 89. A single integer needs no
    // data area, so the data offset equals the file length.
    std::vector<uint8_t> expected = header(1, 89, 0);
    // In order: kind 2 in two bytes, name length 1 in four, the name, value size 4 in four bytes,
    // the value 5 in four, and a two-byte zero that ends the root block. That is 2 + 4 + 1 + 4 + 4
    // + 2 = 17.
    const uint8_t entry[] = {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 'a',  0x04, 0x00,
                             0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), std::begin(entry), std::end(entry));
    EXPECT_EQ(bytes, std::vector<char>(expected.begin(), expected.end()));
    BinaryDeserializer reader(bytes);
    EXPECT_EQ(reader.readInt32("a"), 5);
}

// Only typed writes need a name: a block opened under an empty name is the unnamed block
// that begin() writes.
TEST(BinaryForm, ABlockUnderAnEmptyNameIsAnUnnamedBlock) {
    BinarySerializer named;
    named.begin(Key(std::string_view()));
    named.writeInt32("a", 5);
    named.end();
    BinarySerializer unnamed;
    unnamed.begin();
    unnamed.writeInt32("a", 5);
    unnamed.end();
    // Comparing whole files shows that the empty name leaves no trace in the output.
    EXPECT_EQ(closeWriter(named), closeWriter(unnamed));
    BinarySerializer typed;
    try {
        typed.writeInt32(Key(std::string_view()), 1);
        ADD_FAILURE() << "an unnamed value was written";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "key is empty");
    }
}

TEST(BinaryForm, ValuesArraysAndBlocksRoundTrip) {
    BinarySerializer writer;
    writer.writeBool("b", true);
    writer.writeUInt32("u", 7);
    writer.writeInt64("i64", -5);
    writer.writeDouble("d", 2.5);
    writer.writeString("s", "text");
    writer.writeVec3f("v", {1, 2, 3});
    writer.writeQuaternion("q", glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
    writer.writeMatrix4("m", glm::mat4(2.0f));
    writer.writeVec4b("vb", glm::bvec4(true, false, true, false));
    writer.writeTimeValueFVec("tf", {{0.0f, 1.0f}, {0.5f, 2.0f}, {1.0f, 3.0f}});
    // The empty string in the middle must keep its place, or "yz" would come back at the wrong
    // index.
    writer.writeStringVec("sv", {"x", "", "yz"});
    uint8_t raw[3] = {9, 8, 7};
    writer.writeBytes("bytes", raw, 3);
    // A length of zero is still a stored value. Reading it has to give an empty view, not a
    // missing one.
    writer.writeBytes("empty", raw, 0);
    writer.begin("list");
    for (int i = 0; i < 3; ++i) {
        // The children carry no name and are told apart only by their position in the list.
        writer.begin();
        writer.writeInt32("x", i);
        writer.end();
    }
    writer.end();
    auto bytes = closeWriter(writer);

    BinaryDeserializer reader(bytes);
    EXPECT_TRUE(reader.readBool("b"));
    EXPECT_EQ(reader.readUInt32("u"), 7u);
    EXPECT_EQ(reader.readInt64("i64"), -5);
    EXPECT_EQ(reader.readDouble("d"), 2.5);
    EXPECT_EQ(reader.readString("s"), "text");
    EXPECT_EQ(reader.readVec3f("v"), glm::vec3(1, 2, 3));
    EXPECT_EQ(reader.readQuaternion("q"), glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(reader.readMatrix4("m"), glm::mat4(2.0f));
    EXPECT_EQ(reader.readVec4b("vb"), glm::bvec4(true, false, true, false));
    // Count, a time and a value are checked at different indices, so a shifted or swapped pair
    // would show.
    auto tf = reader.readTimeValueFVec("tf");
    ASSERT_EQ(tf.size(), 3u);
    EXPECT_EQ(tf[1].time, 0.5f);
    EXPECT_EQ(tf[2].value, 3.0f);
    EXPECT_EQ(reader.readStringVec("sv"), (std::vector<std::string>{"x", "", "yz"}));
    auto view = reader.readBytes("bytes");
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->length, 3u);
    EXPECT_EQ(view->data[2], 7);
    auto empty = reader.readBytes("empty");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->length, 0u);
    std::vector<uint8_t> typed;
    // The same record can be read as a view or copied into a vector of its element type.
    reader.readTypedVec("bytes", typed);
    EXPECT_EQ(typed, (std::vector<uint8_t>{9, 8, 7}));
    int32_t ints[2];
    // Three stored bytes cannot supply two 32-bit integers, which need eight, so the read throws.
    EXPECT_THROW(reader.readCArray("bytes", ints, 2), BV::Exception);
    reader.begin("list");
    EXPECT_EQ(reader.getCount(), 3);
    // Children are opened by zero-based index, and the key path shows the index as "#2".
    reader.begin(2);
    EXPECT_EQ(reader.getKeyPath(), "list.#2");
    EXPECT_EQ(reader.readInt32("x"), 2);
    reader.end();
    // With three children the valid indices are 0 to 2. Both refused calls leave the list block
    // open, so the end() after them still matches.
    EXPECT_THROW(reader.begin(3), BV::Exception);
    EXPECT_THROW(reader.begin(-1), BV::Exception);
    reader.end();
    // The root is not a block that can be ended: with nothing open, end() throws.
    EXPECT_THROW(reader.end(), BV::Exception);
    // The reader is still usable after the refused calls, and an absent key gives the default.
    EXPECT_EQ(reader.readInt32("missing", 7), 7);
}

TEST(BinaryForm, ReaderRefusesMalformedData) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Puts the entries behind a header and sets the data offset to the total length, so the file
    // has no data area. The version can be raised to 2 for data that begins with a string table.
    auto withEntries = [](std::vector<uint8_t> entries, uint32_t version = 1) {
        auto bytes = header(version, 0, 0);
        bytes.insert(bytes.end(), entries.begin(), entries.end());
        uint32_t offset = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data() + 4, &offset, 4);
        return bytes;
    };
    std::vector<Case> cases;
    // One byte short of a full header.
    cases.push_back({"short", std::vector<uint8_t>(71, 0), "bad access"});
    // The header is complete, but the entries lack even the marker that ends the root block.
    cases.push_back({"header only", header(1, 72, 0), "bad access"});
    cases.push_back({"version 3", header(3, 72, 0), "unsupported binary version\n"});
    cases.push_back({"version 2 flat", header(2, 72, 1), "Invalid serialization type"});
    {
        std::vector<uint8_t> e;
        // The highest kind accepted is 30, so 31 is the first value past the limit.
        append<uint16_t>(e, 31);
        cases.push_back({"type above 30", withEntries(e), "Got invalid dataType."});
    }
    {
        // The entry itself is complete. Only the two-byte zero that closes the root is left out.
        std::vector<uint8_t> e;
        append<uint16_t>(e, 2);
        appendName(e, "a");
        append<uint32_t>(e, 4);
        append<int32_t>(e, 1);
        cases.push_back({"missing root end", withEntries(e), "bad access"});
    }
    {
        std::vector<uint8_t> e;
        append<uint16_t>(e, 4);
        // The name would start at byte 72 + 2 + 4 = 78. Added to this length in 32 bits, the end
        // would wrap round to 62 and seem to lie inside the file, so the bounds check must not
        // overflow.
        append<uint32_t>(e, 0xFFFFFFF0u);
        cases.push_back({"name past the end", withEntries(e), "bad access"});
    }
    {
        std::vector<uint8_t> e;
        append<uint16_t>(e, 19);
        appendName(e, "skip");
        // Kind 19 is skipped by its stored size, and that size is checked too: 1000 bytes are not
        // there.
        append<uint32_t>(e, 1000);
        cases.push_back({"skip past the end", withEntries(e), "out of range"});
    }
    {
        std::vector<uint8_t> e;
        // In version 2 the string table comes first. Its count promises over two billion strings,
        // and the file ends right after it.
        append<uint32_t>(e, 0x7FFFFFFF);
        cases.push_back({"interned table too long", withEntries(e, 2), "bad access"});
    }
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.bytes), c.message) << c.name;
}

TEST(BinaryForm, UnknownKindsAreSkippedAndStrictReadsCheckKinds) {
    // The first entry has a kind the reader does not interpret, with six bytes of content. The
    // reader has to step over exactly those six to find "u" behind it.
    std::vector<uint8_t> e;
    append<uint16_t>(e, 19);
    appendName(e, "odd");
    append<uint32_t>(e, 6);
    e.insert(e.end(), 6, 0xAB);
    append<uint16_t>(e, 6);
    appendName(e, "u");
    append<uint32_t>(e, 4);
    append<uint32_t>(e, 1);
    append<uint16_t>(e, 0);
    auto bytes = header(1, 0, 0);
    bytes.insert(bytes.end(), e.begin(), e.end());
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &offset, 4);
    BinaryDeserializer reader(bytes);
    // A skipped entry does not count as a value.
    EXPECT_FALSE(reader.hasValue("odd"));
    EXPECT_EQ(reader.readUInt32("u"), 1u);
    // Reads without a default throw, and the message tells a wrong kind from an absent field. A
    // string read of a number has a message of its own.
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readInt32("u"); }), "field has value of different type");
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readInt32("b"); }), "Cannot find field: b");
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readString("u"); }), "not valid data");
}

TEST(BinaryForm, ArrayCountsFromTheFileAreCheckedBeforeUse) {
    // An array entry claiming two billion elements over a four-byte data area.
    std::vector<uint8_t> e;
    // Three entries alike except for the name, one for each family of array reads. For 32-bit
    // integers the claimed count means 8,000,000,000 bytes, more than 32 bits can hold, so a size
    // computed in that width would come out too small.
    for (const char* name : {"tv", "sv", "by"}) {
        append<uint16_t>(e, 15);
        appendName(e, name);
        append<uint32_t>(e, 2000000000u);
        append<uint32_t>(e, 0);
    }
    append<uint16_t>(e, 0);
    auto bytes = header(1, 0, 0);
    bytes.insert(bytes.end(), e.begin(), e.end());
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &offset, 4);
    // Added after the offset was patched, so these four bytes lie behind it and form the data
    // area.
    append<uint32_t>(bytes, 5);
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readTimeValue3fVec("tv"); }), "bad access");
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readStringVec("sv"); }), "bad access");
    EXPECT_EQ(readError(bytes, [](BinaryDeserializer& r) { r.readBytes("by"); }), "bad access");
    std::vector<int32_t> ints;
    // The count has to be refused before the vector is resized, or the read would try to allocate
    // gigabytes.
    EXPECT_EQ(readError(bytes, [&](BinaryDeserializer& r) { r.readTypedVec("by", ints); }), "bad access");
}

// Byte and array reads check the record's kind and that the file has a data area
// before they look at any value bytes.
TEST(BinaryForm, ByteAndArrayReadsRefuseRecordsWithoutData) {
    // Kind 14 opens a block, and the zero marker after its header closes it again, so "blk" is
    // present but empty. The integer after it belongs to the root.
    std::vector<uint8_t> e;
    append<uint16_t>(e, 14);
    appendName(e, "blk");
    append<uint32_t>(e, 0);
    append<uint16_t>(e, 0);
    append<uint16_t>(e, 2);
    appendName(e, "i");
    append<uint32_t>(e, 4);
    append<int32_t>(e, 7);
    for (const char* name : {"tv", "sv", "by"}) {
        append<uint16_t>(e, 15);
        appendName(e, name);
        // The arrays claim two elements: an empty array might be answered without looking at the
        // data area.
        append<uint32_t>(e, 2);
        append<uint32_t>(e, 0);
    }
    append<uint16_t>(e, 0);
    // The data offset is the file's length: there is no data area.
    auto bytes = header(1, 0, 0);
    bytes.insert(bytes.end(), e.begin(), e.end());
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &offset, 4);

    struct Case {
        const char* name;
        std::function<void(BinaryDeserializer&)> read;
        std::string message;
    };
    // The first two reads fail on the kind of record, the other three on the absent data area.
    // "by" has the right kind, so it gets past the first check and reaches the second.
    const Case cases[] = {
        {"bytes of a block", [](BinaryDeserializer& r) { r.readBytes("blk"); }, "field has no value"},
        {"bytes of a value", [](BinaryDeserializer& r) { r.readBytes("i"); }, "invalid type of field: i"},
        {"bytes, no data area", [](BinaryDeserializer& r) { r.readBytes("by"); }, "Header and data pointer mismatch"},
        {"tracks, no data area", [](BinaryDeserializer& r) { r.readTimeValueFVec("tv"); },
         "Header and data pointer mismatch"},
        {"strings, no data area", [](BinaryDeserializer& r) { r.readStringVec("sv"); },
         "Header and data pointer mismatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(bytes, c.read), c.message) << c.name;
}

// The reader takes the writer's output in every form it is handed, and the reads with
// a default answer the stored value or, for an absent key, the default.
TEST(BinaryForm, InputFormsAndReadsWithADefault) {
    BinarySerializer writer;
    writer.writeDouble("d", 2.5);
    writer.writeEnum("e", 3, {});
    writer.writeVec2f("v2", glm::vec2(1, 2));
    writer.writeVec3f("v3", glm::vec3(1, 2, 3));
    writer.writeVec4f("v4", glm::vec4(1, 2, 3, 4));
    writer.writeVec4b("vb", glm::bvec4(true, false, true, false));
    writer.writeQuaternion("q", glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
    writer.writeMatrix2("m2", glm::mat2(2));
    writer.writeMatrix3("m3", glm::mat3(3));
    writer.writeMatrix4("m4", glm::mat4(4));
    std::vector<char> chars;
    writer.close(chars);
    // The string is built from a range because the bytes contain zeros, which would cut off a
    // string made from a plain pointer.
    const std::string text(chars.begin(), chars.end());

    BinaryDeserializer fromChars(chars);
    BinaryDeserializer fromString(text);
    // Each default differs from the stored value, so a read that wrongly fell back to it would
    // fail here.
    for (BinaryDeserializer* r : {&fromChars, &fromString}) {
        EXPECT_EQ(r->readDouble("d", 0.0), 2.5);
        EXPECT_EQ(r->readEnum("e", 0, {}), 3);
        EXPECT_EQ(r->readVec2f("v2", glm::vec2(0)), glm::vec2(1, 2));
        EXPECT_EQ(r->readVec3f("v3", glm::vec3(0)), glm::vec3(1, 2, 3));
        EXPECT_EQ(r->readVec4f("v4", glm::vec4(0)), glm::vec4(1, 2, 3, 4));
        EXPECT_EQ(r->readVec4b("vb", glm::bvec4(false)), glm::bvec4(true, false, true, false));
        EXPECT_EQ(r->readQuaternion("q", glm::quat()), glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
        EXPECT_EQ(r->readMatrix2("m2", glm::mat2(0)), glm::mat2(2));
        EXPECT_EQ(r->readMatrix3("m3", glm::mat3(0)), glm::mat3(3));
        EXPECT_EQ(r->readMatrix4("m4", glm::mat4(0)), glm::mat4(4));
    }
    EXPECT_EQ(fromChars.readDouble("x", 9.0), 9.0);
    EXPECT_EQ(fromChars.readEnum("x", 5, {}), 5);
    EXPECT_EQ(fromChars.readVec3f("x", glm::vec3(7)), glm::vec3(7));
    EXPECT_EQ(fromChars.readMatrix4("x", glm::mat4(7)), glm::mat4(7));
    // A default covers only absent keys. "d" exists but holds a double, so reading it as a vector
    // still throws.
    EXPECT_EQ(readError(std::vector<uint8_t>(chars.begin(), chars.end()),
                        [](BinaryDeserializer& r) { r.readVec2f("d", glm::vec2(0)); }),
              "field has value of different type");
}

TEST(BinaryForm, InternedStringsInVersionTwo) {
    auto bytes = header(2, 0, 0);
    // The table is a count followed by the strings in the form of names. Entries refer to strings
    // by number, counted from 1: "name" is 1 and "hello" is 2.
    append<uint32_t>(bytes, 2);
    appendName(bytes, "name");
    appendName(bytes, "hello");
    // An interned string entry: kind 24, string number 1 as the key in place of an inline name,
    // value size 4, and string number 2 as the value.
    append<uint16_t>(bytes, 24);
    append<uint32_t>(bytes, 1);
    append<uint32_t>(bytes, 4);
    append<uint32_t>(bytes, 2);
    append<uint16_t>(bytes, 0);
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &offset, 4);
    BinaryDeserializer reader(bytes);
    EXPECT_EQ(reader.readString("name"), "hello");
    // The same record read as an unsigned integer gives the raw string number, not the text.
    EXPECT_EQ(reader.readUInt32("name"), 2u);

    // The table as the interned strings write it: the same bytes after the header.
    BV::Diorel::Serialization::InternedStrings strings;
    EXPECT_EQ(strings.getOrAdd("name"), 1u);
    EXPECT_EQ(strings.getOrAdd("hello"), 2u);
    // Adding a known string returns its existing number and does not make the table longer.
    EXPECT_EQ(strings.getOrAdd("name"), 1u);
    BV::IO::MemoryStream table;
    strings.write(table);
    const auto tableStart = bytes.begin() + 72;
    // The table's length is 4 bytes for the count, 4 + 4 for "name" and 4 + 5 for "hello", 21 in
    // all, starting right behind the 72-byte header.
    EXPECT_EQ(std::vector<uint8_t>(table.data(), table.data() + table.size()),
              std::vector<uint8_t>(tableStart, tableStart + 4 + 8 + 9));
}

TEST(BinaryForm, WriterMisuse) {
    BinarySerializer open;
    open.begin("a");
    std::vector<char> out;
    // An open block makes close() throw, since the output would lack an end marker.
    EXPECT_THROW(open.close(out), BV::Exception);
    BinarySerializer unbalanced;
    EXPECT_THROW(unbalanced.end(), BV::Exception);
    // Values need a name, while blocks may go without one.
    EXPECT_THROW(unbalanced.writeInt32("", 1), BV::Exception);
    // A second close would add a second root end and header: refused, the first output stands.
    BinarySerializer once;
    once.writeInt32("a", 5);
    once.close(out);
    // Filled beforehand, so that the check at the end can show that a refused close leaves the
    // caller's buffer alone.
    std::vector<char> again{7};
    try {
        once.close(again);
        ADD_FAILURE() << "a second close must fail";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "invalid operation, serializer already closed");
    }
    EXPECT_EQ(out.size(), 89u);
    EXPECT_EQ(again, std::vector<char>{7});
}

TEST(BinaryForm, WriteToFileAnswersWhetherTheFileWasWritten) {
    TempFolder folder;
    BinarySerializer written;
    written.writeInt32("a", 5);
    // The folder "deeper" does not exist yet, so the write has to create it.
    EXPECT_TRUE(written.writeToFile(folder.file("deeper/scene.scn")));
    EXPECT_EQ(std::filesystem::file_size(folder.file("deeper/scene.scn")), 89u);
    // A bare file name has no folder to write into: an answer, not an exception.
    BinarySerializer relative;
    relative.writeInt32("a", 5);
    // Starts as true, so the false expected below can only come from the call.
    bool answer = true;
    EXPECT_NO_THROW(answer = relative.writeToFile("scene.scn"));
    EXPECT_FALSE(answer);
}

// Lengths are stored in 32 bits: a longer string is refused, not wrapped.
// The text is a reserved, never touched mapping, so the test costs no memory.
TEST(BinaryForm, LengthsBeyond32BitsAreRefused) {
    // The largest 32-bit value plus 6 is 2^32 + 5. Cut to 32 bits, the length would be 5, and a
    // tiny string would be stored without any error.
    const std::size_t size = std::size_t{std::numeric_limits<uint32_t>::max()} + 6;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::string_view huge(static_cast<const char*>(pages), size);
    BinarySerializer writer;
    // Written before the refused entries, to show later that they did not damage what was already
    // there.
    writer.writeInt32("kept", 1);
    try {
        writer.writeString("text", huge);
        ADD_FAILURE() << "a string of 2^32 + 5 bytes was written";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Scene data too large");
    }
    // The limit holds for names as well as for values.
    EXPECT_THROW(writer.writeString(huge, "x"), BV::Exception);
    // The mapping is gone before the writer is closed, so the writer must not keep a view of the
    // refused text.
    munmap(pages, size);
    // Nothing of the refused entries was written: the output reads back whole.
    const std::vector<char> bytes = closeWriter(writer);
    BinaryDeserializer reader(bytes);
    EXPECT_EQ(reader.readInt32("kept"), 1);
    EXPECT_FALSE(reader.hasValue("text"));
}

TEST(BinaryForm, NestingIsBoundedForReadersAndWriters) {
    // Ten levels past the limit. The test shows that the limit is enforced, not the exact level at
    // which it throws.
    constexpr int DEPTH = static_cast<int>(BinaryFormat::MAX_OPEN_BLOCKS) + 10;
    BinarySerializer tooDeep;
    EXPECT_THROW(
        {
            for (int i = 0; i < DEPTH; ++i)
                tooDeep.begin("n");
        },
        BV::Exception);
    // Hand-made data nested deeper than the writer allows.
    std::vector<uint8_t> bytes = header(1, 0, 0);
    // Each round opens a block inside the previous one, because no end marker is written in
    // between.
    for (int i = 0; i < DEPTH; ++i) {
        append<uint16_t>(bytes, 14);
        appendName(bytes, "n");
        append<uint32_t>(bytes, 0);
    }
    // One marker more than there are blocks: the last one ends the root.
    for (int i = 0; i <= DEPTH; ++i)
        append<uint16_t>(bytes, 0);
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &offset, 4);
    // Building the reader lies outside the expected throw: data nested this deep can be loaded,
    // and the limit applies when the blocks are opened.
    BinaryDeserializer reader(bytes);
    EXPECT_THROW(
        {
            for (int i = 0; i < DEPTH; ++i)
                reader.begin("n");
        },
        BV::Exception);
}

// The foundation's camera record and timestamp go through the scene contexts as they are (their
// readFrom/writeTo templates only need the context interfaces).
TEST(BinaryForm, CameraInfoAndTimestampRoundTripThroughSceneContexts) {
    BV::CameraInfo camera;
    camera.setType(BV::CameraType::Back);
    camera.setSize({1280, 720});
    camera.setInputTransform(BV::RectTransform(5));
    camera.setFocalLengths(1000.0f, 1000.0f);
    camera.setPrincipalPoint(640.0f, 360.0f);
    // Derived values are filled in before writing, so the field of view compared below is a
    // computed one.
    camera.calculateMissingValues();
    BV::Timestamp stamp{12.25, true};

    BinarySerializer writer;
    // Both records are handed the interface, not the concrete writer, so this also shows that
    // their templates compile against it.
    ISerializationContext& out = writer;
    camera.writeTo(out);
    stamp.writeTo(out);
    auto bytes = closeWriter(writer);

    BinaryDeserializer reader(bytes);
    IDeserializationContext& in = reader;
    BV::CameraInfo readCamera;
    BV::Timestamp readStamp;
    // Reading follows the order of writing, and both records share the root block without their
    // keys colliding.
    readCamera.readFrom(in);
    readStamp.readFrom(in);
    EXPECT_EQ(readCamera.type(), BV::CameraType::Back);
    EXPECT_EQ(readCamera.size(), (BV::CameraSize{1280, 720}));
    EXPECT_EQ(readCamera.inputTransform(), BV::RectTransform(5));
    EXPECT_FLOAT_EQ(readCamera.fx(), 1000.0f);
    EXPECT_FLOAT_EQ(readCamera.cy(), 360.0f);
    // Compared with the original's own result, since the expected angle is computed and not set in
    // this test.
    EXPECT_FLOAT_EQ(readCamera.verticalFieldOfView(), camera.verticalFieldOfView());
    EXPECT_EQ(readCamera.pose(), camera.pose());
    EXPECT_EQ(readStamp.seconds, 12.25);
    EXPECT_TRUE(readStamp.valid);

    // Absent records leave the values as they were.
    BinarySerializer emptyWriter;
    auto emptyBytes = closeWriter(emptyWriter);
    BinaryDeserializer emptyReader(emptyBytes);
    IDeserializationContext& emptyIn = emptyReader;
    // readStamp still holds 12.25 from the first file. Reading from an empty one must neither
    // throw nor reset it.
    readStamp.readFrom(emptyIn);
    EXPECT_EQ(readStamp.seconds, 12.25);
}
