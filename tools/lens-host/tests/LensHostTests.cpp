#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/gl/GLTestContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "tools/lens-host/LensHost.h"

namespace {

class LensHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!BV::Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        work_ = std::filesystem::temp_directory_path() / ("lens-host-" + std::to_string(::getpid()));
        std::filesystem::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(work_, ignored);
    }
    std::filesystem::path work_;
};

// The host tool runs a lens archive over its frames and saves the chosen ones.
TEST_F(LensHostTest, RunsALensArchiveAndSavesChosenFramesAsPng) {
    std::string archive = (work_ / "green.lns").string();
    BV::Diorel::Infrastructure::writeSceneLensArchive({true, glm::vec4(0, 1, 0, 1)}, (work_ / "green").string(),
                                                      archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 3;
    options.width = 64;
    options.height = 36;
    options.pngDir = work_.string();
    options.saveFrames = {2};
    std::vector<LensHost::FrameReport> reports;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) { reports.push_back(frame); });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].savedPng.empty());
    ASSERT_FALSE(reports[2].savedPng.empty());
    BV::ImageObjC saved(reports[2].savedPng, false, false);
    ASSERT_EQ(saved.width, 64);
    ASSERT_EQ(saved.height, 36);
    const std::uint8_t* pixel = saved.data;
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);

    options.lensPath = (work_ / "missing.lns").string();
    EXPECT_THROW(LensHost::run(options, [](const LensHost::FrameReport&) {}), std::exception);
}

}  // namespace
