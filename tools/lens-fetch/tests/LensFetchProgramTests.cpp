// The lens-fetch program as the main job runs it: the demonstration catalogue's lens is
// downloaded, checked and run on frames by an engine that finds its core resources (the
// built-in shaders and their includes, the face pipeline) beside the program.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace {

TEST(LensFetchProgram, RunsTheDemonstrationLensWithTheEnginesResources) {
    BV_REQUIRE_GL();
    QuorTesting::TempFolder folder;
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(LENS_FETCH_BINARY), {"--demo", "--lens", "1002", "--cache",
                                                      QString::fromStdString(folder.file("cache")), "--frames", "3"});
    ASSERT_TRUE(program.waitForFinished(120000));
    const std::string output = QString::fromUtf8(program.readAll()).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output;
    EXPECT_NE(output.find("3 frames at"), std::string::npos) << output;
    EXPECT_EQ(output.find("Pipeline is missing"), std::string::npos) << output;
    EXPECT_EQ(output.find("Can't find include file"), std::string::npos) << output;
}

}  // namespace
