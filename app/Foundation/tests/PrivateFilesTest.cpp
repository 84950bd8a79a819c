// The application's folders and files are its user's only under any umask:
// folders 0700, files 0600, a replaced file too, and a folder or file an
// earlier version left open to others is closed again.
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>

#include "FoundationFixture.h"
#include "app/Foundation/internal/AtomicFile.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/Settings.h"
#include "app/Foundation/TemporaryFileManager.h"
#include "app/Foundation/Utils.h"
#include "testing/base/FileMode.h"

namespace {

using namespace VCam;
using QuorTesting::fileMode;

// Runs each test once for every umask in the list at the end, on top of the redirected user
// folders.
class PrivateFilesTest : public UserFoldersTest, public ::testing::WithParamInterface<mode_t> {
protected:
    static int mode(const QString& path) { return fileMode(path.toStdString()); }
    // As a member it is set before SetUp runs, so the folders made there and all files of the test
    // body fall under the chosen umask.
    QuorTesting::ScopedUmask umask{GetParam()};
};

TEST_P(PrivateFilesTest, SettingsAndTheTemporaryListAreTheUsersOnly) {
    Settings settings("settings.json");
    ASSERT_TRUE(settings.setState("/lenses/history", nlohmann::json::array({"a search text"})));
    ASSERT_TRUE(settings.save()) << settings.errorString().toStdString();
    // A plain mkdir would give 0777 or 0755 under the two umasks, so 0700 shows that the mode is
    // set on purpose.
    EXPECT_EQ(mode(configFolder()), 0700);
    EXPECT_EQ(mode(QString::fromStdString(temp.path()) + "/XDG_CONFIG_HOME/Quor"), 0700);  // made on the way
    EXPECT_EQ(mode(settings.filePath()), 0600);
    // The second save meets an existing file, and its replacement must not fall back to the
    // umask's default mode.
    ASSERT_TRUE(settings.save());  // replaced
    EXPECT_EQ(mode(settings.filePath()), 0600);

    TemporaryFileManager::getInstance().appendToTemporaryPath(path("working copy"));
    EXPECT_EQ(mode(configFolder() + "/temporaryPaths.settings"), 0600);
    // The manager is shared by the whole process, so the path added above is cleared before the
    // next test.
    TemporaryFileManager::getInstance().cleanWorkingDirectory();
}

TEST_P(PrivateFilesTest, ReplacedAndSavedFilesAreTheUsersOnly) {
    temp.write("shared.bin", "old");
    // Set by hand, so the file starts out readable by others whatever the umask is.
    ASSERT_EQ(::chmod(temp.file("shared.bin").c_str(), 0644), 0);
    // The length is given apart from the text: 3 bytes, without the terminating zero.
    ASSERT_TRUE(writeFileAtomically(path("shared.bin"), "new", 3));
    EXPECT_EQ(mode(path("shared.bin")), 0600);
    EXPECT_EQ(QuorTesting::TempFolder::read(temp.file("shared.bin")), "new");

    // None of the folders cache, lenses and a exists yet, so the save has to make them, each
    // closed to others.
    ASSERT_TRUE(Utils::saveDataToFile(QByteArray("lens"), path("cache/lenses/a/lens.lns")));
    EXPECT_EQ(mode(path("cache")), 0700);
    EXPECT_EQ(mode(path("cache/lenses/a")), 0700);
    EXPECT_EQ(mode(path("cache/lenses/a/lens.lns")), 0600);
    // A folder that is there is the caller's: it keeps its mode.
    temp.write("shared/keep.txt", "");
    // Open to all with the sticky bit, like /tmp. Closing such a folder would lock out its other
    // users, so just the new file inside becomes private.
    ASSERT_EQ(::chmod(temp.file("shared").c_str(), 01777), 0);
    ASSERT_TRUE(Utils::saveDataToFile(QByteArray("lens"), path("shared/lens.lns")));
    EXPECT_EQ(mode(path("shared")), 01777);
    EXPECT_EQ(mode(path("shared/lens.lns")), 0600);
}

TEST_P(PrivateFilesTest, WhatAnEarlierVersionLeftOpenIsClosed) {
    temp.write("old/Log.txt", "an earlier run's lines");
    ASSERT_EQ(::chmod(temp.file("old").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp.file("old/Log.txt").c_str(), 0644), 0);
    // Here the folder is named outright as one to be private, so unlike saving into a folder that
    // exists, this call does change its mode.
    ASSERT_TRUE(FileUtils::createPrivateDir(path("old")));
    EXPECT_EQ(mode(path("old")), 0700);

    QFile file(path("old/Log.txt"));
    // The mode has to be right as soon as the file is open, before new text is written to it.
    ASSERT_TRUE(FileUtils::openPrivateFile(file, QIODevice::WriteOnly));
    EXPECT_EQ(mode(path("old/Log.txt")), 0600);
    file.write("new");
    file.close();
    EXPECT_EQ(QuorTesting::TempFolder::read(temp.file("old/Log.txt")), "new");  // truncated

    QFile appended(path("old/Log.txt"));
    // With Append the earlier text stays, so "new" is followed by " and more".
    ASSERT_TRUE(FileUtils::openPrivateFile(appended, QIODevice::WriteOnly | QIODevice::Append));
    appended.write(" and more");
    appended.close();
    EXPECT_EQ(QuorTesting::TempFolder::read(temp.file("old/Log.txt")), "new and more");

    // Not a folder, or not to be made: a clear failure.
    EXPECT_FALSE(FileUtils::createPrivateDir(path("old/Log.txt")));
    // A regular file stands in the middle of this path, so nothing can be made below it.
    EXPECT_FALSE(FileUtils::createPrivateDir(path("old/Log.txt/below")));
    EXPECT_FALSE(FileUtils::createPrivateDir(""));
    QFile nowhere(path("missing/file"));
    // Opening a file does not make its parent folder, so a missing one is a failure.
    EXPECT_FALSE(FileUtils::openPrivateFile(nowhere, QIODevice::WriteOnly));
}

// The names tell just these two values apart: a third umask would also be called Umask022, and
// GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Umasks, PrivateFilesTest, ::testing::Values(mode_t(0), mode_t(022)),
                         [](const auto& info) { return info.param == 0 ? "Umask000" : "Umask022"; });

}  // namespace
