#include <gtest/gtest.h>

#include <thread>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "lns/File.h"
#include "lns/LZCompressor.h"
#include "lns/LZDecompressor.h"
#include "lns/ZFileSystem.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "lns/tests/support/Checks.h"
#include "lns/tests/support/Files.h"
#include "testing/base/TempFolder.h"

using BV::ZFileSystem;
using LNSTest::errorOf;
using QuorTesting::TempFolder;

namespace {

// An archive file with entry names without a leading '/', as the format allows.
class ArchiveOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("lens.lns");
        LNS::File out(path, "wb");
        out.writeAll(LNSTest::ArchiveBuilder::mergedArchive(1, {{"textures/a.png", "A"},
                                                                {"dir/x.png", "X"},
                                                                {"dir/sub/y.txt", "Y"},
                                                                {"dir2/z.txt", "Z"},
                                                                {"scene.scn", "S"}})
                         .build());
        root = ZFileSystem::adoptPath(path);
    }

    std::string read(const std::string& zPath) {
        FILE* file = fs->getFile(zPath);
        if (!file)
            return "<none>";
        std::string text = LNSTest::readStream(file);
        std::fclose(file);
        return text;
    }

    TempFolder dir;
    std::string path;
    std::string root;
    ZFileSystem* fs = ZFileSystem::getFileSystem();
};

}  // namespace

TEST(ZPath, StringOperations) {
    EXPECT_FALSE(ZFileSystem::isZPath("lns:/"));
    EXPECT_FALSE(ZFileSystem::isZPath("LNS://a@@b"));
    EXPECT_TRUE(ZFileSystem::isZPath("lns://"));
    EXPECT_EQ(ZFileSystem::adoptPath("/data/lens.lns"), "lns:///data/lens.lns@@");
    EXPECT_EQ(ZFileSystem::getZPathPrefix().size(), 6u);

    struct Case {
        std::string path, archive, entry;
    };
    for (const Case& c : {Case{"lns:///data/lens.lns@@textures/a.png", "/data/lens.lns", "textures/a.png"},
                          Case{"lns://a@@b@@c", "a", "b@@c"}, Case{"lns://a@@", "a", ""}}) {
        auto [archive, entry] = ZFileSystem::splitPath(c.path);
        EXPECT_EQ(archive, c.archive);
        EXPECT_EQ(entry, c.entry);
    }
    EXPECT_THROW(ZFileSystem::splitPath("lns://no-separator"), std::length_error);
    EXPECT_THROW(ZFileSystem::splitPath("ln@@s://x"), std::length_error);
}

TEST_F(ArchiveOnDisk, OpenReadAndShareAccessor) {
    EXPECT_EQ(errorOf([&] { fs->getFile(root + "scene.scn"); }),
              "Could'not find decompressor for " + path + ". Please create resource accessor");
    auto accessor = fs->openArchive(root);
    EXPECT_EQ(fs->openArchive(root + "anything"), accessor);
    EXPECT_EQ(read(root + "scene.scn"), "S");
    EXPECT_EQ(read(root + "missing"), "<none>");
    EXPECT_TRUE(fs->isFile(root + "dir/x.png"));
    EXPECT_FALSE(fs->isFile(root + "dir"));

    FILE* open = fs->getFile(root + "textures/a.png");
    std::weak_ptr<BV::ResourceAccessor> weak = accessor;
    accessor.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(LNSTest::readStream(open), "A");  // the stream keeps the data alive
    std::fclose(open);
    EXPECT_THROW(fs->getFile(root + "scene.scn"), BV::Exception);

    auto again = fs->openArchive(root);
    EXPECT_EQ(read(root + "scene.scn"), "S");
}

// Entry parts are names, not paths: getFile matches them byte for byte.
TEST_F(ArchiveOnDisk, EntryNamesMatchByteForByte) {
    auto accessor = fs->openArchive(root);
    EXPECT_EQ(read(root + "dir/../scene.scn"), "<none>");
    EXPECT_EQ(read(root + "dir//x.png"), "<none>");
    EXPECT_EQ(read(root + "/scene.scn"), "<none>");
    EXPECT_EQ(read(root + "../lens.lns"), "<none>");
    EXPECT_FALSE(fs->isDirectory(root + "../"));
}

