#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Src/BrevantTracking/IO/Base64Stream.h"
#include "Src/BrevantTracking/IO/BufferedStream.h"
#include "Src/BrevantTracking/IO/Directory.h"
#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Path.h"
#include "Src/BrevantTracking/IO/StreamWriter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV;
using namespace BV::IO;
using QuorTesting::TempFolder;

std::string bytesOf(MemoryStream const& stream) {
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

TEST(MemoryStreams, SeekAndOverwrite) {
    MemoryStream stream("abcd");
    struct Case {
        std::int64_t offset;
        int origin;
        bool ok;
        std::int64_t position;
    } cases[] = {{0, 2, true, 4},   {1, 2, false, 4}, {0, 3, false, 4},
                 {-1, 0, false, 4}, {2, 0, true, 2},  {-1, 1, true, 1}};
    for (Case const& c : cases) {
        EXPECT_EQ(stream.seek(c.offset, static_cast<SeekOrigin>(c.origin)), c.ok) << c.offset << " " << c.origin;
        EXPECT_EQ(stream.position(), c.position);
    }
    stream.seek(2, SeekOrigin::Begin);
    EXPECT_EQ(stream.writeBuffer("12345", 1, 5), 5u);
    EXPECT_EQ(bytesOf(stream), "ab12345");
    EXPECT_EQ(stream.position(), 7);
    stream.rewind();
    char items[8];
    EXPECT_EQ(stream.readBuffer(items, 3, 3), 2u);  // 7 bytes: two whole items
}

TEST(BufferedStreams, WritesPassEveryByteOnceAndReadsKeepPartialItems) {
    MemoryStream inner;
    BufferedStream buffered(inner, 4);
    buffered.writeBuffer("abc", 1, 3);
    buffered.writeBuffer("0123456789", 1, 10);
    buffered.flush();
    EXPECT_EQ(bytesOf(inner), "abc0123456789");

    MemoryStream source("0123456789");
    BufferedStream reader(source, 4);
    char items[12] = {};
    EXPECT_EQ(reader.readBuffer(items, 4, 3), 2u);
    EXPECT_EQ(std::string(items, 8), "01234567");
    char rest[2];
    EXPECT_EQ(reader.readBuffer(rest, 1, 2), 2u);
    EXPECT_EQ(std::string(rest, 2), "89");
    EXPECT_EQ(reader.readBuffer(rest, 1, 1), 0u);
    // Empty blocks may come without a buffer.
    EXPECT_EQ(reader.readBuffer(nullptr, 1, 0), 0u);
    EXPECT_EQ(buffered.writeBuffer(nullptr, 1, 0), 0u);

    // Without a buffer every block passes straight through, either way.
    MemoryStream direct;
    BufferedStream unbuffered(direct, 0);
    EXPECT_EQ(unbuffered.writeBuffer("x", 1, 1), 1u);
    EXPECT_EQ(bytesOf(direct), "x") << "held back until a flush";
    direct.rewind();
    BufferedStream unbufferedReader(direct, 0);
    char one = 0;
    EXPECT_EQ(unbufferedReader.readBuffer(&one, 1, 1), 1u);
    EXPECT_EQ(one, 'x');
    EXPECT_EQ(unbufferedReader.readBuffer(&one, 1, 1), 0u);

    // Through a handle of the base class the inner stream's own operations still run.
    BinaryStream asBase = source;
    BufferedStream overBase(asBase, 8);
    EXPECT_TRUE(overBase.canRead());
    overBase.close();
    EXPECT_FALSE(overBase.canRead());
}

TEST(Varints, SignedValuesAreSignExtendedAndShortListsFail) {
    MemoryStream stream;
    writeIntVectorVarint(stream, {1, -1, 300}, {});
    std::string bytes = bytesOf(stream);
    // count 3, 1, ten bytes for -1, two for 300; then the empty second list
    ASSERT_EQ(bytes.size(), 1u + 1u + 10u + 2u + 1u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 0xAC);
    stream.rewind();
    std::vector<int> first, second;
    EXPECT_TRUE(readIntVectorVarint(stream, first));
    EXPECT_EQ(first, (std::vector<int>{1, -1, 300}));
    EXPECT_TRUE(readIntVectorVarint(stream, second));
    EXPECT_TRUE(second.empty());
    MemoryStream cut(std::string_view("\x05\x01\x02", 3).data(), 3);
    EXPECT_FALSE(readIntVectorVarint(cut, first));
    EXPECT_EQ(first, (std::vector<int>{1, 2}));  // the elements read so far stay
    // A value padded past ten bytes still reads, its bits beyond 64 dropped.
    MemoryStream padded(std::string_view("\x81\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00\x07", 13).data(), 13);
    std::uint64_t value = 0;
    EXPECT_TRUE(readVarint(padded, value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(readVarint(padded, value));
    EXPECT_EQ(value, 7u);
    MemoryStream unended(std::string_view("\x81\x80", 2).data(), 2);
    EXPECT_FALSE(readVarint(unended, value));
}

TEST(HalfPrecision, EncodesByTheTable) {
    struct Case {
        float value;
        std::uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},  {0.1f, 0x2E66},  {65520.0f, 0x7BFF}, {70000.0f, 0x7BFF}, {std::ldexp(1.0f, -15), 0x0001},
        {1e-6f, 0x0002}, {-0.0f, 0x8000}, {INFINITY, 0x7C00}};
    for (Case const& c : cases)
        EXPECT_EQ(encode(Float16{}, c.value), c.half) << c.value;
    EXPECT_EQ(decode(Float16{}, 0x7C00), INFINITY);
    EXPECT_NEAR(decode(Float16{}, 0x0001), 1.1e-41f, 1e-42f);
    MemoryStream stream;
    serialize(stream, Float16{}, 1.0f);
    EXPECT_EQ(bytesOf(stream), std::string("\x00\x3C", 2));
    stream.rewind();
    float value = 5;
    EXPECT_TRUE(deserialize(stream, Float16{}, value));
    EXPECT_EQ(value, 1.0f);
    EXPECT_FALSE(deserialize(stream, Float16{}, value));
    EXPECT_EQ(value, 1.0f);
}

TEST(FileStreams, BackupWhileOpenAndThePreviousFileSurvivesAFailedWrite) {
    TempFolder folder;
    std::string path = folder.write("model.bin", "old");
    {
        FileStream stream(String(path), FileStream::MODE_WRITE, true);
        ASSERT_TRUE(stream.canWrite());
        EXPECT_EQ(TempFolder::read(path + ".backup"), "old");
        stream.writeBuffer("new", 1, 3);
        EXPECT_EQ(TempFolder::read(path), "old");  // written beside the path until closed
        EXPECT_TRUE(stream.commit());
    }
    EXPECT_EQ(TempFolder::read(path), "new");
    struct stat status {};
    EXPECT_NE(::stat((path + ".backup").c_str(), &status), 0);
    {
        FileStream stream(String(path), FileStream::MODE_WRITE, true);
        stream.writeBuffer("partial", 1, 7);
        stream.abandon();
    }
    EXPECT_EQ(TempFolder::read(path), "new");

    FileStream nested(String(folder.file("a/b/c.bin")), FileStream::MODE_WRITE, false);
    EXPECT_TRUE(nested.canWrite());
    FileStream missing(String(folder.file("none.bin")), FileStream::MODE_READ, false);
    EXPECT_FALSE(missing.canRead());
    EXPECT_EQ(missing.readBuffer(&status, 1, 1), 0u);
    FileStream out(String("*stdout*"), FileStream::MODE_WRITE, false);
    out.close();
    EXPECT_TRUE(FileStream(String("*stdout*"), FileStream::MODE_WRITE, false).canWrite());
}

TEST(Paths, TextOperations) {
    struct Case {
        char const* operation;
        char const* a;
        char const* b;
        char const* result;
    } cases[] = {
        {"join", "a", "b", "a/b"},
        {"join", "a/", "b", "a/b"},
        {"join", "a", "/b", "a/b"},
        {"join", "C:\\dir", "f.txt", "C:\\dir\\f.txt"},
        {"join", "", "b", "b"},
        {"join", "a", "", "a"},
        {"join", "a", "\\b", "a/\\b"},
        {"ext", "archive.tar.gz", "", ".gz"},
        {"ext", ".hidden", "", ".hidden"},
        {"ext", "file", "", ""},
        {"ext", "dir.d/file", "", ".d/file"},
        {"stem", "a/b/c.txt", "", "c"},
        {"stem", "archive.tar.gz", "", "archive.tar"},
        {"stem", ".hidden", "", ""},
        {"stem", "a/b.c/d", "", "b"},
        {"name", "a/b\\c", "", "c"},
        {"name", "a/", "", ""},
        {"suffix", "a/b.png", "_x", "a/b_x.png"},
        {"suffix", "file", "_x", "file_x"},
        {"parent", "a/b/c", "", "a/b"},
        {"parent", "a/b/", "", "a"},
        {"parent", "a//b", "", "a/"},
        {"parent", "/a", "", ""},
        {"parent", "a", "", ""},
        {"parent", "/", "", ""},
        {"normal", "a/b/../c", "", "a/c"},
        {"normal", "x/y/z/../../w", "", "x/w"},
        {"normal", "a//b", "", "a/b"},
        {"normal", "a\\b/c", "", "a/b/c"},
        {"normal", "../a", "", "../a"},
        {"normal", "a/../..", "", ".."},
        {"normal", "./a/..", "", "."},
        {"normal", "a/./../b", "", "a/./../b"},
        {"normal", "/a/./b/", "", "/a/./b/"},
        {"normal", "a/..", "", ""},
        {"normal", "/", "", "/"},
    };
    for (Case const& c : cases) {
        String a(c.a), b(c.b), result;
        std::string op = c.operation;
        if (op == "join")
            result = Path::join(a, b);
        else if (op == "ext")
            result = Path::getExtension(a);
        else if (op == "stem")
            result = Path::getFileNameWithoutExtension(a);
        else if (op == "name")
            result = Path::getFileName(a);
        else if (op == "suffix")
            result = Path::addSuffix(a, b);
        else if (op == "parent")
            result = Path::getParentPath(a);
        else
            result = Path::normalizePath(a);
        EXPECT_EQ(result.view(), c.result) << op << " " << c.a << " " << c.b;
    }
}

TEST(Directories, CreateAndEnumerate) {
    TempFolder folder;
    String root(folder.file("out/a/b"));
    EXPECT_TRUE(Directory::createDirectory(root));
    EXPECT_TRUE(Directory::exists(root));
    EXPECT_TRUE(Directory::createDirectory(root));
    EXPECT_TRUE(Directory::createDirectory(String("")));
    folder.write("d/x", "1");
    folder.write("d/s/y", "2");
    List<String> entries = Directory::enumerate(String(folder.file("d")), true);
    std::vector<std::string> names;
    for (int i = 0; i < entries.size(); ++i)
        names.emplace_back(entries.at(i).view());
    ASSERT_EQ(names.size(), 3u);
    auto s = std::find(names.begin(), names.end(), "s");
    ASSERT_NE(s, names.end());
    EXPECT_EQ(*(s + 1), "s/y");
    EXPECT_FALSE(Directory::exists(String(folder.file("d/x"))));
    EXPECT_EQ(Directory::enumerate(String(folder.file("none")), false).size(), 0);
}

TEST(Base64, StreamAndWholeBufferForms) {
    struct Case {
        std::string bytes;
        char const* text;
    } cases[] = {{"ab", "YWI="}, {"a", "YQ=="}, {"\xFB\xEF\xBE", "____"}, {"\xFF\xFF\xFF", "::::"}, {"", ""}};
    for (Case const& c : cases) {
        MemoryStream text;
        {
            Base64Stream stream(text);
            stream.writeBuffer(c.bytes.data(), 1, c.bytes.size());
        }  // letting the last handle go writes the final group
        EXPECT_EQ(bytesOf(text), c.text);
        char encoded[16] = {};
        EXPECT_EQ(Base64Stream::encode(reinterpret_cast<unsigned char const*>(c.bytes.data()), encoded,
                                       static_cast<int>(c.bytes.size())),
                  static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(encoded, c.text);
    }
    MemoryStream flushed;
    Base64Stream writer(flushed);
    writer.writeBuffer("a", 1, 1);
    writer.flush();
    writer.writeBuffer("b", 1, 1);
    writer.close();
    EXPECT_EQ(bytesOf(flushed), "YQ==Yg==");
    // Items of no bytes give no character: every one is taken.
    MemoryStream nothing;
    EXPECT_EQ(Base64Stream(nothing).writeBuffer("abc", 0, 3), 3u);
    EXPECT_EQ(nothing.size(), 0u);

    struct Read {
        char const* text;
        std::string bytes;
    } reads[] = {
        {"YWI=", "ab"},     {"YWI", "ab"},       {"YQ==Yg==", "ab"}, {"YW!=YWI=", ""},
        {"YWI=Y=I=", "ab"}, {"YWJj*WJj", "abc"}, {"YWJjY", "abc"}};  // a last character alone holds no whole byte
    for (Read const& r : reads) {
        MemoryStream text(r.text);
        Base64Stream reader(text);
        char out[16];
        std::size_t n = reader.readBuffer(out, 1, sizeof(out));
        EXPECT_EQ(std::string(out, n), r.bytes) << r.text;
    }
    unsigned char decoded[8];
    EXPECT_EQ(Base64Stream::decode("YWI=", decoded, 4), 2);
    EXPECT_EQ(Base64Stream::decode("YW*=", decoded, 4), -1);
    EXPECT_EQ(Base64Stream::decode("Y=I=", decoded, 4), -1);
    // Text written across a flush carries padding in the middle; each group decodes on its own.
    ASSERT_EQ(Base64Stream::decode("YQ==YQ", decoded, 6), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), 2), "aa");
}

TEST(StreamWriters, NumbersAndTexts) {
    MemoryStream out;
    StreamWriter writer(out);
    writer.write(-5LL);
    writer.write(' ');
    writer.write(18446744073709551615ULL);
    for (double v : {0.1, 123456789.0, 1e-7, 2.0}) {
        writer.write(' ');
        writer.write(v);
    }
    writer.write(' ');
    writer.write(String(std::string_view("a\0b", 3)));
    writer.writeLine();
    EXPECT_EQ(bytesOf(out), "-5 18446744073709551615 0.1 1.23457e+08 1e-07 2 a\n");
    StreamWriter nowhere;
    nowhere.write("ignored");
    nowhere.writeLine();
}

}  // namespace
