/*
 * Exercises ResourceFile and its factory against real entries in temporary folders: how names
 * become paths, how bytes come back through the read calls, and which error a missing or refused
 * path raises. Expected messages are compared whole, so rewording an exception breaks these tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <utility>
#include <vector>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Exceptions.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "testing/base/TempFolder.h"

namespace {

using BV::ResourceFileFactory;

TEST(ResourceFileFactory, JoinsNamesUnderTheRootWithoutOpening) {
    ResourceFileFactory factory("R");
    EXPECT_EQ(factory.CreateFile("a.json")->Identifier(), "R/a.json");
    EXPECT_EQ(factory.SubFactory("sub")->CreateFile("b")->Identifier(), "R/sub/b");
    EXPECT_EQ(factory.SubFactory("sub")->GetBasePath(), "R/sub");
    // An empty root still gets the separator, so the result is an absolute path.
    EXPECT_EQ(ResourceFileFactory("").CreateFile("a.json")->Identifier(), "/a.json");
}

TEST(ResourceFile, ReadsThroughTheEngineFileLayer) {
    QuorTesting::TempFolder folder;
    // The explicit length 11 (5 + 1 + 4 + 1) keeps the embedded NUL and the tail; without it the
    // string would end after "vocab" and a reader that stops at NUL would pass.
    const std::string bytes("vocab\0tail\n", 11);
    folder.write("sub/vocab.bin", bytes);
    ResourceFileFactory factory(folder.path());

    auto file = factory.SubFactory("sub")->CreateFile("vocab.bin");
    EXPECT_TRUE(file->Exists());
    const std::vector<char> read = file->ReadBytes();
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    EXPECT_EQ(file->ReadString(), bytes);
    auto stream = file->OpenStream();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*stream), {}), bytes);
}

TEST(ResourceFile, MissingFileIsReportedWithItsPlace) {
    QuorTesting::TempFolder folder;
    auto missing = ResourceFileFactory(folder.path()).CreateFile("x");
    EXPECT_FALSE(missing->Exists());
    const std::string path = folder.path() + "/x";
    // Turns the outcome into text, so a read that throws nothing fails the comparison instead of
    // passing unnoticed.
    auto messageOf = [](auto&& read) {
        try {
            read();
        } catch (const BV::FileNotFoundException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(messageOf([&] { missing->ReadBytes(); }), "Error in ResourceFile. File '" + path + "' not found.");
    EXPECT_EQ(messageOf([&] { missing->OpenStream(); }), "Error in ResourceFile. File '" + path + "' not found.");
    // ReadString leaves the opening to FileUtils, which puts its own name in the message.
    EXPECT_EQ(messageOf([&] { missing->ReadString(); }), "Error in FileUtils. File '" + path + "' not found.");
}

// What a models folder can hold under a network's name: refused without being
// opened (a FIFO would block the open), naming its kind.
TEST(ResourceFile, FifosAndDevicesAreRefusedUnopened) {
    QuorTesting::TempFolder folder;
    const std::string fifo = folder.file("net.dnn"), zero = folder.file("zero.dnn");
    // Nothing writes to this FIFO, so a read that opened it would hang here rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // stat follows the link, so the kind expected below is that of /dev/zero, not of a symlink.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{zero, "a character device"}}) {
        SCOPED_TRACE(path);
        BV::ResourceFile file(path);
        EXPECT_FALSE(file.Exists());
        for (const auto& read :
             std::vector<std::function<void()>>{[&] { file.ReadBytes(); }, [&] { file.ReadString(); }}) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const BV::Exception& e) {
                EXPECT_EQ(std::string(e.what()), "ResourceFile: " + path + " is " + kind + ", not a regular file");
            }
        }
    }
}

}  // namespace
