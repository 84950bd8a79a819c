#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "FoundationFixture.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/TemporaryFileManager.h"

namespace {

using namespace VCam;
using QuorTesting::TempFolder;

class FileUtilsTest : public UserFoldersTest {};

TEST_F(FileUtilsTest, CopyReplacesFilesCreatesFoldersAndLeavesItselfAlone) {
    temp.write("src.txt", "new");
    temp.write("dst.txt", "old");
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
    EXPECT_FALSE(FileUtils::copyFile(path("src.txt"), path("Pictures")));
    EXPECT_FALSE(FileUtils::moveFile(path("src.txt"), path("Pictures")));
    EXPECT_EQ(TempFolder::read(temp.file("Pictures/precious.jpg")), "keep me");
    EXPECT_EQ(TempFolder::read(temp.file("src.txt")), "data");
}

TEST_F(FileUtilsTest, AFailedCopyKeepsTheOldTarget) {
    temp.write("src.bin", std::string(8192, 's'));
    temp.write("dst.bin", "old");
    {
        FileSizeLimit full(1024);
        EXPECT_FALSE(FileUtils::copyFile(path("src.bin"), path("dst.bin")));
    }
    EXPECT_EQ(TempFolder::read(temp.file("dst.bin")), "old");
    EXPECT_EQ(QDir(QString::fromStdString(temp.path())).entryList(QDir::Files), (QStringList{"dst.bin", "src.bin"}));
}

TEST_F(FileUtilsTest, MoveReplacesTheTargetAndTakesTheSource) {
    temp.write("a.txt", "a");
    temp.write("b.txt", "b");
    EXPECT_TRUE(FileUtils::moveFile(path("a.txt"), path("b.txt")));
    EXPECT_EQ(TempFolder::read(temp.file("b.txt")), "a");
    EXPECT_FALSE(QFile::exists(path("a.txt")));
    temp.write("c.txt", "c");
    EXPECT_FALSE(FileUtils::moveFile(path("a.txt"), path("c.txt")));  // nothing to move
    EXPECT_EQ(TempFolder::read(temp.file("c.txt")), "c");
}

TEST_F(FileUtilsTest, RemovingWhatIsNotThereSucceeds) {
    EXPECT_TRUE(FileUtils::removeDir(path("none")));
    EXPECT_TRUE(FileUtils::removeFile(path("none")));
    temp.write("d/e/f.txt", "x");
    EXPECT_TRUE(FileUtils::removePath(path("d")));
    EXPECT_FALSE(QFileInfo::exists(path("d")));
    EXPECT_TRUE(FileUtils::removePath(path("d")));
}

TEST_F(FileUtilsTest, AvailablePathsCountFromTwo) {
    const QString base = path("Photo");
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + ".jpg");
    temp.write("Photo.jpg", "1");
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + " 2.jpg");
    QDir().mkpath(base + " 2.jpg");  // a folder takes the name too
    EXPECT_EQ(FileUtils::findAvailablePath(base, "jpg"), base + " 3.jpg");
}

TEST_F(FileUtilsTest, HomeRelativePaths) {
    const QString home = QDir::homePath();
    EXPECT_EQ(FileUtils::getUserHomeRelativePath(home + "/Movies/a.mp4"), "Movies/a.mp4");
    EXPECT_EQ(FileUtils::getUserHomeRelativePath("/elsewhere/a.mp4"), "/elsewhere/a.mp4");
    EXPECT_EQ(FileUtils::getUserHomeRelativePath(home + "x/a.mp4"), home + "x/a.mp4");
}

TEST_F(FileUtilsTest, TemporaryFilesAreListedAndCleaned) {
    auto& manager = TemporaryFileManager::getInstance();
    manager.cleanWorkingDirectory();
    auto first = manager.createTemporaryFile("quor-photo-XXXXXX.jpg");
    auto second = manager.createTemporaryFile("quor-video-XXXXXX.mp4");
    first->setAutoRemove(false);
    second->setAutoRemove(false);
    ASSERT_TRUE(QFile::exists(first->fileName()));
    EXPECT_TRUE(first->fileName().startsWith(QDir::tempPath() + "/quor-photo-"));
    const QString list = configFolder() + "/temporaryPaths.settings";
    EXPECT_EQ(TempFolder::read(list.toStdString()),
              (first->fileName() + "\n" + second->fileName() + "\n").toStdString());
    EXPECT_TRUE(manager.hasTemporaryDirs());
    EXPECT_EQ(manager.getTemporaryDirs().size(), 2u);

    // A list entry outside the temporary folder is never removed.
    temp.write("Documents/thesis.txt", "mine");
    manager.appendToTemporaryPath(path("Documents"));
    manager.appendToTemporaryPath("");
    manager.cleanWorkingDirectory();
    EXPECT_FALSE(QFile::exists(first->fileName()));
    EXPECT_FALSE(QFile::exists(second->fileName()));
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_FALSE(manager.hasTemporaryDirs());
    EXPECT_EQ(TempFolder::read(temp.file("Documents/thesis.txt")), "mine");
}

}  // namespace
