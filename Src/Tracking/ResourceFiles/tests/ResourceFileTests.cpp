#include <gtest/gtest.h>

#include <iterator>
#include <string>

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
    EXPECT_EQ(ResourceFileFactory("").CreateFile("a.json")->Identifier(), "/a.json");
}

TEST(ResourceFile, ReadsThroughTheEngineFileLayer) {
    QuorTesting::TempFolder folder;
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
    EXPECT_EQ(messageOf([&] { missing->ReadString(); }), "Error in FileUtils. File '" + path + "' not found.");
}

}  // namespace
