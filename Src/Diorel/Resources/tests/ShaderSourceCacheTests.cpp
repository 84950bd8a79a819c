#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfoHash.h"
#include "Src/Diorel/Infrastructure/ShaderSourceCache.h"
#include "testing/base/TempFolder.h"

using BV::Diorel::Infrastructure::ShaderSourceCache;
using BV::IO::FileInfo;

namespace {
// Lens folders on disk whose files can be changed or removed after a first read, so that a
// second answer shows whether the file was read again.
struct Lenses {
    QuorTesting::TempFolder folder;
    std::string root(const std::string& lens) const { return folder.path() + "/" + lens + "/"; }
    FileInfo shader(const std::string& lens, const std::string& name, const std::string& text) {
        folder.write(lens + "/" + name, text);
        return FileInfo(name, root(lens), 0);
    }
    void remove(const FileInfo& info) { std::filesystem::remove(info.getFullPath()); }
};
}  // namespace

TEST(ShaderSourceCache, FilesAreReadOncePerFileOrDeclaredHash) {
    Lenses lenses;
    ShaderSourceCache cache;

    const FileInfo plain = lenses.shader("a", "plain.glsl", "plain");
    const auto first = cache.get(plain, 0);
    lenses.remove(plain);
    EXPECT_EQ(cache.get(plain, 0), first) << "the file cache answers without reading";

    // Cached by file but not yet by hash: the file answers and the hash joins.
    EXPECT_EQ(cache.get(plain, 77), first);
    EXPECT_EQ(cache.hashedSize(), 1u);

    // A hashed file of the same lens under another name is answered by the hash alone.
    const FileInfo hashed = lenses.shader("a", "hashed.glsl", "hashed");
    const auto byHash = cache.get(hashed, 42);
    EXPECT_EQ(*byHash, "hashed");
    const FileInfo copy = lenses.shader("a", "copy.glsl", "other text");
    EXPECT_EQ(cache.get(copy, 42), byHash);
    EXPECT_EQ(cache.size(), 2u) << "a hash hit does not add the file";

    // Another lens declaring the same hash gets its own file.
    const FileInfo foreign = lenses.shader("b", "hashed.glsl", "foreign");
    EXPECT_EQ(*cache.get(foreign, 42), "foreign");

    // Location kinds tell files apart.
    const FileInfo otherKind("plain.glsl", lenses.root("a"), 1);
    EXPECT_NE(BV::IO::FileInfoHash{}(otherKind), BV::IO::FileInfoHash{}(plain));
    lenses.shader("a", "plain.glsl", "rewritten");
    EXPECT_EQ(*cache.get(otherKind, 0), "rewritten");

    cache.clear();
    EXPECT_EQ(*cache.get(plain, 0), "rewritten") << "cleared entries are read again";
}

TEST(ShaderSourceCache, MissingFilesFailEachTimeAndStoreNothing) {
    Lenses lenses;
    ShaderSourceCache cache;
    const FileInfo missing("missing.glsl", lenses.root("a"), 0);
    const std::string expected =
        "std::shared_ptr<const std::string> BV::Diorel::Infrastructure::ShaderSourceCache::loadSource(const "
        "BV::IO::FileInfo &): Failed to open file \"" +
        missing.getFullPath() + "\"";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cache.get(missing, 5);
            FAIL() << "a missing file loaded";
        } catch (const BV::Exception& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.hashedSize(), 0u);

    lenses.shader("a", "missing.glsl", "now here");
    EXPECT_EQ(*cache.get(missing, 5), "now here") << "a failed file is tried again";
}

TEST(ShaderSourceCache, TheLeastRecentlyUsedFileIsReadAgainPastTheCapacity) {
    Lenses lenses;
    ShaderSourceCache cache;
    std::vector<FileInfo> files;
    for (uint32_t i = 0; i <= ShaderSourceCache::CAPACITY + 1; ++i)
        files.push_back(lenses.shader("a", std::to_string(i) + ".glsl", "v1"));
    for (uint32_t i = 0; i < ShaderSourceCache::CAPACITY; ++i)
        cache.get(files[i], 0);
    cache.get(files[0], 0);  // kept by its use
    cache.get(files[ShaderSourceCache::CAPACITY], 0);
    EXPECT_EQ(cache.size(), ShaderSourceCache::CAPACITY);

    lenses.shader("a", "0.glsl", "v2");
    lenses.shader("a", "1.glsl", "v2");
    EXPECT_EQ(*cache.get(files[0], 0), "v1");
    EXPECT_EQ(*cache.get(files[1], 0), "v2") << "the least recently used file left first";
}
