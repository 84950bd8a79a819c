/*
 * Exercises the file helpers and the temporary file manager against real files in the fixture's
 * folder. Most tests write their inputs through `temp`, call a helper with the same location
 * through `path`, then read the disk back, checking what must have survived as well as what
 * changed. The manager is a single shared instance with its list on disk, so the tests that use it
 * clean it before they begin.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "FoundationFixture.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/TemporaryFileManager.h"

namespace {

using namespace VCam;
using QuorTesting::TempFolder;

class FileUtilsTest : public UserFoldersTest {};

// The application's own files are read only as regular files of a bounded size: what else
// stands at the path is refused by name, at once (a FIFO never blocks the reader or writer).
TEST_F(FileUtilsTest, OnlyRegularFilesOfABoundedSizeAreReadOrWritten) {
    temp.write("ok.json", "{}");
    // One byte more than the limit of 63 used below, so this file sits just past the boundary.
    temp.write("big.bin", std::string(64, 'x'));
    ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);
    QDir().mkpath(path("folder"));
    struct Case {
        QString path;
        const char* problem;  // empty: read
    };
    const Case cases[] = {
        {path("ok.json"), ""},
        {path("fifo"), "is a FIFO, not a regular file"},
        {path("folder"), "is a folder, not a regular file"},
        {QStringLiteral("/dev/zero"), "is a character device, not a regular file"},
        {path("big.bin"), "holds 64 bytes, more than 63"},
        {path("missing"), "cannot be read (No such file or directory)"},
    };
    for (const auto& c : cases) {
        QByteArray bytes;
        const QString problem = FileUtils::readRegularFile(c.path, 63, bytes);
        if (*c.problem == '\0') {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(bytes, QByteArray("{}"));
        } else {
            EXPECT_TRUE(problem.startsWith(c.path) && problem.contains(QString::fromUtf8(c.problem)))
                << c.path.toStdString() << ": " << problem.toStdString();
        }
        // The check alone, the opening and the full read must give the same text for each path, so
        // a caller may use any of the three and report the same problem. The file may be left open
        // only when there is no problem.
        EXPECT_EQ(FileUtils::regularFileProblem(c.path, 63), problem);
        QFile file(c.path);
        EXPECT_EQ(FileUtils::openRegularFile(file, 63), problem);
        EXPECT_EQ(file.isOpen(), problem.isEmpty());
    }
    // Writing: a FIFO or a device in the file's place is not opened.
    for (const QString& target : {path("fifo"), QStringLiteral("/dev/null")}) {
        QFile file(target);
        EXPECT_FALSE(FileUtils::openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append))
            << target.toStdString();
    }
    // The counterpart of the refusals above: a regular file that does not exist yet is created and
    // opened.
    QFile log(path("Log.txt"));
    EXPECT_TRUE(FileUtils::openPrivateFile(log, QIODevice::WriteOnly | QIODevice::Append));
}

TEST_F(FileUtilsTest, CopyReplacesFilesCreatesFoldersAndLeavesItselfAlone) {
    temp.write("src.txt", "new");
    temp.write("dst.txt", "old");
    // Copying a file onto itself must succeed without emptying it; the last content check on
    // src.txt shows that it is still whole.
    EXPECT_TRUE(FileUtils::copyFile(path("src.txt"), path("src.txt")));
    EXPECT_TRUE(FileUtils::copyFile(path("none1"), path("none2")));  // two missing paths are the same
    EXPECT_TRUE(FileUtils::copyFile(path("src.txt"), path("dst.txt")));
    EXPECT_EQ(TempFolder::read(temp.file("dst.txt")), "new");
    EXPECT_TRUE(FileUtils::copyFile(path("src.txt"), path("deep/er/copy.txt")));
    EXPECT_EQ(TempFolder::read(temp.file("deep/er/copy.txt")), "new");
    EXPECT_EQ(TempFolder::read(temp.file("src.txt")), "new");
    // Nothing of the staging copies stays behind.
    EXPECT_EQ(QDir(path("deep/er")).entryList(QDir::Files), QStringList{"copy.txt"});
}

TEST_F(FileUtilsTest, CopyOrMoveOntoAFolderLeavesTheFolder) {
    temp.write("src.txt", "data");
    temp.write("Pictures/precious.jpg", "keep me");
    // Replacing the target must not extend to a folder: if it were removed to make room, the photo
    // inside would be lost. The source must stay as well, since a refused move has delivered
    // nothing.
    EXPECT_FALSE(FileUtils::copyFile(path("src.txt"), path("Pictures")));
    EXPECT_FALSE(FileUtils::moveFile(path("src.txt"), path("Pictures")));
    EXPECT_EQ(TempFolder::read(temp.file("Pictures/precious.jpg")), "keep me");
    EXPECT_EQ(TempFolder::read(temp.file("src.txt")), "data");
}

TEST_F(FileUtilsTest, AFailedCopyKeepsTheOldTarget) {
    temp.write("src.bin", std::string(8192, 's'));
    temp.write("dst.bin", "old");
    {
        // The source holds 8192 bytes and the limit is 1024, so the copy fails partway. The inner
        // scope lifts the limit before the checks that follow.
        FileSizeLimit full(1024);
        EXPECT_FALSE(FileUtils::copyFile(path("src.bin"), path("dst.bin")));
    }
    EXPECT_EQ(TempFolder::read(temp.file("dst.bin")), "old");
    // Exactly the two original files are listed, so the failed copy has left no partial file
    // beside the target.
    EXPECT_EQ(QDir(QString::fromStdString(temp.path())).entryList(QDir::Files), (QStringList{"dst.bin", "src.bin"}));
}

TEST_F(FileUtilsTest, MoveReplacesTheTargetAndTakesTheSource) {
    temp.write("a.txt", "a");
    temp.write("b.txt", "b");
    EXPECT_TRUE(FileUtils::moveFile(path("a.txt"), path("b.txt")));
    EXPECT_EQ(TempFolder::read(temp.file("b.txt")), "a");
    EXPECT_FALSE(QFile::exists(path("a.txt")));
    temp.write("c.txt", "c");
    // The first move has already taken a.txt, so the source is missing here. The move must fail
    // before it touches c.txt.
    EXPECT_FALSE(FileUtils::moveFile(path("a.txt"), path("c.txt")));  // nothing to move
    EXPECT_EQ(TempFolder::read(temp.file("c.txt")), "c");
}

TEST_F(FileUtilsTest, RemovingWhatIsNotThereSucceeds) {
    EXPECT_TRUE(FileUtils::removeDir(path("none")));
    EXPECT_TRUE(FileUtils::removeFile(path("none")));
    // Creates nested folders, so removing the top one has to take its content along.
    temp.write("d/e/f.txt", "x");
    EXPECT_TRUE(FileUtils::removePath(path("d")));
    EXPECT_FALSE(QFileInfo::exists(path("d")));
    EXPECT_TRUE(FileUtils::removePath(path("d")));
}

// The first free name carries no number and the next one carries 2, so there is never a " 1".
TEST_F(FileUtilsTest, AvailablePathsCountFromTwo) {
    const QString base = path("Photo");
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + ".jpg");
    temp.write("Photo.jpg", "1");
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + " 2.jpg");
    QDir().mkpath(base + " 2.jpg");  // a folder takes the name too
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + " 3.jpg");

    // Markers in the folder's name are text, not places for the number.
    const QString marked = path("50%2 off") + "/Photo";
    QDir().mkpath(path("50%2 off"));
    temp.write("50%2 off/Photo.jpg", "1");
    EXPECT_EQ(FileUtils::findAvailablePath(marked, "jpg"), marked + " 2.jpg");
}

TEST_F(FileUtilsTest, HomeRelativePaths) {
    const QString home = QDir::homePath();
    EXPECT_EQ(FileUtils::getUserHomeRelativePath(home + "/Movies/a.mp4"), "Movies/a.mp4");
    EXPECT_EQ(FileUtils::getUserHomeRelativePath("/elsewhere/a.mp4"), "/elsewhere/a.mp4");
    // The home path followed directly by "x" is a sibling folder, not something inside home. A
    // plain prefix comparison without the separator would wrongly shorten it.
    EXPECT_EQ(FileUtils::getUserHomeRelativePath(home + "x/a.mp4"), home + "x/a.mp4");
}

TEST_F(FileUtilsTest, TemporaryFilesAreListedAndCleaned) {
    auto& manager = TemporaryFileManager::getInstance();
    // Empties the list first, because the exact content and the count of two checked below would
    // fail with entries from earlier use.
    manager.cleanWorkingDirectory();
    auto first = manager.createTemporaryFile(QDir::tempPath() + "/quor-photo-XXXXXX.jpg");
    auto second = manager.createTemporaryFile(QDir::tempPath() + "/quor-video-XXXXXX.mp4");
    // With automatic removal off, the two objects do not delete their files when they are
    // destroyed, so the removal checked below is the manager's work.
    first->setAutoRemove(false);
    second->setAutoRemove(false);
    ASSERT_TRUE(QFile::exists(first->fileName()));
    EXPECT_TRUE(first->fileName().startsWith(QDir::tempPath() + "/quor-photo-"));
    const QString list = configFolder() + "/temporaryPaths.settings";
    // One path per line, in order of creation, each ended by a newline.
    EXPECT_EQ(TempFolder::read(list.toStdString()),
              (first->fileName() + "\n" + second->fileName() + "\n").toStdString());
    EXPECT_TRUE(manager.hasTemporaryDirs());
    EXPECT_EQ(manager.getTemporaryDirs().size(), 2u);

    // A list entry outside the temporary folder is never removed.
    temp.write("Documents/thesis.txt", "mine");
    // Both entries go in through the public call, which accepts them; it is the cleaning that has
    // to pass over them. If it trusted the list, the folder and the thesis in it would be gone.
    manager.appendToTemporaryPath(path("Documents"));
    manager.appendToTemporaryPath("");
    manager.cleanWorkingDirectory();
    EXPECT_FALSE(QFile::exists(first->fileName()));
    EXPECT_FALSE(QFile::exists(second->fileName()));
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_FALSE(manager.hasTemporaryDirs());
    EXPECT_EQ(TempFolder::read(temp.file("Documents/thesis.txt")), "mine");
}

// The template is QTemporaryFile's: a relative one is made in the working folder, not moved.
TEST_F(FileUtilsTest, ATemporaryFileIsMadeWhereItsTemplateSays) {
    auto& manager = TemporaryFileManager::getInstance();
    manager.cleanWorkingDirectory();
    QDir().mkpath(path("work"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path("work")));
    auto file = manager.createTemporaryFile("quor-photo-XXXXXX.jpg");
    // The working folder belongs to the whole process, so it is put back before the assertions,
    // where a failed ASSERT would leave the test early.
    QDir::setCurrent(before);
    ASSERT_FALSE(file->fileName().isEmpty());
    // The name may be relative to the working folder at the time of creation, which is no longer
    // the current one, so it is joined to that folder by hand.
    const QFileInfo made(file->fileName().startsWith('/') ? file->fileName() : path("work") + "/" + file->fileName());
    EXPECT_TRUE(made.exists()) << file->fileName().toStdString();
    // Compared in canonical form, so a symbolic link somewhere in the temporary path does not make
    // equal folders look different.
    EXPECT_EQ(QFileInfo(made.absolutePath()).canonicalFilePath().toStdString(),
              QFileInfo(path("work")).canonicalFilePath().toStdString());
    EXPECT_TRUE(made.fileName().startsWith("quor-photo-"));
    manager.cleanWorkingDirectory();
}

}  // namespace
