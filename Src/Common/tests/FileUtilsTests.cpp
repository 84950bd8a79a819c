/*
 * Checks file and folder helpers against a real file system: creating, writing, reading, walking,
 * copying and removing. Much of it concerns failure, such as full devices, size limits, missing
 * permissions, link cycles and paths too long to use. Tests that change a process limit or a
 * folder's permissions undo that themselves, since later tests and the clean-up of the temporary
 * folder depend on it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"

using QuorTesting::TempFolder;

namespace {

using BV::FileUtils;
namespace fs = std::filesystem;

// Collects the reported paths and sorts them, since the order in which a directory lists its
// entries is not fixed.
std::vector<std::string> walk(const std::string& path) {
    std::vector<std::string> found;
    FileUtils::recursiveSearchWithHandler(path, [&found](const std::string& p) { found.push_back(p); });
    std::sort(found.begin(), found.end());
    return found;
}

TEST(FileUtils, CreateDirectoryChains) {
    TempFolder folder;
    std::string deep = folder.file("a/b/c");
    EXPECT_TRUE(FileUtils::createDirectoryWithFilesystemPath(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    // An existing folder counts as success, so callers need not test for it first.
    EXPECT_TRUE(FileUtils::createDirectoryWithFilesystemPath(deep));
    EXPECT_TRUE(FileUtils::createDirectoryWithFilesystemPath(folder.file("x/")));
    EXPECT_TRUE(fs::is_directory(folder.file("x")));
    // A relative path is refused, even though the system itself would accept one.
    EXPECT_FALSE(FileUtils::createDirectoryWithFilesystemPath("rel/dir"));
    folder.write("file", "f");
    // A plain file stands in the middle of the chain, so no folder can be made below it.
    EXPECT_FALSE(FileUtils::createDirectoryWithFilesystemPath(folder.file("file/sub")));
}

TEST(FileUtils, WriteToFileMakesFoldersTruncatesAndReportsShortWrites) {
    TempFolder folder;
    std::string path = folder.file("n/f.bin");
    EXPECT_TRUE(FileUtils::writeToFile(path, "long content", 12));
    // Shorter than the first content: without truncation the file would read "abng content".
    EXPECT_TRUE(FileUtils::writeToFile(path, "ab", 2));
    EXPECT_EQ(TempFolder::read(path), "ab");
    // A bare name with no folder in it is refused.
    EXPECT_FALSE(FileUtils::writeToFile("f.bin", "ab", 2));
    std::vector<char> big(1 << 16, 'x');
    EXPECT_FALSE(FileUtils::writeToFile("/dev/full", big.data(), big.size()));
    EXPECT_TRUE(fs::exists("/dev/full"));  // a device is never removed
}

// An atomically written file is its user's only whatever the umask, a replaced one too;
// the folders made for it are private, the folders that were there keep their modes.
TEST(FileUtils, AtomicWritesAndPrivateFoldersAreTheUsersOnlyUnderAnyUmask) {
    using QuorTesting::fileMode;
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        // Declared before the folder, so the mask stays in force until the folder has been cleaned
        // up.
        const QuorTesting::ScopedUmask umask(mask);
        TempFolder folder;
        // Sets a known mode whatever the mask, to show later that a folder which was already there
        // is not tightened.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        const std::string path = folder.file("made/on/the way/store.bin");
        ASSERT_TRUE(FileUtils::writeToFileAtomically(path, "values", 6));
        EXPECT_EQ(fileMode(path), 0600) << mask;
        for (const char* made : {"made", "made/on", "made/on/the way"})
            EXPECT_EQ(fileMode(folder.file(made)), 0700) << made << " " << mask;
        EXPECT_EQ(fileMode(folder.path()), 0755) << mask;

        folder.write("shared.bin", "old");
        // Starts out readable by others, so the 0600 below shows that a replaced file does not
        // keep its old mode.
        ASSERT_EQ(::chmod(folder.file("shared.bin").c_str(), 0644), 0);
        ASSERT_TRUE(FileUtils::writeToFileAtomically(folder.file("shared.bin"), "new", 3));
        EXPECT_EQ(fileMode(folder.file("shared.bin")), 0600) << mask;
        EXPECT_EQ(TempFolder::read(folder.file("shared.bin")), "new");

        ASSERT_TRUE(FileUtils::createPrivateDirectory(folder.file("private/folder")));
        EXPECT_EQ(fileMode(folder.file("private")), 0700) << mask;
        EXPECT_EQ(fileMode(folder.file("private/folder")), 0700) << mask;
        EXPECT_FALSE(FileUtils::createPrivateDirectory("relative/folder"));
    }
}

// A write that fails half way leaves no half-written file behind.
TEST(FileUtils, AShortWriteRemovesThePartialFile) {
    TempFolder folder;
    const std::string path = folder.file("partial.bin");
    // By default this signal ends the process when the size limit is passed.
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 64 KiB against a limit of 4 KiB: the write can begin but not finish, which is the state a
    // clean-up has to handle.
    std::vector<char> big(64 * 1024, 'x');
    const bool written = FileUtils::writeToFile(path, big.data(), big.size());
    // Lifted before the checks, so that other output of the test process is not held to 4 KiB.
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_FALSE(written);
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileUtils, ReadWholeFilesAndFirstBytes) {
    TempFolder folder;
    std::string path = folder.write("four.bin", "abcd");
    EXPECT_EQ(FileUtils::readFileToString(path), "abcd");
    auto bytes = FileUtils::readFileToVector(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcd");
    try {
        FileUtils::readFileToVector(folder.file("missing"));
        FAIL();
    } catch (const BV::FileNotFoundException& e) {
        EXPECT_EQ(std::string(e.what()), "Error in FileUtils. File '" + folder.file("missing") + "' not found.");
    }
    EXPECT_THROW(FileUtils::readFileToString(folder.file("missing")), BV::FileNotFoundException);

    // Longer than one read chunk: every chunk is kept, in order.
    std::string large(200000, '\0');
    // The pattern repeats after 23 characters, which shares no factor with a power of two, so
    // swapped or repeated chunks of such a size would change the text.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 23);
    auto largeBytes = FileUtils::readFileToVector(folder.write("large.bin", large));
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 200,000 characters.
    EXPECT_TRUE(std::string(largeBytes.begin(), largeBytes.end()) == large) << largeBytes.size();

    FILE* f = std::fopen(path.c_str(), "rb");
    // Asking for 10 of 4 bytes returns the 4 there are, and the position is 0 again afterwards, so
    // a caller can look at a header and then read on.
    auto first = FileUtils::readFirstBytesOfFile(f, 10);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(std::ftell(f), 0);
    std::fseek(f, 1, SEEK_SET);
    // Reading through an open handle begins at its current position, here 1, and does not rewind.
    auto rest = FileUtils::readFileToVector(f);
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "bcd");
    // Gives the size of the whole file although the position is at its end.
    EXPECT_EQ(FileUtils::getFileSize(f), 4u);
    std::fclose(f);
}

TEST(FileUtils, PathTestsAndNameParts) {
    TempFolder folder;
    std::string file = folder.write("f.txt", "x");
    EXPECT_TRUE(FileUtils::isFile(file));
    EXPECT_FALSE(FileUtils::isDirectory(file));
    EXPECT_TRUE(FileUtils::isDirectory(folder.path()));
    EXPECT_TRUE(FileUtils::checkPathExists(folder.path()));
    EXPECT_TRUE(FileUtils::checkFileExist(file));
    EXPECT_FALSE(FileUtils::checkPathExists(folder.file("none")));

    // Slash and backslash both separate. Without a separator the result is empty and not the whole
    // name, so callers cannot pass a bare file name and get it back.
    EXPECT_EQ(FileUtils::getFilenameFromPath("a\\b/c"), "c");
    EXPECT_EQ(FileUtils::getFilenameFromPath("a\\b"), "b");
    EXPECT_EQ(FileUtils::getFilenameFromPath("file.txt"), "");
    EXPECT_EQ(FileUtils::getFileDirectory("/x/y.txt"), "/x/");
    EXPECT_EQ(FileUtils::getFileDirectory("file.txt"), "");
    // A plain disk path has no accessor, so callers must expect null.
    EXPECT_EQ(FileUtils::getPathAccessor("/plain/path"), nullptr);
}

TEST(FileUtils, RemoveTreesButNeverFollowLinks) {
    TempFolder folder;
    folder.write("tree/a.txt", "a");
    folder.write("tree/sub/b.txt", "b");
    folder.write("keep/precious.txt", "p");
    fs::create_directory_symlink(folder.file("keep"), folder.file("tree/link"));
    // The link inside the tree is removed as an entry of its own; following it would delete the
    // contents of "keep".
    EXPECT_TRUE(FileUtils::remove(folder.file("tree")));
    EXPECT_FALSE(fs::exists(folder.file("tree")));
    EXPECT_EQ(TempFolder::read(folder.file("keep/precious.txt")), "p");
    EXPECT_FALSE(FileUtils::remove(folder.file("none")));
}

TEST(FileUtils, RemoveStopsAtTheFirstFailure) {
    // Root is not bound by the folder's permission bits, so the removal would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may remove anything";
    TempFolder folder;
    folder.write("tree/locked/x.txt", "x");
    // Without write permission on the folder, the file in it cannot be unlinked.
    chmod(folder.file("tree/locked").c_str(), 0500);
    EXPECT_FALSE(FileUtils::remove(folder.file("tree")));
    EXPECT_TRUE(fs::exists(folder.file("tree/locked/x.txt")));
    // Makes the folder writable again, or the temporary folder could not be cleared.
    chmod(folder.file("tree/locked").c_str(), 0700);
}

// A chain of folders whose full path grows past PATH_MAX: its deep entries
// cannot be removed by path, not even by root.
void makeDeepChain(const std::string& base, int levels) {
    const std::string name(200, 'd');
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0700);
        // Opening relative to the folder just made means the system sees only a 200-character
        // name, however deep the chain already is.
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        // If the open failed this is -1, which ends the loop and skips the close below.
        fd = next;
    }
    if (fd >= 0)
        close(fd);
}

// Removes `name` under the folder `parent` by descriptors, which know no path length.
void removeAt(int parent, const char* name) {
    // A plain file fails on O_DIRECTORY and a link on O_NOFOLLOW, so both are unlinked below as
    // entries and a link's target is not entered.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    if (DIR* dir = fdopendir(fd)) {
        while (dirent* entry = readdir(dir)) {
            // Following these two would re-enter the same folder or climb to its parent.
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                removeAt(dirfd(dir), entry->d_name);
        }
        // Also closes `fd`, which belongs to the stream since fdopendir.
        closedir(dir);
    }
    // Comes last, because only an empty folder can be removed.
    unlinkat(parent, name, AT_REMOVEDIR);
}

TEST(FileUtils, RemoveReportsAnEntryThatCannotGoAndKeepsTheFolder) {
    TempFolder folder;
    folder.write("tree/a.txt", "a");
    // 24 levels of 200 characters and a slash add 4,824 characters, more than the 4,096 Linux
    // allows in a path.
    makeDeepChain(folder.file("tree"), 24);  // about 4,800 characters deep
    EXPECT_FALSE(FileUtils::remove(folder.file("tree")));
    EXPECT_TRUE(fs::is_directory(folder.file("tree")));
    int base = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    // Clears the chain by descriptors, since its full path is too long to be used.
    removeAt(base, "tree");
    close(base);
}

TEST(FileUtils, WalkReportsFilesOnlyAndSurvivesLinkCycles) {
    TempFolder folder;
    EXPECT_TRUE(walk(folder.path()).empty());
    std::string a = folder.write("a.bin", "aaa");
    std::string b = folder.write("s/b.bin", "bbbbb");
    EXPECT_EQ(walk(folder.path()), (std::vector<std::string>{a, b}));
    // Starting at a file reports just that file.
    EXPECT_EQ(walk(a), (std::vector<std::string>{a}));
    // A link back to an ancestor would walk forever without the guard.
    fs::create_directory_symlink(folder.path(), folder.file("s/loop"));
    EXPECT_EQ(walk(folder.path()), (std::vector<std::string>{a, b}));
}

// A folder reached twice without a cycle, here through a link to a sibling, is
// walked and copied under both names.
TEST(FileUtils, LinkToASiblingFolderIsWalkedAndCopiedWhole) {
    TempFolder folder;
    const std::string real = folder.write("src/real/x.bin", "xx");
    fs::create_directory_symlink(folder.file("src/real"), folder.file("src/alias"));
    // "alias" sorts before "real", hence this order. A guard that skipped every folder seen before
    // would lose one of the two.
    EXPECT_EQ(walk(folder.file("src")), (std::vector<std::string>{folder.file("src/alias/x.bin"), real}));

    ASSERT_TRUE(FileUtils::copyDir(folder.file("src"), folder.file("dst")));
    for (const char* copied : {"dst/real/x.bin", "dst/alias/x.bin"})
        EXPECT_EQ(TempFolder::read(folder.file(copied)), "xx") << copied;
}

// The handler is copied for each entry: what one call keeps in its copy is not
// seen by the next.
TEST(FileUtils, EachEntryGetsItsOwnCopyOfTheHandler) {
    TempFolder folder;
    folder.write("a.bin", "a");
    folder.write("s/b.bin", "b");
    folder.write("s/t/c.bin", "c");
    std::vector<int> counts;
    // `calls` lives in the lambda and is copied with it, while `counts` is a reference and
    // collects from all copies. One handler shared by the three files would give 1, 2, 3.
    FileUtils::recursiveSearchWithHandler(
        folder.path(), [&counts, calls = 0](const std::string&) mutable { counts.push_back(++calls); });
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1}));
}

TEST(FileUtils, CopyFilesAndTrees) {
    TempFolder folder;
    std::string source = folder.file("src");
    folder.write("src/a.bin", "aaa");
    folder.write("src/s/b.bin", "bbbbb");
    EXPECT_TRUE(FileUtils::copyFile(folder.file("src/a.bin"), folder.file("out/deep/a.bin")));
    EXPECT_EQ(TempFolder::read(folder.file("out/deep/a.bin")), "aaa");
    EXPECT_FALSE(FileUtils::copyFile(folder.file("src/none"), folder.file("out/none")));
    // A source that cannot be opened leaves an existing destination as it was.
    EXPECT_FALSE(FileUtils::copyFile(folder.file("src/none"), folder.file("out/deep/a.bin")));
    EXPECT_EQ(TempFolder::read(folder.file("out/deep/a.bin")), "aaa");
    // The source holds three bytes, which a buffered stream may accept and fail on only when
    // flushed or closed; the copy must still report the error.
    EXPECT_FALSE(FileUtils::copyFile(folder.file("src/a.bin"), "/dev/full"));

    EXPECT_TRUE(FileUtils::copyDir(source, folder.file("copy")));
    EXPECT_EQ(TempFolder::read(folder.file("copy/s/b.bin")), "bbbbb");
    // An existing destination is refused and not merged into.
    EXPECT_FALSE(FileUtils::copyDir(source, folder.file("copy")));  // existing destination
    // The source has to be a folder; single files go through copyFile.
    EXPECT_FALSE(FileUtils::copyDir(folder.file("src/a.bin"), folder.file("copy2")));
    // A destination inside the source is copied once, not fed back into the walk.
    EXPECT_TRUE(FileUtils::copyDir(source, folder.file("src/inner")));
    EXPECT_EQ(TempFolder::read(folder.file("src/inner/a.bin")), "aaa");
    // Had the copy walked its own output, "inner" would appear again inside itself.
    EXPECT_FALSE(fs::exists(folder.file("src/inner/inner")));
}

TEST(FileUtils, RandomPathsAreFreshNames) {
    TempFolder folder;
    std::string prefix = folder.path() + "/";
    std::string name = FileUtils::generateRandomFilepath(prefix, "mp4");
    // Twelve random characters plus ".mp4". An ASSERT, because the substr calls below rely on this
    // length.
    ASSERT_EQ(name.size(), prefix.size() + 12 + 4);
    EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    for (char c : name.substr(prefix.size(), 12))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    std::string bare = FileUtils::generateRandomFilepath(prefix, "");
    // An empty extension leaves out the dot as well.
    EXPECT_EQ(bare.size(), prefix.size() + 12);
    EXPECT_NE(bare, FileUtils::generateRandomFilepath(prefix, ""));
}

}  // namespace