// A directory is any proper prefix of an entry name; no separator has to follow.
TEST_F(ArchiveOnDisk, DirectoriesArePrefixesOfEntryNames) {
    auto accessor = fs->openArchive(root);
    struct Case {
        const char* entryPart;
        bool directory;
    };
    for (const Case& c :
         {Case{"", true}, Case{"dir", true}, Case{"dir/", true}, Case{"textures", true}, Case{"tex", true},
          Case{"di", true}, Case{"dir/x.png", false}, Case{"scene.scn", false}, Case{"dir3", false}, Case{"x", false}})
        EXPECT_EQ(fs->isDirectory(root + c.entryPart), c.directory) << c.entryPart;
    // The path is normalised first, as the archive was opened under it.
    const std::string unnormal = "lns://" + dir.path() + "/./lens.lns@@dir//sub";
    EXPECT_TRUE(fs->isDirectory(unnormal));
    EXPECT_TRUE(fs->copyDir(unnormal, dir.file("unnormal")));
    EXPECT_EQ(LNSTest::readText(dir.file("unnormal/y.txt")), "Y");
}

TEST_F(ArchiveOnDisk, CopyDirJoinsTheDestinationAndTheRestAsText) {
    auto accessor = fs->openArchive(root);
    std::string out = dir.file("out");
    ASSERT_TRUE(fs->copyDir(root + "dir", out));
    EXPECT_EQ(LNSTest::readText(out + "/x.png"), "X");
    EXPECT_EQ(LNSTest::readText(out + "/sub/y.txt"), "Y");
    // "dir" is a prefix of "dir2/z.txt" too, whose rest is "2/z.txt".
    EXPECT_EQ(LNSTest::readText(out + "2/z.txt"), "Z");
    EXPECT_FALSE(fs->copyDir(root + "dir", out));  // destination exists
    EXPECT_FALSE(fs->copyDir(root + "scene.scn", dir.file("other")));

    ASSERT_TRUE(fs->copyDir(root + "dir/", dir.file("slash") + "/"));
    EXPECT_EQ(LNSTest::readText(dir.file("slash/x.png")), "X");
    ASSERT_TRUE(fs->copyDir(root + "dir/", dir.file("joined")));
    EXPECT_EQ(LNSTest::readText(dir.file("joinedx.png")), "X");
    ASSERT_TRUE(fs->copyDir(root + "tex", dir.file("t")));
    EXPECT_EQ(LNSTest::readText(dir.file("ttures/a.png")), "A");

    EXPECT_TRUE(fs->copyFile(root + "dir/sub/y.txt", dir.file("copies/y.txt")));
    EXPECT_EQ(LNSTest::readText(dir.file("copies/y.txt")), "Y");
    EXPECT_FALSE(fs->copyFile(root + "nothing", dir.file("copies/n.txt")));
}

TEST(ZFileSystem, CopyDirRefusesEscapingEntries) {
    TempFolder dir;
    std::string path = dir.file("evil.lns");
    {
        LNS::File out(path, "wb");
        out.writeAll(LNSTest::ArchiveBuilder::mergedArchive(0, {{"d/ok", "1"}, {"d/../../../escaped", "2"}}).build());
    }
    auto* fs = ZFileSystem::getFileSystem();
    std::string root = ZFileSystem::adoptPath(path);
    auto accessor = fs->openArchive(root);
    EXPECT_FALSE(fs->copyDir(root + "d", dir.file("a/b/out")));
    EXPECT_EQ(LNSTest::readText(dir.file("escaped")), "<missing>");
}

TEST(ZFileSystem, ServesZipsAndWriterArchives) {
    TempFolder dir;
    auto* fs = ZFileSystem::getFileSystem();
    {
        LNS::File out(dir.file("lens.zip"), "wb");
        out.writeAll(LNSTest::makeZip({{"scene.scn", "zipped"}}));
    }
    auto zip = fs->openArchive(ZFileSystem::adoptPath(dir.file("lens.zip")));
    FILE* file = fs->getFile(ZFileSystem::adoptPath(dir.file("lens.zip")) + "/scene.scn");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(LNSTest::readStream(file), "zipped");
    std::fclose(file);

    LNSTest::writeText(dir.file("lens/a.png"), "image");
    LNSTest::writeText(dir.file("lens/s.js"), "script");
    LNSCompressorConfig config;
    config.version = 2;
    LNS::LZCompressor(config).compress(dir.file("lens"), dir.file("v2.lns"));
    std::string root = ZFileSystem::adoptPath(dir.file("v2.lns"));
    auto accessor = fs->openArchive(root);
    EXPECT_TRUE(fs->isFile(root + "/a.png"));
    EXPECT_TRUE(fs->isDirectory(root + "/"));
}

