/*
 * Exercises the 3-D photo path at two levels: the record builder alone, and the system driven from
 * outside through init, update and the getters. Both use one synthetic capture, a raised disc in
 * front of a flat background, so no image files are needed. The system tests fix the order of
 * calls: getters fail before init, give meshes, texture and rotation after a full update, and lose
 * the mesh again after an update without disparity or a second init. Output is checked by
 * structure and relations between values, not against stored meshes.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/DozorIdovoz/DozorIdovozSystem.h"
#include "src/PellinCV/Depth/DozorIdovoz/internal/DozorIdovozRecord.h"

namespace PellinCV::DozorIdovoz {
namespace {

// Only the width varies, because it alone decides the wide-image flag. The principal point (96,
// 80) is the centre of the 192x160 colour image, and 400.25 is exact in single precision, so the
// record can be compared with EXPECT_EQ.
Core::CameraData cameraOf(int width) {
    Core::CameraData camera;
    camera.width = width;
    camera.height = 160;
    camera.focalLength = 400.25;
    camera.principalPointX = 96.0f;
    camera.principalPointY = 80.0f;
    camera.rightCameraExtrinsics[3] = 60.0f;
    return camera;
}

struct Capture {
    cv::Mat colour, disparity, confidence;
};
// The maps are a quarter of the colour size in each direction: 48x40 against 192x160. Map point
// (24, 20) therefore lies at colour pixel (96, 80).
Capture discCapture() {
    Capture c;
    c.colour.create(160, 192, CV_8UC3);
    // The noise comes from OpenCV's shared generator, so pixels differ between calls; the tests
    // must not depend on exact colours. The blur turns the noise into smooth texture.
    cv::randu(c.colour, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(c.colour, c.colour, cv::Size(9, 9), 3.0);
    // Negative disparities (left to right), as the depth front end gives them.
    c.disparity = cv::Mat(40, 48, CV_32F, cv::Scalar(-6.0f));
    // The disc has four times the background's disparity, 24 against 6 once negated, which gives
    // the mesh a clear depth edge.
    cv::circle(c.disparity, cv::Point(24, 20), 10, cv::Scalar(-24.0f), cv::FILLED);
    c.confidence = cv::Mat(40, 48, CV_32F, cv::Scalar(1.0f));
    return c;
}

// Checks the slot order by buffer address, which also proves that the record refers to the images
// instead of copying them.
TEST(DozorIdovozRecordTest, EntriesCameraAndWideFlag) {
    const Capture c = discCapture();
    const cv::Mat second(40, 48, CV_8UC3, cv::Scalar::all(9));
    // The builder expects a map that is already negated, a step System::update otherwise does. The
    // result needs a name of its own because the record keeps a pointer into it.
    const cv::Mat negated = c.disparity * -1.0;
    const cv::Mat none;
    for (const int width : {1728, 1280}) {
        const DozorIdovozInput r =
            makeDozorIdovozInput(cameraOf(width), c.colour, second, negated, c.confidence, none, none, none, none);
        EXPECT_EQ(r.images[0].data, c.colour.data);
        // Stride is in bytes: 192 pixels of 3 channels make 576, as a freshly created Mat has no
        // row padding.
        EXPECT_EQ(r.images[0].stride, 192 * 3);
        EXPECT_EQ(r.images[2].data, second.data);
        EXPECT_EQ(r.images[4].data, negated.data);
        EXPECT_EQ(r.images[6].data, c.confidence.data);
        // These slots belong to i5, i6, i7 and i8, all passed empty here.
        for (const int trailing : {1, 3, 5, 7}) {
            EXPECT_EQ(r.images[trailing].data, nullptr);
            EXPECT_EQ(r.images[trailing].width, 0);
            EXPECT_EQ(r.images[trailing].height, 0);
        }
        EXPECT_EQ(r.baseline, 60.0f);
        EXPECT_EQ(r.focalLength, 400.25f);
        EXPECT_EQ(r.secondPrincipalPointX, 96.0f);
        EXPECT_EQ(r.secondPrincipalPointY, 80.0f);
        EXPECT_EQ(r.calibrationSetB, width == 1728);
    }
}

TEST(DozorIdovozSystemTest, NothingBeforeInit) {
    System system;
    const Capture c = discCapture();
    const cv::Mat none;
    EXPECT_FALSE(system.update(cameraOf(192), c.colour, none, c.disparity, c.confidence, none, none, none, none));
    EXPECT_EQ(static_cast<int>(system.getLastError().code), 253);
    EXPECT_STREQ(system.getLastError().message, "Dozor idovoz system not initialized");
    std::vector<cv::Vec3f> vertices, normals;
    std::vector<int> indices;
    std::vector<cv::Vec2f> uvs;
    EXPECT_FALSE(system.getMesh(vertices, normals, indices, uvs, Front));
    cv::Mat texture;
    EXPECT_FALSE(system.getBackTexture(texture));
    // Preset to a recognisable value, so that the check below shows a failed call leaves it alone.
    float angle = 5.0f;
    cv::Vec2f params(1, 2);
    EXPECT_FALSE(system.getRotationParams(angle, params));
    EXPECT_EQ(angle, 5.0f);
}

TEST(DozorIdovozSystemTest, CaptureBecomesAPhotoThroughTheMeshMode) {
    System system;
    ASSERT_TRUE(system.init(0.4f, 20, 0));
    const Capture c = discCapture();
    const cv::Mat none;
    ASSERT_TRUE(system.update(cameraOf(192), c.colour, none, c.disparity, c.confidence, none, none, none, none));

    for (const MeshType type : {Front, Back}) {
        std::vector<cv::Vec3f> vertices, normals;
        std::vector<int> indices;
        std::vector<cv::Vec2f> uvs;
        ASSERT_TRUE(system.getMesh(vertices, normals, indices, uvs, type)) << type;
        EXPECT_FALSE(vertices.empty());
        EXPECT_EQ(uvs.size(), vertices.size());
        ASSERT_FALSE(indices.empty());
        EXPECT_EQ(indices.size() % 3, 0u);
        // The cast turns a negative index into a huge unsigned value, so this one comparison
        // covers both ends of the range.
        for (const int i : indices) {
            ASSERT_LT(static_cast<std::size_t>(i), vertices.size());
        }
        EXPECT_TRUE(normals.empty());
    }
    cv::Mat texture;
    ASSERT_TRUE(system.getBackTexture(texture));
    EXPECT_EQ(texture.type(), CV_8UC3);
    EXPECT_GT(texture.total(), 0u);
    float pivot = 0.0f;
    cv::Vec2f angles;
    ASSERT_TRUE(system.getRotationParams(pivot, angles));
    EXPECT_GT(pivot, 0.0f);
    EXPECT_GT(angles[0], 0.0f);
    EXPECT_EQ(angles[0], angles[1]);

    // A capture without disparity leaves no mesh: the frames are missing.
    ASSERT_TRUE(system.update(cameraOf(192), c.colour, none, none, c.confidence, none, none, none, none));
    std::vector<cv::Vec3f> vertices, normals;
    // Sentinel indices: a failed getMesh must not clear or overwrite the caller's triangles.
    std::vector<int> indices{7, 8, 9};
    std::vector<cv::Vec2f> uvs;
    EXPECT_FALSE(system.getMesh(vertices, normals, indices, uvs, Back));
    EXPECT_EQ(indices, (std::vector<int>{7, 8, 9}));
    float again = 0.0f;
    ASSERT_TRUE(system.getRotationParams(again, angles));
    EXPECT_EQ(again, pivot);  // the rotation of the last photo stays

    // init again reopens the engine.
    ASSERT_TRUE(system.init(0.4f, 20, 1));
    // The earlier photos do not survive the reopening; a new update has to come before the next
    // getMesh.
    EXPECT_FALSE(system.getMesh(vertices, normals, indices, uvs, Front));
}

}  // namespace
}  // namespace PellinCV::DozorIdovoz
