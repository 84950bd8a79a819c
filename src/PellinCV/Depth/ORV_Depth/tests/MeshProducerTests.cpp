/*
 * Drives ORV_Mesh_Producer_Module through its parameters, input wrapping, preprocessing,
 * coordinate transform, mesh export and rotation outputs, checking both the numbers and the log.
 * The fixture hands the module a common data object, and a test either points that object at an
 * input record or writes maps and calibration into it directly. Results are then read back from
 * the common data or from the module's own buffers. Log lines reach a shared list through a static
 * callback, so set-up empties the list and tear-down detaches the callback. Tests that expect a
 * particular count may clear the list again midway.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
// Lines captured since the last clear. keepLine appends and linesWith counts, both under the mutex
// above.
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines that contain the text, not occurrences: a line holding it twice adds 1. The match
// is by substring, so "MeshMaxZ=1" would also count a line ending in "MeshMaxZ=1000".
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines) {
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// With maps a quarter of the colour size, the focal length becomes 400 / 4 = 100 map pixels.
// Multiplied by the baseline of 60 this gives 6000, the number that disparities divide to give
// depth in millimetres.
constexpr float FOCAL = 400.0f;  // colour-input pixels
constexpr float BASELINE = 60.0f;

// Fills calibration set 0 only, with the principal point at the image centre. Tests that call a
// step directly need this because no input record supplies the camera for them.
void calibrate(ORVCommonStereoData& d, float width, float height) {
    d.setCalibrationFloat(CalibrationBlock::BASELINE, BASELINE);
    d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, FOCAL);
    d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 4, width / 2);
    d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 8, height / 2);
    d.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, width);
    d.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, height);
}

// A textured colour image of 4 x the disparity's size and a disc standing
// before a plane (disparities 24 and 6).
struct Scene {
    cv::Mat colour, disparity;
};
// The default scene has a disc of radius 10 around (24, 20) in a 48 x 40 map, with a 192 x 160
// colour image. The noise comes from OpenCV's shared generator, so its pixels depend on earlier
// draws; tests should not rely on exact colours.
Scene discScene(int cols = 48, int rows = 40) {
    Scene s;
    s.disparity = cv::Mat(rows, cols, CV_32F, cv::Scalar(6.0f));
    cv::circle(s.disparity, cv::Point(cols / 2, rows / 2), rows / 4, cv::Scalar(24.0f), cv::FILLED);
    s.colour.create(rows * 4, cols * 4, CV_8UC3);
    cv::randu(s.colour, cv::Scalar::all(0), cv::Scalar::all(255));
    // Blurring turns per-pixel noise into patches several pixels wide, so some texture survives a
    // reduction to a quarter of the size.
    cv::GaussianBlur(s.colour, s.colour, cv::Size(9, 9), 3.0);
    return s;
}

// Describes a matrix without copying it, so the matrix must outlive every use of the slot. The
// stride is in bytes: 12 pixels of CV_8UC3 give 36, and 3 floats give 12. The element depth is not
// recorded, only the channel count.
ORVInputImage slotOf(const cv::Mat& m) {
    ORVInputImage slot;
    slot.data = m.data;
    slot.width = m.cols;
    slot.height = m.rows;
    slot.stride = static_cast<std::int32_t>(m.step[0]);
    slot.channels = m.channels();
    return slot;
}

class MeshProducerTest : public testing::Test {
protected:
    // The reporting level and the callback are static, so they outlast a single test and must be
    // set up again here and put back in TearDown.
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG1;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        // Several tests call SetInputs, PreprocessImgs or ComputeRotParameters without going
        // through ProcessFrame, so the module needs its data pointer beforehand.
        module.m_pCommonData = &data;
    }
    void TearDown() override {
        Output2FILE::m_CustomCB = nullptr;
        StereoLog::ReportingLevel() = logDEBUG4;
    }
    // SetParam takes the value through a pointer to double, whatever type the parameter is stored
    // as. A refused id fails the test but does not stop it.
    void setParam(int id, double value) { EXPECT_TRUE(module.SetParam(id, &value)); }

    // Declared before the module so that it is destroyed after it; the module holds a pointer to
    // this object.
    ORVCommonStereoData data;
    // The flag true makes ProcessFrame read the input record; a module built with false works on
    // what the common data already holds.
    ORV_Mesh_Producer_Module module{"ORV_Mesh_Producer", true};
};

TEST_F(MeshProducerTest, ParametersAreClampedAndTruncated) {
    struct Case {
        int id;
        double value;
        // A pointer to member lets one table check different fields of the module.
        float ORV_Mesh_Producer_Module::*read;
        float stored;
        const char* logged;
    };
    // The fraction is held within 0.1 to 1, so 5.0 is stored as 1 and 0.05 as 0.1. The experiment
    // number drops its decimals: 1.9 becomes 1 and -0.7 becomes 0, where rounding would give 2 and
    // -1.
    const Case cases[] = {
        {StereoParams::SetFocusRegionFraction, 5.0, &ORV_Mesh_Producer_Module::focusRegionFractionX, 1.0f,
         "StereoParams::SetFocusRegionFraction=1"},
        {StereoParams::SetFocusRegionFraction, 0.05, &ORV_Mesh_Producer_Module::focusRegionFractionY, 0.1f,
         "StereoParams::SetFocusRegionFraction=0.1"},
        {StereoParams::MeshExperimentNumber, 1.9, &ORV_Mesh_Producer_Module::meshExperimentNumber, 1.0f,
         "StereoParams::MeshExperimentNumber=1"},
        {StereoParams::MeshExperimentNumber, -0.7, &ORV_Mesh_Producer_Module::meshExperimentNumber, 0.0f,
         "StereoParams::MeshExperimentNumber=0"},
        {StereoParams::MeshMaxZ, 1000.0, &ORV_Mesh_Producer_Module::meshMaxZ, 1000.0f, "StereoParams::MeshMaxZ=1000"},
        {StereoParams::MeshTargetPixMovement, 12.5, &ORV_Mesh_Producer_Module::meshTargetPixMovement, 12.5f,
         "StereoParams::MeshTargetPixMovement=12.5"},
    };
    for (const Case& c : cases) {
        setParam(c.id, c.value);
        EXPECT_EQ(module.*c.read, c.stored) << c.logged;
        // The log shows the stored value, not the one passed in, and each accepted call writes one
        // such line.
        EXPECT_EQ(linesWith(c.logged), 1) << c.logged;
    }
    // One parameter sets both axes; the table above read X after the first call and Y after the
    // second.
    EXPECT_EQ(module.focusRegionFractionX, module.focusRegionFractionY);
    const double v = 3.0;
    const std::size_t before = g_lines.size();
    // An id the module does not handle returns false and must leave no trace in the log.
    EXPECT_FALSE(module.SetParam(34, &v));
    EXPECT_EQ(g_lines.size(), before);
    EXPECT_TRUE(module.SetParam(StereoParams::DevModeEnable, &v));
}

TEST_F(MeshProducerTest, InputRecordSlotsAreWrappedOrRefused) {
    const cv::Mat colour(8, 12, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat disparity(2, 3, CV_32F, cv::Scalar(5.0f));
    ORVStereoInput record;
    record.images[StereoInputSlot::LEFT_RGB] = slotOf(colour);
    record.images[StereoInputSlot::LEFT_DISPARITY] = slotOf(disparity);
    record.images[StereoInputSlot::LEFT_DISPARITY].stride = 0;  // packed
    ORVInputImage oneRow = slotOf(disparity);
    oneRow.height = 1;
    oneRow.stride = 3;  // below the row, but a single row is packed anyway
    record.images[StereoInputSlot::LEFT_CONFIDENCE] = oneRow;
    // Negative sizes or strides would make headers reaching outside the buffer.
    ORVInputImage backwards = slotOf(colour);
    // The true row size, 12 x 3 = 36 bytes, with its sign turned round.
    backwards.stride = -36;
    record.images[StereoInputSlot::RIGHT_RGB] = backwards;
    ORVInputImage negative = slotOf(disparity);
    negative.width = -3;
    negative.stride = 0;
    record.images[StereoInputSlot::RIGHT_DISPARITY] = negative;
    ORVInputImage upwards = slotOf(disparity);
    upwards.height = -2;
    record.images[StereoInputSlot::RIGHT_CONFIDENCE] = upwards;
    record.baseline = 61.0f;
    record.focalLength = 300.0f;
    record.principalPointX = 6.0f;
    record.principalPointY = 4.0f;
    // This ends up in m_secondaryPrincipalPoint at index 1, the same index as the calibration set
    // chosen on the next line.
    record.secondPrincipalPointX = 7.0f;
    record.calibrationSetB = true;
    // A marker in set 0, so that a write to the wrong set would show up.
    data.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, 111.0f);
    data.m_pInput = &record;
    ASSERT_TRUE(module.SetInputs());

    // Equal data pointers prove that the frame borrows the record's buffer, so the caller's image
    // must stay alive while the frame is used.
    EXPECT_EQ(data.m_leftRectified.data, colour.data);  // a header, no copy
    EXPECT_EQ(data.m_leftUnfiltered.data, colour.data);
    // Stride 0 was resolved to the packed row: 3 floats of 4 bytes.
    EXPECT_EQ(data.m_leftDisparity[0].step[0], 12u);
    EXPECT_EQ(data.m_leftConfidence[0].size(), cv::Size(3, 1));
    // The three slots with negative values stay empty and log one "ignored" line each, while
    // SetInputs still succeeds.
    EXPECT_TRUE(data.m_rightRectified.empty());
    EXPECT_TRUE(data.m_rightDisparity[0].empty());
    EXPECT_TRUE(data.m_rightConfidence[0].empty());
    EXPECT_TRUE(data.m_leftPyramid[0].empty());  // null slot
    EXPECT_EQ(linesWith("ignored"), 3);
    // Calibration set 1 takes the camera; set 0 keeps its values.
    EXPECT_TRUE(data.m_bRightPrimary);
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::SET1_CAMERA), 300.0f);
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::SET1_CAMERA + 8), 4.0f);
    // The record was given no separate calibration size; 12 x 8 is the size of the colour image.
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::SET1_WIDTH), 12.0f);
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::SET1_HEIGHT), 8.0f);
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::SET0_CAMERA), 111.0f);
    EXPECT_EQ(data.calibrationFloat(CalibrationBlock::BASELINE), 61.0f);
    EXPECT_EQ(data.m_secondaryPrincipalPoint[1].x, 7.0f);
}

// Unlike negative values, which are logged and skipped, a positive stride that OpenCV rejects
// throws. A colour row needs 36 bytes, so 12 is too short; 14 covers the 12 bytes of a float row
// but would misalign the next one.
TEST_F(MeshProducerTest, StridesTheImageCannotTakeFailTheWrapping) {
    const cv::Mat colour(8, 12, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat disparity(2, 3, CV_32F, cv::Scalar(5.0f));
    struct Case {
        const char* what;
        int slot;
        ORVInputImage image;
        std::int32_t stride;
    };
    const Case cases[] = {
        {"colour stride below a row", StereoInputSlot::LEFT_RGB, slotOf(colour), 12},
        {"float stride not a multiple of 4", StereoInputSlot::LEFT_DISPARITY, slotOf(disparity), 14},
    };
    for (const Case& c : cases) {
        ORVStereoInput record;
        // Only one slot is filled per record, so an exception can come from that slot alone.
        record.images[c.slot] = c.image;
        record.images[c.slot].stride = c.stride;
        data.m_pInput = &record;
        EXPECT_THROW(module.SetInputs(), cv::Exception) << c.what;
    }
}

TEST_F(MeshProducerTest, FrameWithoutRecordOrDisparityEndsEmpty) {
    // Leftovers of an earlier frame: the mesh must be cleared, while the rotation output must
    // survive a frame that computes nothing.
    data.m_meshVertices.assign(3, cv::Point3f(1, 2, 3));
    data.m_meshRotationAngle = 77.0f;
    // Missing input is not an error: ProcessFrame still returns true and leaves an empty mesh.
    ASSERT_TRUE(module.ProcessFrame(&data));  // no record was ever set
    EXPECT_TRUE(data.m_meshVertices.empty());
    EXPECT_EQ(data.m_meshRotationAngle, 77.0f);
    EXPECT_EQ(linesWith("No input record"), 1);

    // Without reading the record, the module works on what the frame holds.
    ORV_Mesh_Producer_Module manual("ORV_Mesh_Producer", false);
    // Drops the first module's lines so that the count below belongs to the second module alone.
    g_lines.clear();
    ASSERT_TRUE(manual.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Inputs were set"), 0);
    EXPECT_EQ(data.m_meshRotationAngle, 77.0f);
}

TEST_F(MeshProducerTest, DiscSceneThroughTheRecord) {
    const Scene s = discScene();
    ORVStereoInput record;
    record.images[StereoInputSlot::LEFT_RGB] = slotOf(s.colour);
    record.images[StereoInputSlot::LEFT_DISPARITY] = slotOf(s.disparity);
    record.baseline = BASELINE;
    record.focalLength = FOCAL;
    record.principalPointX = static_cast<float>(s.colour.cols) / 2;
    record.principalPointY = static_cast<float>(s.colour.rows) / 2;
    data.m_pInput = &record;
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Inputs were set"), 1);
    EXPECT_EQ(linesWith("compute mesh time ="), 1);
    EXPECT_EQ(linesWith("Quad tree  time ="), 1);
    ASSERT_FALSE(data.m_meshTriangles.empty());
    ASSERT_FALSE(data.m_backMeshTriangles.empty());
    ASSERT_FALSE(data.m_meshBackTexture.empty());
    EXPECT_EQ(data.m_meshBackTexture.type(), CV_8UC3);
    for (const cv::Point3f& v : data.m_meshVertices) {
        ASSERT_LT(v.z, 0.0f);  // in front of the camera, centimetres
        // The limit is the depth of disparity 5: 6000 / 5 = 1200 mm, or 120 cm. The plane at
        // disparity 6 lies at 100 cm and the disc at 25 cm, which leaves a margin for smoothing.
        ASSERT_GT(v.z, -BASELINE * FOCAL / 4 / 5.0f * 0.1f);
    }
    for (const cv::Point2f& t : data.m_backMeshTexCoords) {
        ASSERT_GE(t.x, 0.0f);
        ASSERT_LE(t.x, 1.0f);
        ASSERT_GE(t.y, 0.0f);
        ASSERT_LE(t.y, 1.0f);
    }
    for (const cv::Vec3i& f : data.m_backMeshTriangles) {
        for (int c = 0; c < 3; ++c) {
            // The cast turns a negative index into a huge one, so this single comparison checks
            // both ends of the range.
            ASSERT_LT(static_cast<std::size_t>(f[c]), data.m_backMeshVertices.size());
        }
    }
    EXPECT_GT(data.m_meshRotationAngle, 0.0f);
    EXPECT_GT(data.m_meshRotationVector.x, 0.0f);
    // Both components hold the same tilt angle.
    EXPECT_EQ(data.m_meshRotationVector.x, data.m_meshRotationVector.y);

    // The next frame starts afresh: the same input gives the same mesh.
    const std::size_t faces = data.m_meshTriangles.size();
    // Without clearing at the start of a frame, the second run would append to the first mesh and
    // the face count would grow.
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_meshTriangles.size(), faces);
}

TEST_F(MeshProducerTest, RightViewMeshesFillTheirOwnBuffersAndStayUnexported) {
    const Scene s = discScene();
    // Right-view disparities are given with the opposite sign. The matrix is named because the
    // record only borrows its buffer, which must last until ProcessFrame returns.
    const cv::Mat rightDisparity = -s.disparity;
    ORVStereoInput record;
    record.images[StereoInputSlot::LEFT_RGB] = slotOf(s.colour);
    record.images[StereoInputSlot::RIGHT_RGB] = slotOf(s.colour);
    record.images[StereoInputSlot::LEFT_DISPARITY] = slotOf(s.disparity);
    record.images[StereoInputSlot::RIGHT_DISPARITY] = slotOf(rightDisparity);
    record.baseline = BASELINE;
    record.focalLength = FOCAL;
    record.principalPointX = static_cast<float>(s.colour.cols) / 2;
    record.principalPointY = static_cast<float>(s.colour.rows) / 2;
    data.m_pInput = &record;
    module.rightMeshEnable = 1.0f;
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("compute right mesh time ="), 1);
    ASSERT_FALSE(module.rightFrontFaces.empty());
    ASSERT_FALSE(module.rightBackFaces.empty());
    // Vertices, aux values and texture coordinates are parallel arrays addressed by the same face
    // indices, so their sizes must agree.
    EXPECT_EQ(module.rightFrontVertexAux.size(), module.rightFrontVertices.size());
    EXPECT_EQ(module.rightFrontTexCoords.size(), module.rightFrontVertices.size());
    EXPECT_EQ(module.rightBackVertexAux.size(), module.rightBackVertices.size());
    EXPECT_EQ(module.rightBackTexCoords.size(), module.rightBackVertices.size());
    // Only the left view is exported.
    EXPECT_EQ(data.m_meshVertices.size(), module.frontVertices.size());
    EXPECT_EQ(data.m_meshTriangles.size(), module.frontFaces.size());
    EXPECT_EQ(data.m_backMeshTriangles.size(), module.backFaces.size());

    // Must empty all twelve module arrays, the right view's included, and the exported copies in
    // the common data as well.
    module.ClearMeshData();
    for (const MeshPointArray* points : {&module.frontVertices, &module.frontVertexAux, &module.backVertices,
                                         &module.backVertexAux, &module.rightFrontVertices, &module.rightFrontVertexAux,
                                         &module.rightBackVertices, &module.rightBackVertexAux}) {
        EXPECT_TRUE(points->empty());
    }
    for (const MeshTexCoordArray* tex :
         {&module.frontTexCoords, &module.backTexCoords, &module.rightFrontTexCoords, &module.rightBackTexCoords}) {
        EXPECT_TRUE(tex->empty());
    }
    for (const MeshFaceArray* faces :
         {&module.frontFaces, &module.backFaces, &module.rightFrontFaces, &module.rightBackFaces}) {
        EXPECT_TRUE(faces->empty());
    }
    EXPECT_TRUE(data.m_meshVertices.empty() && data.m_backMeshTriangles.empty());
}

TEST_F(MeshProducerTest, PreprocessingPathsAndSizeErrors) {
    const Scene s = discScene(32, 24);
    // Written straight into the common data, so SetInputs plays no part here.
    data.m_leftDisparity[0] = -s.disparity;  // only magnitudes count
    module.leftImage = s.colour;
    cv::Mat a, b, c;
    module.PreprocessImgs(a, b, c, true);
    ASSERT_EQ(a.size(), s.disparity.size());
    EXPECT_EQ(b.type(), CV_32FC1);
    EXPECT_EQ(linesWith("Image resizing time ="), 1);
    // Row 12, column 16 is the disc's centre and (2, 2) lies on the plane. The raw gap is 24 - 6 =
    // 18; asking for only 5 tolerates smoothing.
    EXPECT_GT(a.at<float>(12, 16), a.at<float>(2, 2) + 5.0f);  // the disc stands out
    cv::Mat positive, b2, c2;
    data.m_leftDisparity[0] = s.disparity;
    module.PreprocessImgs(positive, b2, c2, true);
    // Exact equality is intended: the sign must be gone before any filtering, or the results could
    // differ.
    EXPECT_EQ(cv::norm(a, positive, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(b, b2, cv::NORM_INF), 0.0);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(b, &lo, &hi);
    EXPECT_LT(lo, 0.0);  // the rim shows as a sign change
    EXPECT_GT(hi, 0.0);

    setParam(StereoParams::MeshExperimentNumber, 1.0);
    g_lines.clear();
    module.leftImage = cv::Mat();  // the experiment path needs no colour
    module.PreprocessImgs(a, b, c, true);
    EXPECT_EQ(linesWith("Image resizing"), 0);

    setParam(StereoParams::MeshExperimentNumber, 0.0);
    // cv::Exception does not derive from std::runtime_error, so this check and the one below tell
    // the missing image apart from the size mismatch.
    EXPECT_THROW(module.PreprocessImgs(a, b, c, true), std::runtime_error);  // no colour to reduce
    // 64 x 48 reduces to 16 x 12, against a map of 32 x 24.
    module.leftImage = cv::Mat(s.colour, cv::Rect(0, 0, 64, 48));            // a quarter is not the map's size
    EXPECT_THROW(module.PreprocessImgs(a, b, c, true), cv::Exception);
}

TEST_F(MeshProducerTest, WorldCoordinates) {
    calibrate(data, 640, 480);  // at the map's scale: f' 100, (cx', cy') (80, 60), F = 6000
    // Each vertex enters as column, row and disparity; each aux entry as disparity and flag.
    MeshPointArray v = {{80, 60, 0}, {80, 60, 20}, {80, 61, 20}, {90, 60, 0.5f}};
    MeshPointArray aux = {{0, 0, 0}, {20, 1, 0}, {20, 0, 0}, {0.5f, 0, 0}};
    // The 4 is the colour-to-map scale, not the vertex count: the one-vertex list further down
    // passes 4 too.
    module.transformVerticesToXYZ(v, aux, 4);
    EXPECT_FLOAT_EQ(v[0][2], -6553.5f);  // disparity 0: F / 0.0001 capped at 65535 mm
    EXPECT_EQ(v[1][0], 0.0f);            // the principal point at any depth
    EXPECT_EQ(v[1][1], 0.0f);
    // 6000 / 20 = 300 mm, exported as -30 cm because the camera looks along negative z.
    EXPECT_FLOAT_EQ(v[1][2], -30.0f);
    EXPECT_LT(v[2][1], 0.0f);  // one row below: y points up
    // The aux disparity 20 comes out as a depth in the third component, while the flag in the
    // second passes through unchanged.
    EXPECT_FLOAT_EQ(aux[1][2], -30.0f);
    EXPECT_EQ(aux[1][1], 1.0f);

    setParam(StereoParams::MeshMaxZ, 1000.0);
    data.setCalibrationFloat(CalibrationBlock::BASELINE, 10.0f);  // F = 1000: d 0.5 is 2000 mm
    MeshPointArray v2 = {{80, 60, 0.5f}};
    MeshPointArray aux2 = {{0.5f, 0, 0}};
    module.transformVerticesToXYZ(v2, aux2, 4);
    // The 2000 mm is cut to MeshMaxZ, 1000 mm, giving -100 cm. The cap applies to the vertex and
    // to its aux depth alike.
    EXPECT_FLOAT_EQ(v2[0][2], -100.0f);
    EXPECT_FLOAT_EQ(aux2[0][2], -100.0f);
}

TEST_F(MeshProducerTest, MergedMeshesOffsetTheSecondFaces) {
    MeshArrays one, two, merged;
    one.vertices.assign(3, cv::Vec3f(1, 1, 1));
    one.aux = one.vertices;
    one.texCoords.assign(3, cv::Vec2f(0, 0));
    one.faces.emplace_back(0, 1, 2);
    two.vertices.assign(2, cv::Vec3f(2, 2, 2));
    two.aux = two.vertices;
    two.texCoords.assign(2, cv::Vec2f(1, 1));
    // A degenerate face is enough here, as only its indices matter.
    two.faces.emplace_back(0, 1, 1);
    ORV_Mesh_Producer_Module::AddMeshes(one.vertices, one.texCoords, one.aux, one.faces, two.vertices, two.texCoords,
                                        two.aux, two.faces, merged.vertices, merged.texCoords, merged.aux,
                                        merged.faces);
    ASSERT_EQ(merged.vertices.size(), 5u);
    ASSERT_EQ(merged.faces.size(), 2u);
    // The first mesh has 3 vertices, so 3 is added to each index of (0, 1, 1). Without the offset
    // the face would point into the first mesh.
    EXPECT_EQ(merged.faces[1], cv::Vec3i(3, 4, 4));
    EXPECT_EQ(merged.texCoords[4], cv::Vec2f(1, 1));

    // The merged export (a fixed setting) logs its counts.
    module.separateOutputsEnable = 0.0f;
    // Keeps the vertices out of the camera transform, so the export can be checked against the
    // plain input values.
    module.worldCoordinatesEnable = 0.0f;
    module.frontVertices = one.vertices;
    module.frontVertexAux = one.aux;
    module.frontTexCoords = one.texCoords;
    module.frontFaces = one.faces;
    module.backVertices = two.vertices;
    module.backVertexAux = two.aux;
    module.backTexCoords = two.texCoords;
    module.backFaces = two.faces;
    module.PrepareOutputs();
    EXPECT_EQ(data.m_meshTriangles.size(), 2u);
    // The aux export is a flat list of floats: 5 vertices times 3 components.
    EXPECT_EQ(data.m_meshAux.size(), 15u);
    // Without world coordinates the input x of 1 is exported negated and divided by 1000.
    EXPECT_FLOAT_EQ(data.m_meshVertices[0].x, -0.001f);
    // The missing space after the 5 belongs to the logged text and must match it.
    EXPECT_EQ(linesWith("Created a mesh with 5vertices and 2 faces"), 1);
}

TEST_F(MeshProducerTest, RotationFromTheFocusSquare) {
    calibrate(data, 640, 480);  // scale 4 for a 160 x 120 map
    struct Case {
        const char* name;
        cv::Size size;
        double fraction;
        bool columnRamp;  // A(x, y) = x, else constant 50
        float median;
        float steepness;
    };
    // With an even number of samples the lower middle value is the median: columns 48 to 111 give
    // 79, not 79.5.
    const Case cases[] = {
        // Side 64 at (48, 28): columns 48..111, the median column 79; the
        // horizontal steps are -2.
        {"square 64 at (48, 28)", {160, 120}, 0.4, true, 79.0f, 2.0f},
        {"side 1: median term 0.3", {5, 5}, 0.1, false, 0.3f, 1.0f},
        {"flat map: steepness 1", {160, 120}, 0.4, false, 50.0f, 1.0f},
        // Side 180 at (70, 0), as tall as the map: columns 70..249.
        {"fraction 0.5625 on 16:9", {320, 180}, 0.5625, true, 159.0f, 2.0f},
        // Side 320, at most the width.
        {"fraction 2 on a square map", {100, 100}, 2.0, true, 49.0f, 2.0f},
    };
    for (const Case& c : cases) {
        cv::Mat a(c.size, CV_32F, cv::Scalar(50.0f));
        if (c.columnRamp) {
            // Each column holds its own index, so the median directly reveals which columns the
            // square covered.
            for (int x = 0; x < a.cols; ++x) {
                a.col(x).setTo(static_cast<float>(x));
            }
        }
        // Keeps the scale at 4 for every map size, since it follows from the calibrated width over
        // the map width.
        data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, static_cast<float>(c.size.width * 4));
        setParam(StereoParams::SetFocusRegionFraction, c.fraction);
        ASSERT_NO_THROW(module.ComputeRotParameters(a)) << c.name;
        // First case: 100 x 60 / 79 is about 75.9 mm, and the tilt is atan(5 / 2 x 60 / 75.9),
        // about 1.10 radians. The flat map gives 120 mm and atan(2.5).
        const float zp = FOCAL / 4.0f * BASELINE / c.median;
        const float angle = std::atan(20.0f / 4.0f / c.steepness * BASELINE / zp);
        // Despite its name, this field carries the pivot depth in centimetres; the angles are in
        // m_meshRotationVector.
        EXPECT_FLOAT_EQ(data.m_meshRotationAngle, zp * 0.1f) << c.name;
        EXPECT_FLOAT_EQ(data.m_meshRotationVector.x, angle) << c.name;
        EXPECT_FLOAT_EQ(data.m_meshRotationVector.y, angle) << c.name;
    }
    EXPECT_EQ(linesWith("Rotation pivot="), 5);

    // The side is bounded by the width only: a square taller than the map
    // fails the frame and keeps the previous outputs.
    const float pivot = data.m_meshRotationAngle;
    const cv::Point2f angles = data.m_meshRotationVector;
    cv::Mat wide(180, 320, CV_32F, cv::Scalar(50.0f));
    data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, 1280.0f);
    // The square would be 320 on a side, but the map has only 180 rows.
    setParam(StereoParams::SetFocusRegionFraction, 1.0);
    EXPECT_THROW(module.ComputeRotParameters(wide), cv::Exception);
    EXPECT_EQ(data.m_meshRotationAngle, pivot);
    EXPECT_EQ(data.m_meshRotationVector, angles);
    // Still five: the exception leaves before the pivot is logged or stored.
    EXPECT_EQ(linesWith("Rotation pivot="), 5);
}

}  // namespace
}  // namespace ORV_STEREO
