// The texture contour builder over RGBA pictures drawn here with OpenCV: the outlines of
// the opaque region (alpha above 127) with their holes, their coordinates for wide and tall
// pictures, the extrusion settings it sets, and its script entry.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Text/Primitives/TextureMeshBuilder.h"
#include "Src/Diorel/Primitives/DynamicMesh.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

using namespace BV::Diorel;
using Primitives::TextureMeshBuilder;

namespace {

// A transparent picture with `draw` painting its alpha channel.
std::shared_ptr<BV::ImageObjC> picture(int width, int height, const std::function<void(cv::Mat&)>& draw) {
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::RGBA, true);
    cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(0));
    draw(alpha);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->data[static_cast<std::size_t>(y) * image->bytesPerRow + 4 * static_cast<std::size_t>(x) + 3] =
                alpha.at<uint8_t>(y, x);
    return image;
}

TEST(TextureMeshBuilder, OutlinesOfTheOpaqueRegionWithHolesAndThreshold) {
    struct Case {
        uint8_t alpha;
        std::size_t outlines;
    };
    // A disc with a hole: the outer outline and the hole; alpha 127 is transparent.
    for (const Case& c : {Case{255, 2}, Case{128, 2}, Case{127, 0}}) {
        SCOPED_TRACE(int{c.alpha});
        TextureMeshBuilder builder(picture(64, 64,
                                           [&](cv::Mat& a) {
                                               cv::circle(a, {32, 32}, 24, cv::Scalar(c.alpha), cv::FILLED);
                                               cv::circle(a, {32, 32}, 8, cv::Scalar(0), cv::FILLED);
                                           }),
                                   64, 64);
        const auto outlines = builder.getContoursFromTexture();
        ASSERT_EQ(outlines.size(), c.outlines);
        ASSERT_NE(builder.buildMesh(), nullptr);
        if (c.outlines == 0) {
            EXPECT_EQ(builder.getDynamicMesh()->getVerticesCount(), 0u);
            continue;
        }
        // The outer outline reaches the disc's rim, the hole stays inside radius 8.
        float outer = 0.0f, hole = 0.0f;
        for (const glm::vec2& p : outlines[0])
            outer = std::max(outer, glm::length(p - glm::vec2(32.5f / 64.0f, 1.0f - 32.5f / 64.0f)));
        for (const glm::vec2& p : outlines[1])
            hole = std::max(hole, glm::length(p - glm::vec2(32.5f / 64.0f, 1.0f - 32.5f / 64.0f)));
        EXPECT_NEAR(outer, 24.0f / 64.0f, 2.0f / 64.0f);
        EXPECT_LT(hole, 10.0f / 64.0f);
        // Both reach the extrusion: a solid with front, back and walls.
        EXPECT_GT(builder.getDynamicMesh()->getVerticesCount(), 0u);
    }
}

TEST(TextureMeshBuilder, CoordinatesAndCornersFollowTheLongerSide) {
    struct Case {
        int width, height;
        glm::vec2 first, last;
        glm::dvec2 corner;
    };
    for (const Case& c : {Case{200, 100, {0.0025f, 0.9975f}, {0.9975f, 0.5025f}, {100, 50}},
                          Case{100, 200, {0.0025f, 0.9975f}, {0.4975f, 0.0025f}, {50, 100}}}) {
        SCOPED_TRACE(c.width);
        // Fully opaque: one outline through the corner pixels.
        TextureMeshBuilder builder(picture(c.width, c.height, [](cv::Mat& a) { a.setTo(255); }), c.width, c.height);
        EXPECT_EQ(builder.getParameters().boundingBoxMin, glm::dvec2(0.0));
        EXPECT_EQ(builder.getParameters().boundingBoxMax, c.corner);
        EXPECT_EQ(builder.getParameters().textureSize, glm::dvec2(c.width, c.height));
        EXPECT_EQ(builder.getSideTextureMode(), Primitives::ExtrudeParameters::SideTextureMode::SideWrappedTexture);
        const auto outlines = builder.getContoursFromTexture();
        ASSERT_EQ(outlines.size(), 1u);
        const auto has = [&](glm::vec2 q) {
            return std::any_of(outlines[0].begin(), outlines[0].end(),
                               [&](glm::vec2 p) { return glm::length(p - q) < 1e-6f; });
        };
        EXPECT_TRUE(has(c.first));
        EXPECT_TRUE(has(c.last));
    }
}

TEST(TextureMeshBuilder, ScriptEntryNeedsATexture) {
    auto scene = Testing::makeScene(25);
    EXPECT_EQ(Testing::evalScript(*scene, "TextureMeshBuilder.createMeshBuilder(null)"), "ERROR: missing texture");
    EXPECT_EQ(Testing::evalScript(*scene, "TextureMeshBuilder.createMeshBuilder()"),
              "ERROR: Wrong argument number count, expected 1, got 0");
    EXPECT_THROW(TextureMeshBuilder::createMeshBuilder(nullptr), BV::Exception);
}

}  // namespace
