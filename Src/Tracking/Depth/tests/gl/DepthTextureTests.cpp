// Depth maps as textures on the GL back end: the values, the flip, the
// linear filter, the per-slot cache and the stacked stereo texture.
#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

#include <vector>

namespace BV::Tracking::Depth {
namespace {

class DepthTexture : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
    }
    Testing::GLTestContext context;
};

struct TexelRead {
    int width = 0, height = 0;
    std::vector<float> red;
    GLint minFilter = 0, magFilter = 0;
};

TexelRead readBack(const std::shared_ptr<TextureWithTransform>& texture) {
    TexelRead read;
    const GLuint id = texture->getTextureID();
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &read.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &read.height);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &read.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &read.magFilter);
    read.red.assign(static_cast<std::size_t>(read.width * read.height), -1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, read.red.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return read;
}

cv::Mat ramp(int rows, int cols, float start) {
    cv::Mat depth(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            depth.at<float>(y, x) = start + static_cast<float>(y * cols + x) * 0.5f;
    return depth;
}

TEST_F(DepthTexture, TheMapIsARedHalfFloatTextureReadUpsideDown) {
    const cv::Mat depth = ramp(3, 5, 0.25f);
    const auto texture = createDepthTexture(depth);
    ASSERT_NE(texture, nullptr);
    const TexelRead read = readBack(texture);
    ASSERT_EQ(read.width, 5);
    ASSERT_EQ(read.height, 3);
    for (int i = 0; i < 15; ++i)  // rows as the map's, every value exact in half floats
        EXPECT_EQ(read.red[static_cast<std::size_t>(i)], depth.at<float>(i / 5, i % 5)) << i;
    EXPECT_EQ(read.minFilter, GL_LINEAR);
    EXPECT_EQ(read.magFilter, GL_LINEAR);
    // Texture coordinate v = 0 samples the map's last row.
    EXPECT_EQ(texture->transform * glm::vec3(0.25f, 0.0f, 1.0f), glm::vec3(0.25f, 1.0f, 1.0f));
    EXPECT_EQ(texture->transform * glm::vec3(0.5f, 1.0f, 1.0f), glm::vec3(0.5f, 0.0f, 1.0f));

    cv::Mat wide(2, 2, CV_16U, cv::Scalar(7));  // other element types are uploaded as floats
    EXPECT_EQ(readBack(createDepthTexture(wide)).red, std::vector<float>(4, 7.0f));
    EXPECT_THROW(createDepthTexture(cv::Mat()), Exception);
}

TEST_F(DepthTexture, SlotTexturesAreCachedUntilTheMapChangesSize) {
    TrackerData data;
    EXPECT_EQ(data.buildDepthTexture(0), nullptr);
    EXPECT_EQ(data.buildDepthTexture(2), nullptr);

    data.leftDepth.depthImage = ramp(2, 4, 1.0f);
    const auto first = data.buildDepthTexture(0);
    ASSERT_NE(first, nullptr);
    data.leftDepth.depthImage = ramp(2, 4, 9.0f);
    EXPECT_EQ(data.buildDepthTexture(0), first);  // same size: built once per result
    data.leftDepth.depthImage = ramp(3, 4, 2.0f);
    const auto rebuilt = data.buildDepthTexture(0);
    ASSERT_NE(rebuilt, first);
    EXPECT_EQ(readBack(rebuilt).height, 3);
    EXPECT_EQ(readBack(rebuilt).red[0], 2.0f);

    // A frame with only a texture hands that texture out.
    data.rightDepth.depthTexture = first;
    EXPECT_EQ(data.buildDepthTexture(1), first);
}

TEST_F(DepthTexture, StereoTextureStacksLeftAboveRightOnlyWithBothMaps) {
    TrackerData data;
    data.leftDepth.depthImage = cv::Mat(2, 3, CV_32F, cv::Scalar(1.0f));
    EXPECT_EQ(data.buildStereoDepthTexture(), nullptr);  // logged, nothing built from one map
    data.rightDepth.depthImage = cv::Mat(1, 4, CV_32F, cv::Scalar(2.0f));
    EXPECT_EQ(data.buildStereoDepthTexture(), nullptr);  // widths differ
    data.rightDepth.depthImage = cv::Mat(1, 3, CV_32F, cv::Scalar(2.0f));
    const auto stereo = data.buildStereoDepthTexture();
    ASSERT_NE(stereo, nullptr);
    const TexelRead read = readBack(stereo);
    ASSERT_EQ(read.height, 3);
    EXPECT_EQ(read.red, (std::vector<float>{1, 1, 1, 1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(data.buildStereoDepthTexture(), stereo);

    // Once built it is handed out again, and a map missing since is still reported.
    data.rightDepth.depthImage = cv::Mat();
    Testing::LogCapture log;
    EXPECT_EQ(data.buildStereoDepthTexture(), stereo);
    EXPECT_EQ(log.count("Assertion failed - Must have both depth frames for stereo texture"), 1u);
}

}  // namespace
}  // namespace BV::Tracking::Depth
