/*
 * Holds the path, resource-opening, allocation, GPU-vendor and thread helpers of Utils to exact
 * expected results, mostly through tables of inputs. Some tests change state that outlives them:
 * the cache path slot, the resource delegate, the GL string reader and environment variables. The
 * cache slot keeps its first value, so the two tests that set it skip when a different one is
 * already there. The delegate, the reader and the variables are replaced or unset at the end of
 * the test that changed them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using QuorTesting::TempFolder;

namespace {

using BV::Utils;

TEST(UtilsNormalizedPath, Table) {
    // A ".." cancels the component before it, and a surplus one stays: in "a/b/c/../../../.."
    // three cancel c, b and a, and the fourth is left as "..". Roots cannot be cancelled, so
    // "a:/b/../../c" gives "a:/../c". "C:dir" has no slash after the colon and counts as an
    // ordinary component, which ".." removes.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" a/b \n", "a/b"},
        {"a\\b\\\\c", "a/b/c"},
        {"a//b", "a/b"},
        {"/a/./b", "/a/b"},
        {"a/.", "a/"},
        {"a/../b", "b"},
        {"a/..", ""},
        {"a/b/..", "a/"},
        {"a/b/../", "a/"},
        {"a/b/../../c", "c"},
        {"a/../../b", "../b"},
        {"a/b/c/../../../..", ".."},
        {"", ""},
        {" \t\r\n", ""},
        // kept as written
        {"../a", "../a"},
        {"../../a", "../../a"},
        {"./a", "./a"},
        {"./../a", "./../a"},
        {".", "."},
        {"..", ".."},
        {"/..", "/.."},
        {"/../a", "/../a"},
        {"a/.hidden", "a/.hidden"},
        {"a/..b", "a/..b"},
        {"a/...", "a/..."},
        {"/a/b/", "/a/b/"},
        {"..//../a", "../../a"},
        // roots
        {"lns://x/../y", "lns://y"},
        {"lns:///x", "lns://x"},
        {"lns://../b", "lns://../b"},
        {"C:\\dir\\..\\x", "C:/x"},
        {"a:/b/../../c", "a:/../c"},
        {"C:dir/../x", "x"},
        // archive paths: archive file and entry are normalised apart, ".." never crosses "@@"
        {"lns://a.lns@@/x/../../y", "lns://a.lns@@/../y"},
        {"lns:///d/a.lns@@/../b.lns@@/x", "lns:///d/a.lns@@/../b.lns@@/x"},
        {"lns:///d/./a.lns@@x/./y/../z", "lns:///d/a.lns@@x/z"},
        {" lns:///a.lns@@ ", "lns:///a.lns@@"},
        {"dir/sub/x@@y/../z", "dir/sub/z"},  // "@@" outside an archive path is ordinary text
    };
    // The input is printed in quotes so that leading or trailing blanks show in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(Utils::normalizedPath(c.in), c.out) << '"' << c.in << '"';
}

TEST(UtilsNormalizedPath, ComponentLimit) {
    std::string fits;
    // The text ends in a slash, and the empty piece after it does not count, so this is exactly
    // 1024 components. Appending "b" below makes the 1025th.
    for (int i = 0; i < 1024; ++i)
        fits += "a/";
    EXPECT_NO_THROW(Utils::normalizedPath(fits));
    try {
        Utils::normalizedPath(fits + "b");
        FAIL() << "1025 components must throw";
    } catch (const BV::Exception& e) {
        // The whole message is compared, so changing its wording in Utils fails here.
        EXPECT_STREQ(e.what(), "Utils::normlizedPath: Too many directories in path");
    }
    // Resolved ".." components free their slots again.
    std::string climbing;
    // These are 6000 components in total but hardly any are held at once, so the limit must apply
    // to what is kept and not to what is read.
    for (int i = 0; i < 3000; ++i)
        climbing += "a/../";
    EXPECT_EQ(Utils::normalizedPath(climbing + "b"), "b");
}

TEST(UtilsJoinInsideRoot, StaysInsideOrRefuses) {
    // What counts is where the joined path ends up. "a/../../secret" cancels a, then climbs out of
    // /lens/. "/lens" with "2/x" would give "/lens2/x", a sibling folder that merely shares the
    // prefix, so comparing leading characters is not enough. An empty root sets no bounds.
    struct Case {
        const char* root;
        const char* name;
        bool inside;
    } cases[] = {
        {"/lens/", "scene.scn", true},
        {"/lens/", "a/../b", true},
        {"/lens/", "../secret", false},
        {"/lens/", "a/../../secret", false},
        {"/lens/", "a\\..\\..\\secret", false},
        {"/lens", "/x/y", true},
        {"/lens", "2/x", false},
        {"lns://l.lns@@", "/scene.scn", true},
        {"lns://l.lns@@", "/../../etc/passwd", false},
        {"/lens/", "x:/../../../etc", false},
        // a drive-like component is refused wherever it stands, even where the join stays inside
        {"/lens/", "sub/c:/scene.scn", false},
        {"lns://l.lns@@", "/d:", false},
        {"/lens/", "", true},
        {"", "../anything", true},
    };
    for (const auto& c : cases) {
        auto joined = Utils::joinInsideRoot(c.root, c.name);
        EXPECT_EQ(joined.has_value(), c.inside) << c.root << " + " << c.name;
        if (joined) {
            // The result is the plain concatenation, not a normalised path: "/lens/" with "a/../b"
            // comes back as "/lens/a/../b".
            EXPECT_EQ(*joined, std::string(c.root) + c.name);
        }
    }
}

TEST(UtilsPaths, SetOnceThenAssertOnChange) {
    // Slots are set once per process: ctest runs every case alone, a shared run may not.
    BV::Testing::LogCapture log(BV::Testing::LogCapture::KEEP_MASK);
    // The getter returns the path with a closing slash, while the message checked below shows it
    // as it was passed in.
    Utils::setCachePath("/c");
    if (Utils::getCachePath() != "/c/")
        GTEST_SKIP() << "cache folder was set by another test in this process";
    // Drops whatever the first call logged, so that the next check sees just the repeated call,
    // which must be silent.
    log.clear();
    Utils::setCachePath("/c");
    EXPECT_TRUE(log.lines().empty());
    Utils::setCachePath("/d");
    // An assertion, because the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Assertion failed - Trying to set path to a different one to that set previously, orig: /c, new /d");
    // The refused change leaves the first path in force.
    EXPECT_EQ(Utils::getCachePath(), "/c/");
}

TEST(UtilsPaths, ShaderCacheFolderIsMadeUnderTheCacheFolder) {
    TempFolder folder;
    Utils::setCachePath(folder.path());
    if (Utils::getCachePath() != folder.path() + "/")
        GTEST_SKIP() << "cache folder was set by another test in this process";
    // The cache folder already ends in a slash and "/shader_cache/" is added to it, hence the
    // double slash. File systems read it as one, so the folder check below can use a single slash.
    EXPECT_EQ(Utils::getShaderCachePath(), folder.path() + "//shader_cache/");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/shader_cache"));
}

TEST(UtilsPaths, DefaultsEndWithSlashAndCacheFolderExists) {
    TempFolder home;
    // Points the cache base at a temporary folder, so that no folder is made in the user's real
    // cache.
    setenv("XDG_CACHE_HOME", home.path().c_str(), 1);
    std::string cache = Utils::initCachePath();
    EXPECT_EQ(cache, home.path() + "/com.velmo.Lenses");
    EXPECT_TRUE(std::filesystem::is_directory(cache));
    EXPECT_EQ(Utils::initUserDataCachePath(), cache);
    EXPECT_EQ(Utils::initCoreResourcesPath(), "CoreResources.bundle");
    EXPECT_EQ(Utils::getCoreResourcesPath().back(), '/');
    EXPECT_EQ(Utils::getLocalShadersPath(), "shaders");
    setenv("XDG_DOCUMENTS_DIR", "/somewhere/Docs", 1);
    EXPECT_EQ(Utils::initDocumentsPath(), "/somewhere/Docs");
    // An unusable cache base is reported, not ignored.
    setenv("XDG_CACHE_HOME", "/proc/no-such-place", 1);
    // The variable is read afresh on each call: the same function succeeded above with another
    // value. Folders cannot be created under /proc, even by root.
    EXPECT_THROW(Utils::initCachePath(), BV::Exception);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
}

TEST(UtilsPaths, ModelsFolderComesFromTheVariableElseTheUsersDataFolder) {
    const struct {
        const char* models;
        const char* data;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/m", "/d", "/h", "/m"},                                          // the variable wins
        {"", "/d", "/h", "/d/QuorCamera/models"},                          // empty counts as unset
        {nullptr, "/d", "/h", "/d/QuorCamera/models"},                     // the data folder
        {nullptr, "relative", "/h", "/h/.local/share/QuorCamera/models"},  // a relative one is ignored
        {nullptr, nullptr, "/h", "/h/.local/share/QuorCamera/models"},
    };
    // Copied into a string because later setenv calls may invalidate the pointer that getenv
    // returned. An unset HOME is put back as an empty one.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        // A null value removes the variable while "" sets it to empty text, which keeps the two
        // cases of the table apart.
        const auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
        put("QUOR_MODELS_DIR", c.models);
        put("XDG_DATA_HOME", c.data);
        put("HOME", c.home);
        EXPECT_EQ(Utils::initModelsPath(), c.expected) << (c.models ? c.models : "(unset)");
    }
    unsetenv("QUOR_MODELS_DIR");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.c_str(), 1);
}

TEST(UtilsOpenResource, DelegateGetsNormalisedPathAndArchivePathsGoToTheArchives) {
    TempFolder folder;
    std::string file = folder.write("a/b.txt", "x");
    // There is no folder "a/c", so opening this path as written would fail. It opens because it is
    // reduced to "a/b.txt" first.
    FILE* direct = Utils::openResourceFile((folder.path() + "/a/./c/../b.txt").c_str(), "rb");
    ASSERT_NE(direct, nullptr);
    std::fclose(direct);
    EXPECT_EQ(Utils::openResourceFile(folder.file("missing").c_str(), "rb"), nullptr);

    std::vector<std::string> seen;
    // The delegate holds a reference to the local list, so it must be replaced before this test
    // returns; the last line does that.
    Utils::setOpenResourceDelegate([&seen](const char* path, const char* mode) -> FILE* {
        seen.push_back(std::string(path) + "|" + mode);
        return nullptr;
    });
    EXPECT_EQ(Utils::openResourceFile(" x//y/../z ", "r"), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "x/z|r");
    // No archive is open: the archive file system refuses, the delegate is not asked.
    EXPECT_THROW(Utils::openResourceFile("lns://none.lns@@/a", "rb"), BV::Exception);
    EXPECT_EQ(seen.size(), 1u);
    Utils::setOpenResourceDelegate([](const char* path, const char* mode) { return std::fopen(path, mode); });
}

TEST(UtilsSplitPath, Cases) {
    // The slash goes to the second part, so the two parts joined give the input again.
    EXPECT_EQ(Utils::splitPath("/a/b.txt"), (std::pair<std::string, std::string>{"/a", "/b.txt"}));
    EXPECT_EQ(Utils::splitPath("/x"), (std::pair<std::string, std::string>{"", "/x"}));
    try {
        Utils::splitPath("file");
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "BVUtils::splitPath failed, no / in file");
    }
}

TEST(UtilsProcess, AlignedAllocation) {
    EXPECT_THROW(Utils::alignedAlloc(64, 0), BV::Exception);
    // Alignments must be powers of two, which 24 is not. 1 and 2 must work although posix_memalign
    // itself refuses anything below the size of a pointer.
    EXPECT_THROW(Utils::alignedAlloc(64, 24), BV::Exception);
    for (std::size_t alignment : {1u, 2u, 16u, 64u, 4096u}) {
        void* memory = Utils::alignedAlloc(100, alignment);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignment, 0u);
        Utils::alignedFree(memory);
    }
}

TEST(UtilsProcess, GpuVendorFromVendorText) {
    EXPECT_EQ(Utils::gpuVendorFromStrings("ARM", "Mali", "3.2"), Utils::GpuVendor::Arm);
    EXPECT_EQ(Utils::gpuVendorFromStrings("arm Ltd", nullptr, nullptr), Utils::GpuVendor::Arm);
    EXPECT_EQ(Utils::gpuVendorFromStrings("Apple", nullptr, nullptr), Utils::GpuVendor::Other);
    EXPECT_EQ(Utils::gpuVendorFromStrings("", nullptr, nullptr), Utils::GpuVendor::Other);
    EXPECT_EQ(Utils::gpuVendorFromStrings(nullptr, nullptr, nullptr), Utils::GpuVendor::Other);
    // Answers for one name and gives null for others, so getGpuVendor has to cope with missing
    // texts.
    Utils::registerGlStringReader([](unsigned name) -> const char* { return name == 0x1F00 ? "ArM" : nullptr; });
    EXPECT_EQ(Utils::getGpuVendor(), Utils::GpuVendor::Arm);
    Utils::registerGlStringReader(nullptr);
    // Falls back to Other once the reader is gone, so the earlier Arm answer must not be cached.
    EXPECT_EQ(Utils::getGpuVendor(), Utils::GpuVendor::Other);
}

TEST(UtilsProcess, ThreadNamesKeepTheirFullLength) {
    // Runs on a thread of its own so that the test runner's thread keeps its name.
    std::thread([] {
        const std::string name = "com.brvn.VeryLongWorkerPoolName";
        Utils::setThisThreadName(name);
        EXPECT_EQ(Utils::getThisThreadName(), name);
        char kernel[64] = {};
        pthread_getname_np(pthread_self(), kernel, sizeof(kernel));
        // Linux holds 15 bytes of a thread name plus the terminator, here "com.brvn.VeryLo". The
        // full name must therefore be kept by Utils itself.
        EXPECT_EQ(std::string(kernel), name.substr(0, 15));
        // Renamed behind our back: the kernel's name wins.
        pthread_setname_np(pthread_self(), "other");
        EXPECT_EQ(Utils::getThisThreadName(), "other");
        // A multi-byte character is not cut in half.
        Utils::setThisThreadName("abcdefghijklmn\xC3\xA9xyz");
        pthread_getname_np(pthread_self(), kernel, sizeof(kernel));
        // The 14 letters are followed by a two-byte character in bytes 15 and 16. Cutting at 15
        // would leave half of it, so the name ends at 14.
        EXPECT_EQ(std::string(kernel), "abcdefghijklmn");
        EXPECT_NE(Utils::getThisThreadNativeId(), 0u);
    }).join();
    EXPECT_EQ(Utils::getThisThreadCpuCore(), 0xFFFFFFFFu);
    // This spelling belongs to libstdc++; another standard library may add an inline namespace.
    EXPECT_EQ(Utils::demangle(typeid(std::vector<int>).name()), "std::vector<int, std::allocator<int> >");
    EXPECT_EQ(Utils::demangle("not mangled"), "not mangled");
    auto a = Utils::getWallTimeNano();
    // Two readings may fall on the same tick, so equality is allowed.
    EXPECT_LE(a, Utils::getWallTimeNano());
}

}  // namespace
