/*
 * Lets a child process crash and reads its report from the parent, then checks that start()
 * refuses a folder it cannot make.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/crashreport/CrashReport.h"
#include "testing/base/TempFolder.h"

namespace {

TEST(CrashReportDeathTest, ACrashWritesItsReportAndStillEndsByTheSignal) {
    QuorTesting::TempFolder folder;
    const std::string reports = folder.path() + "/reports";
    std::string written;
    // The child reports where it wrote; the parent reads it after the death.
    EXPECT_EXIT(
        {
            if (!Platform::CrashReport::start(reports))
                std::_Exit(3);
            std::ofstream(folder.file("where")) << Platform::CrashReport::reportPath();
            Platform::CrashReport::generateTestCrash();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    std::ifstream where(folder.file("where"));
    std::getline(where, written);
    ASSERT_FALSE(written.empty());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(written.rfind(reports + "/crash-", 0), 0u);
    const std::string report = QuorTesting::TempFolder::read(written);
    // SIGABRT is 6 on Linux; the newline keeps a longer number such as 64 from matching.
    EXPECT_NE(report.find("signal: 6\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stack:\n"), std::string::npos) << report;
}

TEST(CrashReportTest, AFolderThatCannotBeMadeIsRefused) {
    QuorTesting::TempFolder folder;
    folder.write("file", "x");
    // A regular file stands where the parent folder would have to be, so create_directories()
    // fails.
    EXPECT_FALSE(Platform::CrashReport::start(folder.file("file") + "/sub"));
}

}  // namespace
