/*
 * Exercises file access from opening to hashing: open modes, bundled and encrypted resources, size
 * caching, range and line reads, path rules and the input file classes. Calls named try report
 * most failures as false, while their counterparts throw. The open delegate and the core resource
 * path are shared by the whole process, so one test resets the delegate and another skips itself
 * if the path is already taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/IO/InputFile.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Encryption/Cryptor.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using QuorTesting::TempFolder;

namespace {

using BV::IO::File;
using BV::IO::FileAccess;
using BV::IO::FileInfo;
using BV::IO::FileOptions;

// Encrypts in place, with one buffer as source and target. It is sized by alignSize because the
// output can be longer than the text, and the length returned by encryptData decides how much of
// it is kept.
std::string encrypted(const std::string& plain) {
    std::vector<unsigned char> buffer(BV::Cryptor::alignSize(plain.size(), BV::Cryptor::encrypt));
    std::memcpy(buffer.data(), plain.data(), plain.size());
    unsigned long n = BV::Cryptor::encryptData(buffer.data(), buffer.data(), plain.size());
    return std::string(reinterpret_cast<char*>(buffer.data()), n);
}

TEST(File, OpenMissingAndUnknownAccess) {
    TempFolder folder;
    std::string missing = folder.file("missing.txt");
    EXPECT_FALSE(File::tryOpenRead(missing));
    try {
        File::openRead(missing);
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file: " + missing);
    }
    std::string present = folder.write("p.txt", "x");
    // The file exists, so the refusal is due to the access value alone.
    EXPECT_FALSE(File::tryOpen(present, static_cast<FileAccess>(3)));
    EXPECT_THROW(File(nullptr, "n"), BV::Exception);
}

TEST(File, ModesFollowAccessAndTextOption) {
    std::vector<std::string> modes;
    // The delegate notes the mode and then really opens the file, so the calls under test still
    // succeed. It refers to the local `modes` and must therefore not stay installed after this
    // test.
    BV::Utils::setOpenResourceDelegate([&modes](const char* path, const char* mode) {
        modes.emplace_back(mode);
        return std::fopen(path, mode);
    });
    TempFolder folder;
    std::string path = folder.write("t.txt", "line\n");
    EXPECT_TRUE(File::tryOpen(path, FileAccess::Read, FileOptions::Text));
    EXPECT_TRUE(File::tryOpen(path, FileAccess::Read));
    EXPECT_TRUE(File::tryOpenRead(path, FileOptions::Text));  // openRead is always binary
    EXPECT_EQ(modes, (std::vector<std::string>{"r", "rb", "rb"}));
    // Replaces the delegate that refers to `modes` before that vector goes away.
    BV::Utils::setOpenResourceDelegate([](const char* p, const char* m) { return std::fopen(p, m); });

    auto written = File::tryOpen(folder.file("w.bin"), FileAccess::Write);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->tryWrite(reinterpret_cast<const std::uint8_t*>("ab"), 2));
}

TEST(File, CoreResourcesAndEncryptedResources) {
    TempFolder folder;
    BV::Utils::setCoreResourcePath(folder.path());
    if (BV::Utils::getCoreResourcesPath() != folder.path() + "/")
        GTEST_SKIP() << "core resources folder was set by another test in this process";
    folder.write("x.glsl", "void main() {}");
    folder.write("secret.bin", encrypted("plain text"));
    EXPECT_EQ(File::openRead("x.glsl", FileOptions::FromBundle).readAllText(), "void main() {}");
    // The bare name is resolved, so getPath gives the full path under the resource folder.
    EXPECT_EQ(File::openRead("x.glsl", FileOptions::FromBundle).getPath(), folder.path() + "/x.glsl");
    EXPECT_EQ(File::openRead("secret.bin", FileOptions::FromBundle | FileOptions::Encrypted).readAllText(),
              "plain text");
    // A name that climbs out of the core resources folder is not opened.
    // Climbing out and back in is still inside.
    std::string self = folder.path().substr(folder.path().rfind('/') + 1);
    // For a folder /tmp/abc this asks for "../abc/x.glsl", which resolves to a file inside it. The
    // rule is thus about where the path ends up, not about whether it contains "..".
    EXPECT_TRUE(File::tryOpenRead("../" + self + "/x.glsl", FileOptions::FromBundle));
    EXPECT_FALSE(File::tryOpenRead("../../etc/passwd", FileOptions::FromBundle));
}

TEST(File, SizeIsMeasuredOnceAndMovesResetIt) {
    TempFolder folder;
    File file = File::openWrite(folder.file("grow.bin"));
    file.write(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    // The first call fixes the size at 3. The next write brings the content to six bytes, yet the
    // size stays at the measured 3.
    EXPECT_EQ(file.getSize(), 3u);
    file.write(reinterpret_cast<const std::uint8_t*>("def"), 3);
    EXPECT_EQ(file.getSize(), 3u);

    folder.write("other.bin", "0123456789");
    // Move assignment brings the size state of the new file along, so 10 is reported and not the
    // old 3.
    file = File::openRead(folder.file("other.bin"));
    EXPECT_EQ(file.getSize(), 10u);
    File moved(std::move(file));
    // The moved-from file must give up its handle, or both objects would close it.
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(moved.getSize(), 10u);
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    // Closing drops the handle but keeps the path.
    EXPECT_EQ(moved.getPath(), folder.file("other.bin"));
}

TEST(File, WriteToFullDiskThrows) {
    File full = File::openWrite("/dev/full");
    // 65,536 bytes are more than a usual stdio buffer holds, so the data reach the device, where
    // Linux reports a full disk, and do not just wait in memory.
    std::vector<std::uint8_t> big(1 << 16, 1);
    EXPECT_FALSE(full.tryWrite(big.data(), big.size()));
    EXPECT_THROW(full.write(big.data(), big.size()), BV::Exception);
}

TEST(File, ReadingWholeFilesRangesAndLines) {
    TempFolder folder;
    std::string longLine(5000, 'l');
    folder.write("lines.txt", longLine + "\nshort\n");
    File file = File::openRead(folder.file("lines.txt"));
    // One call returns at most 4,095 characters. The line of 5,000 therefore comes in two parts,
    // the second with the remaining 905 and the newline.
    EXPECT_EQ(file.readLine(), longLine.substr(0, 4095));
    EXPECT_EQ(file.readLine(), longLine.substr(4095) + "\n");
    EXPECT_EQ(file.readLine(), "short\n");
    // Lines keep their newline, so an empty string can only mean the end of the file.
    EXPECT_EQ(file.readLine(), "");

    // The position is at the end by now, yet the whole file is returned: 5,000 + 1 + 5 + 1 = 5,007
    // bytes.
    auto bytes = file.readAllBytes();
    EXPECT_EQ(bytes.size(), 5007u);
    file.seek(5000, false);
    char buffer[16] = {};
    // From 5,000 only 7 of the 5,007 bytes are left, so the count is short of the 16 asked for.
    EXPECT_EQ(file.readBytes(buffer, sizeof(buffer)), 7u);
    EXPECT_EQ(std::string(buffer, 7), "\nshort\n");
    EXPECT_EQ(file.readBytes(buffer, sizeof(buffer)), 0u);
    file.seek(2, false);
    // True moves on from the current position and false counts from the start: 2 and then 3 more
    // lead to byte 5, still within the long line.
    file.seek(3, true);
    EXPECT_EQ(file.readBytes(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'l');
}

// A range read stops at the size measured once, even when the file has
// grown since.
TEST(File, RangeReadsStopAtTheMeasuredSize) {
    TempFolder folder;
    std::string path = folder.write("growing.bin", "abcd");
    File file = File::openRead(path);
    // This call also fixes the limit for the reads below, so it has to come before the file grows.
    ASSERT_EQ(file.getSize(), 4u);
    FILE* append = std::fopen(path.c_str(), "ab");
    ASSERT_NE(append, nullptr);
    std::fputs("efgh", append);
    std::fclose(append);
    file.seek(2, false);
    char buffer[16] = {};
    // Eight bytes are on disk by now, but the measured 4 less the position 2 leaves two.
    EXPECT_EQ(file.readBytes(buffer, sizeof(buffer)), 2u);
    EXPECT_EQ(std::string(buffer, 2), "cd");
}

TEST(File, ExtensionsAndTrimmedNames) {
    // The dot must come after the last slash or backslash and have text behind it. A dot that
    // opens the whole string does not count, which is why ".bashrc" and "/.bashrc" differ.
    struct Case {
        const char* name;
        const char* extension;
    } cases[] = {{"a.b/c", ""},   {"c.tar.gz", "gz"},     {"dir.x\\file", ""}, {"a.", ""},
                 {".bashrc", ""}, {"/.bashrc", "bashrc"}, {"x/y.png", "png"},  {"noext", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(File::getFileExtension(c.name), c.extension) << c.name;

    {
        BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
        // The slash before "~/" is dropped first and logged in two entries; the "./" is taken out
        // as well, but the logged text still shows it.
        EXPECT_EQ(File::trimFilename("/~/a/./b"), "~/a/b");
        std::vector<std::string> lines;
        // The entry's type is put in front of its text, so one comparison covers severity, wording
        // and order.
        for (const auto& entry : log.entries())
            lines.push_back(std::to_string(entry.type) + entry.text);
        EXPECT_EQ(lines, (std::vector<std::string>{"1[normalizedPath] Caught invalid relative path: /~/a/./b\n",
                                                   "2[normalizedPath] Fixed the invalid relative path: ~/a/./b\n"}));
        log.clear();
        // With nothing after the "~/" the path is left as it is and no entry is logged.
        EXPECT_EQ(File::trimFilename("/~/"), "/~/");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(File, ContentHash) {
    TempFolder folder;
    folder.write("abc", "abc");
    folder.write("empty", "");
    folder.write("sub/abc-copy", "abc");
    // The hash follows the content alone: the same three bytes give the same value under another
    // name and through a differently built FileInfo.
    EXPECT_EQ(File::calculateFileHash(FileInfo::constructFromPath(folder.path() + "/abc", 2)), 0x28F20FEB58ull);
    EXPECT_EQ(File::calculateFileHash(FileInfo("abc", folder.path() + "/")), 0x28F20FEB58ull);
    EXPECT_EQ(File::calculateFileHash(FileInfo("empty", folder.path() + "/")), 0x28CD94BFDEull);
    // "~/" turns into "/", so this root goes without a closing slash, while the plain names above
    // need one in the root.
    EXPECT_EQ(File::calculateFileHash(FileInfo("~/sub/abc-copy", folder.path())), 0x28F20FEB58ull);
    EXPECT_THROW(File::calculateFileHash(FileInfo("missing", folder.path() + "/")), BV::Exception);
    // Nine bytes: one whole group and a one-byte tail.
    EXPECT_NE(File::calculateHash({1, 2, 3, 4, 5, 6, 7, 8, 9}), File::calculateHash({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(FileInfo, OnlyALeadingWorkDirectoryMacroIsExpanded) {
    // Only "~/" at the very start is replaced, by "/". A lone "~" stays, as does a "~/" further
    // in.
    const std::pair<std::string, std::string> cases[] = {{"~/tex/a.png", "/tex/a.png"}, {"~/", "/"},      {"~", "~"},
                                                         {"tex/~/a", "tex/~/a"},        {"/~/a", "/~/a"}, {"", ""}};
    for (const auto& [name, expanded] : cases)
        EXPECT_EQ(FileInfo::expandWorkDirectoryMacro(name), expanded) << name;
}

TEST(FileInfo, FullPathAndConfinement) {
    // The two parts are simply joined once the "~/" has become "/".
    EXPECT_EQ(FileInfo("~/scene.scn", "lns://lens.lns@@").getFullPath(), "lns://lens.lns@@/scene.scn");
    EXPECT_EQ(FileInfo("a/b.png", "/lens/").getFullPath(), "/lens/a/b.png");
    // A path that climbs above its root throws instead of yielding a name.
    EXPECT_THROW(FileInfo("~/../../etc/passwd", "lns://lens.lns@@").getFullPath(), BV::Exception);
    EXPECT_THROW(FileInfo("../x", "/lens/").getFullPath(), BV::Exception);

    TempFolder folder;
    folder.write("lens/a.txt", "a");
    // The file really exists, so the refusals below cannot come from a missing file.
    folder.write("outside.txt", "o");
    EXPECT_TRUE(File::tryOpenRead(FileInfo("~/a.txt", folder.file("lens"))));
    EXPECT_FALSE(File::tryOpenRead(FileInfo("~/../outside.txt", folder.file("lens"))));
    EXPECT_THROW(File::openRead(FileInfo("~/../outside.txt", folder.file("lens"))), BV::Exception);
    // A file info that does not open names its full path.
    try {
        File::openRead(FileInfo("~/missing.txt", folder.file("lens")));
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file: " + folder.file("lens") + "/missing.txt");
    }
}

TEST(File, CacheHookIsAbsent) {
    EXPECT_FALSE(File::isCacheAvailable());
    TempFolder folder;
    // With no cache available this throws, unlike the try calls above that answer false.
    EXPECT_THROW(File::tryOpenCache(folder.file("x"), FileAccess::Write), BV::Exception);
}

TEST(InputFiles, SpanReadsAndSeeksClamp) {
    const char data[] = "abcdef";
    // The length 6 leaves out the literal's closing zero byte.
    BV::IO::SpanInputFile span(data, 6, "span");
    EXPECT_EQ(span.getSize(), 6u);
    span.seekForward(4);
    // 4 + 100 stops at the end, 6, so the next read finds nothing.
    span.seekForward(100);
    char buffer[8];
    EXPECT_EQ(span.read(buffer, 8), 0u);
    span.seekFromStart(100);
    EXPECT_EQ(span.read(buffer, 8), 0u);
    span.seekFromStart(4);
    // Two bytes remain from position 4, and a read may return fewer than asked.
    EXPECT_EQ(span.read(buffer, 8), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    span.rewind();
    EXPECT_EQ(span.read(buffer, 3), 3u);
    std::vector<std::uint8_t> all{9};
    // Replaces what the vector held, here the 9, and starts from the beginning although three
    // bytes were already read. The position is left at the end.
    span.readAll(all);
    EXPECT_EQ(std::string(all.begin(), all.end()), "abcdef");
    EXPECT_EQ(span.read(buffer, 1), 0u);
}

TEST(InputFiles, StandardFileFromFileAndWithoutHandle) {
    TempFolder folder;
    folder.write("s.bin", "12345");
    BV::IO::StandardInputFile input(File::openRead(folder.file("s.bin")));
    EXPECT_EQ(input.getName(), folder.file("s.bin"));
    EXPECT_EQ(input.getSize(), 5u);
    input.seekFromStart(1);
    // 1 + 1 leads to index 2, the character '3'.
    input.seekForward(1);
    char c;
    EXPECT_EQ(input.read(&c, 1), 1u);
    EXPECT_EQ(c, '3');
    std::vector<std::uint8_t> all;
    input.readAll(all);
    EXPECT_EQ(std::string(all.begin(), all.end()), "12345");

    // Without a handle the object acts as an empty file: size and reads give 0, readAll empties
    // the vector it is given, and moving the position must do nothing harmful.
    BV::IO::StandardInputFile none(nullptr, "none");
    EXPECT_EQ(none.getSize(), 0u);
    EXPECT_EQ(none.read(&c, 1), 0u);
    std::vector<std::uint8_t> untouched{1, 2};
    none.readAll(untouched);
    EXPECT_TRUE(untouched.empty());
    none.rewind();
    none.seekForward(3);
}

}  // namespace
