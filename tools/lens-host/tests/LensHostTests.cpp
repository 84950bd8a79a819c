#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "tools/lens-host/LensHost.h"

namespace {

class LensHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!BV::Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
    }
    QuorTesting::TempFolder work_;
};

// The host tool runs a lens archive over its frames and saves the chosen ones.
TEST_F(LensHostTest, RunsALensArchiveAndSavesChosenFramesAsPng) {
    std::string archive = work_.file("green.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 1, 0, 1);
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("green"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 3;
    options.width = 64;
    options.height = 36;
    options.pngDir = work_.path();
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

    options.lensPath = work_.file("missing.lns");
    EXPECT_THROW(LensHost::run(options, [](const LensHost::FrameReport&) {}), std::exception);
}

// A lens with a marker draws a flat square in the middle of the camera picture,
// through the lens's own material and shader file; around it the picture shows.
TEST_F(LensHostTest, MarkerLensDrawsItsSquareOverTheCameraPicture) {
    std::string archive = work_.file("marker.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.marker = BV::Diorel::Infrastructure::SceneLensMarker{};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("marker"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 2;
    options.width = 160;
    options.height = 90;
    options.pngDir = work_.path();
    options.saveFrames = {1};
    std::string saved;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) {
        if (!frame.savedPng.empty())
            saved = frame.savedPng;
    });
    ASSERT_FALSE(saved.empty());
    BV::ImageObjC image(saved, false, false);
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 90);
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = image.data + y * image.bytesPerRow + 4 * x;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The square is 18 pixels high around (80, 45): inside, just inside its corners, outside.
    for (auto [x, y] : {std::pair{80, 45}, std::pair{72, 37}, std::pair{88, 53}})
        EXPECT_EQ(pixel(x, y), (std::array<int, 3>{255, 0, 255})) << x << "," << y;
    for (auto [x, y] : {std::pair{80, 30}, std::pair{60, 45}, std::pair{2, 2}, std::pair{157, 87}})
        EXPECT_NE(pixel(x, y), (std::array<int, 3>{255, 0, 255})) << x << "," << y;
    // The camera's ramp: blue is the frame's counter (8 at frame 1) wherever the picture shows.
    EXPECT_EQ(pixel(2, 2)[2], 8);
}

}  // namespace
