/*
 * Checks the camera models and the geometry helpers against values small enough to work out by
 * hand. The camera part goes from pixel to ray and back, then adds rotation, translation, views
 * and table sharing. The helper part covers image blending, homogeneous transforms, polygon
 * clipping, frame overlap and small file and mask queries. The tests share no state; each builds
 * its own cameras and images.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVGeometryUtils.h"
#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

constexpr float PI = 3.14159265358979f;

// Compares component by component, so a failure names the index that is off instead of reporting
// one combined distance.
void expectVec(const cv::Vec3f& actual, const cv::Vec3f& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

void expectMatx(const cv::Matx33f& actual, const cv::Matx33f& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual.val[i], expected.val[i], tolerance) << "element " << i;
}

// Entries are ((x - cx) / f, (y - cy) / f, 1), indexed by row and then column. Pixel (0, 0) gives
// -320 / 500 = -0.64 and -240 / 500 = -0.48.
TEST(CameraModelTest, RayTableEntriesAndNearestPixelLookups) {
    ORVCameraModel camera;
    camera.Initialize(320.0f, 240.0f, 500.0f, 640, 480, true);
    ASSERT_EQ(camera.rayTable.type(), CV_32FC3);
    expectVec(camera.rayTable.at<cv::Vec3f>(240, 320), {0.0f, 0.0f, 1.0f});
    expectVec(camera.rayTable.at<cv::Vec3f>(0, 0), {-0.64f, -0.48f, 1.0f});
    // Ties go to even: (2.5, 3.5) reads column 2, row 4.
    expectVec(camera.imgToWorldProjection({2.5f, 3.5f}), camera.rayTable.at<cv::Vec3f>(4, 2));
    // -0.6 rounds to column -1, which is outside the table, and the lookup answers (-1, 0, 0). A z
    // of 0 cannot occur in a table entry, so callers can tell it apart. Huge and NaN coordinates
    // must give the same answer instead of indexing the table.
    expectVec(camera.imgToWorldProjection({-0.6f, 0.0f}), {-1.0f, 0.0f, 0.0f});
    expectVec(camera.imgToWorldProjection({1e30f, NAN}), {-1.0f, 0.0f, 0.0f});
}

TEST(CameraModelTest, NewIntrinsicsDropATableBuiltForTheOldOnes) {
    ORVCameraModel camera;
    camera.Initialize(320.0f, 240.0f, 500.0f, 640, 480, true);
    camera.Initialize(10.0f, 10.0f, 100.0f, 20, 20, false);
    EXPECT_TRUE(camera.rayTable.empty());
    // Without a table the ray is computed: (110 - 10) / 100 = 1. Column 110 lies beyond the
    // 20-pixel image, so this path has no bounds check, unlike the table lookup.
    expectVec(camera.imgToWorldProjection({110.0f, 10.0f}), {1.0f, 0.0f, 1.0f});
}

TEST(CameraModelTest, ProjectionRejectsPointsBehindOnlyWhenAsked) {
    ORVCameraModel camera;
    camera.Initialize(320.0f, 240.0f, 500.0f, 640, 480, false);
    // Depth 0 already counts as behind the camera; it would otherwise divide by zero.
    const cv::Vec2f behind = camera.worldToScreenProjection({1.0f, 2.0f, 0.0f}, true);
    EXPECT_EQ(behind, cv::Vec2f(CameraModel::BEHIND_CAMERA, CameraModel::BEHIND_CAMERA));
    // Unchecked, a negative depth mirrors the point through the centre: 320 + 500 x 1 / -4 = 195
    // and 240 + 500 x 2 / -4 = -10.
    const cv::Vec2f mirrored = camera.worldToScreenProjection({1.0f, 2.0f, -4.0f}, false);
    EXPECT_FLOAT_EQ(mirrored[0], 320.0f - 125.0f);
    EXPECT_FLOAT_EQ(mirrored[1], 240.0f - 250.0f);
}

TEST(CameraModelTest, DepthBecomesZOfThePointsAndDistanceTheirNorm) {
    ORVCameraModel camera;
    camera.Initialize(1.0f, 1.0f, 2.0f, 3, 3, true);
    cv::Mat depth(3, 3, CV_32F, cv::Scalar(4.0f));
    cv::Mat xyz;
    camera.depthImgToXYZ(depth, xyz);
    // Row 0, column 2 with centre 1, focal length 2 and depth 4 gives x = (2 - 1) / 2 x 4 = 2 and
    // y = (0 - 1) / 2 x 4 = -2. Its distance is sqrt(4 + 4 + 16).
    expectVec(xyz.at<cv::Vec3f>(0, 2), {2.0f, -2.0f, 4.0f});
    cv::Mat distance;
    camera.xyzToDistance(xyz, distance);
    EXPECT_NEAR(distance.at<float>(0, 2), std::sqrt(24.0f), 1e-5f);
}

TEST(TransformedCameraTest, EulerAnglesGiveTheWorldToCameraRotation) {
    ORVTransformedCameraModel camera;
    camera.SetRotationMatrixEuler(0.0f, 0.0f, 0.0f);
    expectMatx(camera.worldToCameraRotation, cv::Matx33f::eye());
    expectMatx(camera.cameraToWorldRotation, cv::Matx33f::eye());
    camera.SetRotationMatrixEuler(0.0f, 0.0f, PI / 2);
    expectMatx(camera.worldToCameraRotation, cv::Matx33f(0, 1, 0, -1, 0, 0, 0, 0, 1));
    camera.Initialize(0.0f, 0.0f, 1.0f, 10, 10, false);
    // The quarter turn about z takes (1, 0, 5) to (0, -1, 5), which projects to (0, -1 / 5) with
    // focal length 1 and centre 0.
    const cv::Vec2f pixel = camera.worldToScreenProjection({1.0f, 0.0f, 5.0f}, true);
    EXPECT_NEAR(pixel[0], 0.0f, 1e-6f);
    EXPECT_NEAR(pixel[1], -1.0f / 5.0f, 1e-6f);
    // The angles come back from the camera-to-world rotation.
    float ax = 0, ay = 0, az = 0;
    camera.SetRotationMatrixEuler(0.1f, -0.2f, 0.3f);
    transMatToAngs(camera.GetTransformation(), ax, ay, az);
    EXPECT_NEAR(ax, 0.1f, 1e-5f);
    EXPECT_NEAR(ay, -0.2f, 1e-5f);
    EXPECT_NEAR(az, 0.3f, 1e-5f);
}

TEST(TransformedCameraTest, TransformationsComposeByPostMultiplication) {
    ORVTransformedCameraModel a, b, c;
    c.SetRotationMatrixEuler(0.2f, 0.0f, 0.0f);
    cv::Matx44f m = c.GetTransformation();
    m(0, 3) = 1.0f;
    m(2, 3) = -2.0f;
    a.AddTransformation(m);
    b.SetTransformation(m);
    expectMatx(a.cameraToWorldRotation, b.cameraToWorldRotation);
    expectVec(a.translation, b.translation);
    a.AddTransformation(m);
    const cv::Matx44f twice = m * m;
    const cv::Matx44f got = a.GetTransformation();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.val[i], twice.val[i], 1e-5f);
    // Both directions of the rotation are stored, so each update has to refresh the inverse as
    // well; their product shows whether they still belong together.
    expectMatx(a.worldToCameraRotation * a.cameraToWorldRotation, cv::Matx33f::eye());
    // A singular rotation leaves a zero inverse, not garbage.
    b.SetTransformation(cv::Matx44f::zeros());
    expectMatx(b.worldToCameraRotation, cv::Matx33f::zeros());
}

TEST(TransformedCameraTest, ViewBackProjectionAndThinCopy) {
    ORVTransformedCameraModel camera;
    camera.Initialize(4.0f, 3.0f, 2.0f, 8, 6, false);
    camera.translation = {1.0f, 2.0f, 3.0f};
    // The camera looks along +z, so the centre is the eye plus (0, 0, 1). Image rows grow
    // downwards, which makes up (0, -1, 0).
    cv::Vec3f eye, center, up;
    camera.GetCameraView(eye, center, up);
    expectVec(eye, {1, 2, 3});
    expectVec(center, {1, 2, 4});
    expectVec(up, {0, -1, 0});
    // The view matrix puts the eye at the origin looking down -z.
    const cv::Matx44f view = camera.GetCameraViewMtx();
    const cv::Vec4f eyeInView = view * cv::Vec4f(1, 2, 3, 1);
    const cv::Vec4f centerInView = view * cv::Vec4f(1, 2, 4, 1);
    EXPECT_NEAR(cv::norm(eyeInView - cv::Vec4f(0, 0, 0, 1)), 0.0, 1e-5);
    EXPECT_NEAR(cv::norm(centerInView - cv::Vec4f(0, 0, -1, 1)), 0.0, 1e-5);

    camera.translation = {5.0f, 0.0f, 0.0f};
    // (6 - 4) / 2 x 2 = 2, and the translation of 5 does not appear: this projection applies the
    // rotation but leaves the result relative to the camera centre.
    expectVec(camera.imgToWorldProjection({6.0f, 3.0f}, 2.0f), {2.0f, 0.0f, 2.0f});

    ORVTransformedCameraModel source;
    source.Initialize(4.0f, 3.0f, 2.0f, 8, 6, true);
    source.SetRotationMatrixEuler(0.0f, 0.3f, 0.0f);
    ORVTransformedCameraModel target;
    target.Initialize(4.0f, 3.0f, 2.0f, 8, 6, true);
    // The target's own table is released first, so the pointer found after the copy can only have
    // come from the source. A thin copy shares the table, and writing to it through one camera
    // would change the other.
    target.rayTable.release();
    source.GetThinCopy(target);
    EXPECT_TRUE(target.buildRayTable);  // equal intrinsics keep the target's flag
    EXPECT_EQ(target.rayTable.data, source.rayTable.data);
    expectMatx(target.cameraToWorldRotation, source.cameraToWorldRotation);
    ORVTransformedCameraModel other;
    source.GetThinCopy(other);
    EXPECT_FALSE(other.buildRayTable);
    EXPECT_EQ(other.imageRect, cv::Rect(0, 0, 8, 6));
}

// The rotation is the identity, so if the translation were added the x values would change from 1
// to 2. The points are rewritten in place, hence the clone taken beforehand.
TEST(TransformedCameraTest, PointImagesRotateWithoutTranslation) {
    ORVTransformedCameraModel camera;
    camera.translation = {1.0f, 0.0f, 0.0f};
    cv::Mat points(1, 2, CV_32FC3, cv::Scalar(1.0f, 2.0f, 3.0f));
    cv::Mat copy = points.clone();
    camera.cameraXYZToWorldXYZ(points);
    EXPECT_EQ(cv::norm(points, copy, cv::NORM_INF), 0.0);
}

// The weight belongs to the first image: 0.25 x 8 + 0.75 x 4 = 5. These values are exact in
// binary, so the comparison allows no tolerance. Images of a different type or size raise
// cv::Exception.
TEST(GeometryUtilsTest, LinCombBlendsByWeightAndRefusesOtherTypes) {
    const cv::Mat a(5, 7, CV_32F, cv::Scalar(8.0f));
    const cv::Mat b(5, 7, CV_32F, cv::Scalar(4.0f));
    const struct {
        float weight;
        float expected;
    } cases[] = {{1.0f, 8.0f}, {0.0f, 4.0f}, {0.25f, 5.0f}};
    for (const auto& c : cases) {
        cv::Mat out;
        lincomb(a, b, cv::Mat(5, 7, CV_32F, cv::Scalar(c.weight)), out);
        ASSERT_EQ(out.size(), a.size());
        EXPECT_EQ(cv::norm(out, cv::Mat(5, 7, CV_32F, cv::Scalar(c.expected)), cv::NORM_INF), 0.0) << c.weight;
    }
    cv::Mat out;
    EXPECT_THROW(lincomb(a, cv::Mat(5, 7, CV_8U), a, out), cv::Exception);
    EXPECT_THROW(lincomb(a, cv::Mat(4, 7, CV_32F), a, out), cv::Exception);
    EXPECT_THROW(ApplyTrans(cv::Mat(2, 2, CV_8UC3), cv::Matx33f::eye(), out), cv::Exception);
}

TEST(GeometryUtilsTest, ChannelSumsCloneWithRoiAndHomogeneousForms) {
    cv::Mat sums;
    SumChannels(cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), sums, CV_32F);
    EXPECT_EQ(sums.type(), CV_32FC1);
    EXPECT_EQ(sums.size(), cv::Size(2, 2));
    EXPECT_EQ(cv::norm(sums, cv::Mat(2, 2, CV_32F, cv::Scalar(6.0f)), cv::NORM_INF), 0.0);

    // Cloning with the region copies the whole parent and places the same window in the copy, so
    // locateROI still finds 10 x 8 and the offset (3, 1).
    cv::Mat parent(8, 10, CV_8U);
    cv::randu(parent, 0, 255);
    const cv::Mat view = parent(cv::Rect(3, 1, 2, 2));
    cv::Mat copy;
    MatCloneWithROI(view, copy);
    cv::Size whole;
    cv::Point offset;
    copy.locateROI(whole, offset);
    EXPECT_EQ(whole, cv::Size(10, 8));
    EXPECT_EQ(offset, cv::Point(3, 1));
    EXPECT_EQ(cv::norm(copy, view, cv::NORM_INF), 0.0);
    // Adding 1 guarantees a value different from the original pixel, so the check below would
    // notice if both images shared memory.
    const std::uint8_t before = view.at<std::uint8_t>(0, 0);
    copy.setTo(static_cast<std::uint8_t>(before + 1));
    EXPECT_EQ(view.at<std::uint8_t>(0, 0), before);

    const cv::Matx33f r(0, -1, 0, 1, 0, 0, 0, 0, 1);
    const cv::Vec3f t(1, 2, 3);
    cv::Matx44f m;
    ConvertRTToHomogeneous(r, t, m);
    cv::Matx33f r2;
    cv::Vec3f t2;
    ConvertHomogeneousToRT(m, r2, t2);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(t2, t);
    cv::Mat moved;
    // The rotation takes (1, 0, 0) to (0, 1, 0), and adding (1, 2, 3) gives (1, 3, 3). A 4 x 4
    // matrix yields four channels, the last being 1.
    ApplyTrans(cv::Mat(1, 1, CV_32FC3, cv::Scalar(1, 0, 0)), m, moved);
    ASSERT_EQ(moved.channels(), 4);
    EXPECT_EQ(moved.at<cv::Vec4f>(0, 0), cv::Vec4f(1, 3, 3, 1));
    // The angles start at values different from the expected ones, so an output left unwritten
    // fails the test.
    float ax = 1, ay = 1, az = 0;
    transMatToAngs(m, ax, ay, az);
    EXPECT_NEAR(ax, 0.0f, 1e-6f);
    EXPECT_NEAR(ay, 0.0f, 1e-6f);
    EXPECT_NEAR(az, PI / 2, 1e-6f);
}

// Truncation goes towards zero, so negative values differ from rounding to nearest: -1.7 + 0.5 =
// -1.2 becomes -1, not -2.
TEST(GeometryUtilsTest, PointRoundingTruncatesAfterAddingAHalf) {
    const struct {
        cv::Vec2f in;
        cv::Point out;
    } cases[] = {{{2.5f, -0.5f}, {3, 0}}, {{-1.7f, 1.49f}, {-1, 1}}};
    for (const auto& c : cases)
        EXPECT_EQ(vec2fToPoint(c.in), c.out);
}

// The area does not depend on the winding direction, and fewer than three points give 0. A
// rectangle of width 5 spans pixel centres 0 to 4, hence 4 x 4 = 16. The triangle has area 18 and
// loses a corner of area 2 left of x = 0, which also leaves 16.
TEST(GeometryUtilsTest, PolygonAreasAndClipping) {
    const std::vector<cv::Vec2f> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_FLOAT_EQ(pgnArea(square), 4.0f);
    EXPECT_FLOAT_EQ(pgnArea({square.rbegin(), square.rend()}), 4.0f);
    EXPECT_FLOAT_EQ(pgnArea({{1, 1}}), 0.0f);
    EXPECT_FLOAT_EQ(pgnArea({}), 0.0f);

    const std::vector<cv::Vec2f> big{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct {
        std::vector<cv::Vec2f> polygon;
        cv::Rect rect;
        float area;
    } cases[] = {
        {big, {0, 0, 5, 5}, 16.0f},  // boundaries at 0 and 4
        {big, {20, 20, 5, 5}, 0.0f},
        {square, {0, 0, 100, 100}, 4.0f},
        {{{-2, 0}, {4, 0}, {4, 6}}, {0, 0, 100, 100}, 16.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(pgnScreenIntersectionAreaSutherland(c.polygon, c.rect), c.area) << c.rect;
}

TEST(GeometryUtilsTest, FrameOverlapOfFacingAndOpposedCameras) {
    ORVTransformedCameraModel a, b;
    a.Initialize(50.0f, 50.0f, 100.0f, 101, 101, false);
    b.Initialize(50.0f, 50.0f, 100.0f, 101, 101, false);
    // The same camera sees its own whole frame: 100 x 100 between pixel centres.
    EXPECT_NEAR(cameraFrameOverlap(a, b, 10.0f), 10000.0f, 1.0f);
    // Half a turn about y makes the second camera look the other way, so none of the plane at
    // depth 10 seen by the first falls into its frame.
    b.SetRotationMatrixEuler(0.0f, PI, 0.0f);
    EXPECT_FLOAT_EQ(cameraFrameOverlap(a, b, 10.0f), 0.0f);
}

TEST(GeometryUtilsTest, EndingsFilesAndMaskExtent) {
    // Case is forgiven just when the text carries the ending wholly in upper or wholly in lower
    // case; the mixed .Mp4 does not match. A text shorter than the ending is a plain mismatch.
    const struct {
        const char* text;
        const char* ending;
        bool match;
    } endings[] = {{"a.jpg", ".JPG", true},
                   {"a.JPG", ".jpg", true},
                   {"a.Mp4", ".mp4", false},
                   {"abc", ".mp4", false},
                   {"a.mp4", ".mp4", true}};
    for (const auto& e : endings)
        EXPECT_EQ(hasEnding(e.text, e.ending), e.match) << e.text << " " << e.ending;

    QuorTesting::TempFolder folder;
    const std::string file = folder.write("x.bin", "1");
    EXPECT_TRUE(isFile(file));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_TRUE(isDirectory(folder.path()));
    EXPECT_FALSE(isFile(folder.path()));
    EXPECT_FALSE(isFile(folder.file("missing")));

    int first = 0, last = 0;
    EXPECT_TRUE(findFirstLastValid({0, 0, 5, 0, 7, 0}, first, last));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    // Zeros between valid entries do not matter above, but with no valid entry at all first
    // becomes the size, 3, and last becomes -1. A loop from first to last then runs zero times.
    EXPECT_FALSE(findFirstLastValid({0, 0, 0}, first, last));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, -1);
}

}  // namespace
}  // namespace ORV_STEREO