// The reader's own exception comes out of the file system as it is, and a failed
// open stores nothing.
TEST(ZFileSystem, DamagedArchivesFailWithTheReadersOwnError) {
    TempFolder dir;
    auto* fs = ZFileSystem::getFileSystem();
    LNSTest::ArchiveBuilder entryPastData = LNSTest::ArchiveBuilder::mergedArchive(0, {{"/a", "hello"}});
    entryPastData.entries[0].size = 999;
    const LNSTest::Bytes notAnArchive(64, 'x');
    struct Case {
        const char* name;
        const LNSTest::Bytes* bytes;  // null: no file at all
    };
    const LNSTest::Bytes pastData = entryPastData.build();
    const Case cases[] = {{"missing.lns", nullptr}, {"bad.lns", &notAnArchive}, {"past.lns", &pastData}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes)
            LNS::File(dir.file(c.name), "wb").writeAll(*c.bytes);
        const std::string root = ZFileSystem::adoptPath(dir.file(c.name));
        std::string readerError = errorOf([&] {
            LNS::LZDecompressor reader;
            reader.initWithFile(dir.file(c.name), &BV::Utils::openResourceFile, 0x0201);
            reader.decompressAll();
        });
        ASSERT_NE(readerError, "<no error>");
        try {
            fs->openArchive(root);
            ADD_FAILURE() << "opened";
        } catch (const BV::Exception& error) {
            ADD_FAILURE() << "wrapped: " << error.what();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), readerError);
        }
        EXPECT_EQ(errorOf([&] { fs->getFile(root + "/a"); }),
                  "Could'not find decompressor for " + dir.file(c.name) + ". Please create resource accessor");
    }
    EXPECT_EQ(errorOf([&] { fs->openArchive(ZFileSystem::adoptPath(dir.file("past.lns"))); }), "Parse archive error");

    // An entry read from the file when it is opened fails the same way.
    LNSTest::ArchiveBuilder separated = LNSTest::ArchiveBuilder::mixedV2Archive();
    separated.entries[1].size = 0xFFFFFFF0u;
    LNS::File(dir.file("separated.lns"), "wb").writeAll(separated.build());
    const std::string root = ZFileSystem::adoptPath(dir.file("separated.lns"));
    auto accessor = fs->openArchive(root);
    EXPECT_EQ(errorOf([&] { fs->getFile(root + "/big.bin"); }), "Parse archive error");
    EXPECT_TRUE(fs->isFile(root + "/a.png"));
}

// The engine's resource opener normalises paths; the archive stays the root.
TEST_F(ArchiveOnDisk, ResourceOpenerStaysInsideTheArchive) {
    auto accessor = BV::FileUtils::getPathAccessor(root + "scene.scn");
    ASSERT_NE(accessor, nullptr);
    auto open = [](const std::string& path) {
        FILE* file = BV::Utils::openResourceFile(path.c_str(), "rb");
        if (!file)
            return std::string("<none>");
        std::string text = LNSTest::readStream(file);
        std::fclose(file);
        return text;
    };
    EXPECT_EQ(open(root + "dir/./sub/../x.png"), "X");
    EXPECT_EQ(open(" " + root + "scene.scn\n"), "S");
    // Climbing out of the entry part never reaches another archive or the disk.
    EXPECT_EQ(open(root + "../lens.lns@@scene.scn"), "<none>");
    EXPECT_EQ(open(root + "dir/../../" + path), "<none>");
    EXPECT_TRUE(BV::FileUtils::isDirectory(root + "dir"));
    EXPECT_TRUE(BV::FileUtils::isDirectory(root + "di"));
    EXPECT_FALSE(BV::FileUtils::isDirectory(root + "dir/x.png"));
    auto bytes = BV::FileUtils::readFileToVector(root + "dir/sub/y.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Y");
}

TEST_F(ArchiveOnDisk, ConcurrentOpensShareOneAccessor) {
    std::vector<std::shared_ptr<BV::ResourceAccessor>> accessors(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < accessors.size(); ++i)
        threads.emplace_back([&, i] {
            accessors[i] = fs->openArchive(root);
            EXPECT_EQ(read(root + "dir/sub/y.txt"), "Y");
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& accessor : accessors)
        EXPECT_EQ(accessor, accessors[0]);
}
