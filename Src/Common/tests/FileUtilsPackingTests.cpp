#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "lns/LZDecompressor.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"

using QuorTesting::TempFolder;

namespace {

using BV::FileUtils;

// Loads the whole archive into memory, hands the buffer over to the reader and decompresses it
// before asking for the entries, which are returned by value and so outlive the local reader.
std::vector<LNS::Entry> entriesOf(const std::string& archive) {
    LNS::LZDecompressor reader;
    auto bytes = FileUtils::readFileToVector(archive);
    reader.initWithMemory(std::move(bytes));
    reader.decompressAll();
    return reader.getEntries();
}

TEST(FileUtilsPacking, FolderEntriesKeepSubFoldersAndFollowEachOther) {
    TempFolder folder;
    folder.write("lens/a.bin", "aaa");
    folder.write("lens/s/b.bin", "bbbbb");
    std::string archive = folder.file("out/lens.lns");
    // The "out" folder does not exist yet, so packing has to create it.
    ASSERT_TRUE(FileUtils::compressPathToLns(folder.file("lens"), archive));

    auto entries = entriesOf(archive);
    ASSERT_EQ(entries.size(), 2u);
    // Walk order decides which comes first; the data follow each other in that order.
    const auto& first = entries[0];
    const auto& second = entries[1];
    EXPECT_EQ(first.offset, 0u);
    // Offsets count bytes of content with no gap: if the 3-byte file comes first, the second entry
    // starts at 3, otherwise at 5.
    EXPECT_EQ(second.offset, first.size);
    std::vector<std::pair<std::string, std::uint32_t>> named{{first.name, first.size}, {second.name, second.size}};
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::pair<std::string, std::uint32_t>>{{"/a.bin", 3}, {"/s/b.bin", 5}}));

    // The packed archive reads back through "lns://" paths.
    std::string root = BV::ZFileSystem::adoptPath(archive);
    auto accessor = FileUtils::getPathAccessor(root);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(FileUtils::readFileToString(root + "/s/b.bin"), "bbbbb");
    EXPECT_TRUE(FileUtils::isDirectory(root + "/s"));
    EXPECT_TRUE(FileUtils::isFile(root + "/a.bin"));
    // Source and target are of different kinds here, an archive entry copied to a plain file in a
    // folder still to be made.
    EXPECT_TRUE(FileUtils::copyFile(root + "/a.bin", folder.file("copied/a.bin")));
    EXPECT_EQ(TempFolder::read(folder.file("copied/a.bin")), "aaa");
}

TEST(FileUtilsPacking, SingleFileAndMissingPath) {
    TempFolder folder;
    std::string file = folder.write("x/y.bin", "yy");
    std::string archive = folder.file("y.lns");
    ASSERT_TRUE(FileUtils::compressPathToLns(file, archive, 3));
    auto entries = entriesOf(archive);
    ASSERT_EQ(entries.size(), 1u);
    // A single file is stored under its bare name, without the leading slash that entries of a
    // folder carry.
    EXPECT_EQ(entries[0].name, "y.bin");
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_FALSE(FileUtils::compressPathToLns(folder.file("missing"), folder.file("m.lns")));
    // A missing source must not leave an empty archive behind.
    EXPECT_FALSE(FileUtils::checkPathExists(folder.file("m.lns")));
}

}  // namespace
