/*
 * Runs the calibration reader and the calibration adjuster through ProcessFrame and checks what
 * they leave in an ORVCommonStereoData, the object that carries tables, cameras, homographies and
 * flags from one module to the next. The fixture writes a small calibration file into a temporary
 * folder and routes log output into g_lines, so tests can also count messages. When both modules
 * run, the reader goes first in each frame, because the adjuster turns the cameras that the reader
 * has published. Expected numbers follow from the small board calibration: a 640 x 480 input, a 64
 * x 48 table and focal lengths of 500 and 50.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_CalibrationAdjuster_Module.h"
#include "src/PellinCV/Depth/ORV_CalibrationReader_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/PolynomialRecords.h"

#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

using namespace CalibBuffer;

// Held while a line is appended or counted, so a message logged from another thread cannot move
// the vector's storage under a running search.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Has the plain function signature that the log callback needs, which is why the lines live in a
// global rather than in the fixture. The text is copied into a string, so the pointer need not
// outlive the call.
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line holding the text twice adds one. Tests clear g_lines
// before a case when they need a count that belongs to that case alone.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}

std::vector<unsigned char> smallCalibration(float version = 3.1f) {
    return StereoTesting::smallBoardCalibration(version);
}

class CalibrationReaderTest : public testing::Test {
protected:
    // The log level is set low enough for the messages the tests count, and old lines are dropped
    // before the callback is installed. The folder layout is the one the reader derives from a
    // base path and the ID A123: Tarnwick_A123/tarnwick.clb.
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        temp = std::make_unique<QuorTesting::TempFolder>();
        folder = temp->path();
        std::filesystem::create_directories(folder / "Tarnwick_A123");
        write(folder / "Tarnwick_A123" / "tarnwick.clb", smallCalibration());
    }
    // The callback is static and outlives the fixture, so it is taken out again; otherwise later
    // tests in the same program would keep filling g_lines.
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are flushed
    // before a reader opens the file.
    static void write(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Builds a reader with the constructor arguments that these tests do not vary held fixed.
    // Without a buffer it passes a null pointer and size 0, which selects reading from the path.
    // The module receives a raw pointer into the vector, so the callers here keep that vector
    // alive longer than the module.
    static ORV_CalibrationReader_Module reader(const std::string& id, const std::string& path, bool useId,
                                               const std::vector<unsigned char>* bytes = nullptr, bool photo = false,
                                               bool inverse = false) {
        return ORV_CalibrationReader_Module("Calibration_reader", id, "video", path, useId, "", photo,
                                            bytes != nullptr ? bytes->data() : nullptr,
                                            bytes != nullptr ? static_cast<int>(bytes->size()) : 0, inverse);
    }
    // Passes the address of its own by-value argument, which is valid just for the duration of
    // SetParam. The result is dropped; tests that care about it call SetParam directly.
    static void set(ORV_CalibrationReader_Module& module, int id, double value) { module.SetParam(id, &value); }

    // Googletest creates a new fixture object for each test, so a test may delete or add files
    // here without disturbing another.
    std::unique_ptr<QuorTesting::TempFolder> temp;
    std::filesystem::path folder;
};

// Each row pairs an ID, a path and an optional buffer with the file that should be opened and the
// outcome. The outcome must show in three places at once: the return value, m_bCalibrationLoaded
// and m_bRectificationEnabled.
TEST_F(CalibrationReaderTest, SourcesAndDeviceIds) {
    const std::string base = folder.string();
    struct Case {
        const char* what;
        std::string id, path;
        bool useId;
        bool withBuffer;
        std::string file;  // what a read without a buffer opens
        bool read;
    };
    const std::string stored = (folder / "Tarnwick_A123" / "tarnwick.clb").string();
    // With the ID not used, the name is built with an empty ID and gives Tarnwick_/tarnwick.clb,
    // which SetUp does not create, so that row fails to read. The two IDs containing a slash are
    // refused although A123 itself exists below the base folder.
    const Case cases[] = {
        {"device folder", "A123", base, true, false, stored, true},
        {"ID not used", "A123", base, false, false, base + "/Tarnwick_/tarnwick.clb", false},
        {"a file path ignores the ID", "B7", stored, true, false, stored, true},
        {"a buffer wins over the path", "A123", base + "/missing", true, true, "", true},
        {"ID leaving the folder", "../A123", base + "/Tarnwick_A123/x", true, false, "", false},
        {"ID with a separator", "A1/../A123", base, true, false, "", false},
    };
    const std::vector<unsigned char> bytes = smallCalibration();
    for (const Case& c : cases) {
        g_lines.clear();
        ORV_CalibrationReader_Module module = reader(c.id, c.path, c.useId, c.withBuffer ? &bytes : nullptr);
        // Rows with an empty name skip this check: one reads from the buffer and the others have
        // an ID that is refused.
        if (!c.file.empty()) {
            EXPECT_EQ(module.calibrationFile(), c.file) << c.what;
        }
        ORVCommonStereoData data;
        EXPECT_EQ(module.ProcessFrame(&data), c.read) << c.what;
        EXPECT_EQ(data.m_bCalibrationLoaded, c.read) << c.what;
        EXPECT_EQ(data.m_bRectificationEnabled, c.read) << c.what;
        if (c.read)
            continue;
        EXPECT_EQ(linesWith("Bad or unsupported calibration format - "), 1) << c.what;
        // How often this message appears depends on the reason for the failure, so the first
        // frame's count is taken as the unit. The lines are not cleared in between, hence the
        // second frame must bring the total to exactly twice that.
        const int unread = linesWith("Can't read calibration");
        // Retried, and reported, on every frame.
        EXPECT_FALSE(module.ProcessFrame(&data)) << c.what;
        EXPECT_EQ(linesWith("Bad or unsupported calibration format - "), 2) << c.what;
        EXPECT_EQ(linesWith("Can't read calibration"), 2 * unread) << c.what;
    }
    // A refused ID is reported as invalid, and the message announcing a read for a device ID must
    // not appear, which shows that the check comes before any attempt to read.
    g_lines.clear();
    ORV_CalibrationReader_Module dotted = reader("../A123", base, true);
    ORVCommonStereoData data;
    EXPECT_FALSE(dotted.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Invalid device ID"), 1);
    EXPECT_EQ(linesWith("Reading calibration for device ID"), 0);
}

// Follows one successful read through the published fields, with the inverse table requested by
// the last argument, and then shows that later frames reuse the result.
TEST_F(CalibrationReaderTest, PublishesTheCalibrationOnce) {
    ORV_CalibrationReader_Module module = reader("A123", folder.string(), true, nullptr, false, true);
    ORVCommonStereoData data;
    // A value other than zero is planted here so that the zero expected after the read proves the
    // reader resets the alignment angles.
    data.m_alignmentModel.eulerAngles[1] = 0.3f;
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Calibration version=3.1"), 1);
    EXPECT_TRUE(data.m_bCalibrationLoaded);
    EXPECT_EQ(data.m_videoName, "video");
    EXPECT_FALSE(data.m_bRightPrimary);
    // calibrationFloat takes a byte offset, so the slot number is multiplied by 4, the size of a
    // float.
    EXPECT_EQ(data.calibrationFloat(4 * VERSION), 3.1f);
    EXPECT_EQ(data.m_alignmentModel.eulerAngles[1], 0.0f);
    ASSERT_EQ(data.m_rectLUT.left.size(), cv::Size(64, 48));
    EXPECT_EQ(data.m_rectLUT.values[0], 640);
    EXPECT_EQ(data.m_rectLUT.values[3], 480);
    // The indices are row, then column, so (47, 63) is the last entry of the 64 x 48 table. It
    // must land on the last input pixel, x = 639 and y = 479, not on 640 and 480.
    EXPECT_NEAR(data.m_rectLUT.left.at<cv::Vec2f>(47, 63)[0], 639.0f, 0.05f);
    EXPECT_NEAR(data.m_rectLUT.right.at<cv::Vec2f>(47, 63)[1], 479.0f, 0.05f);
    ASSERT_EQ(data.m_inverseLUT.left.size(), cv::Size(64, 48));
    EXPECT_EQ(data.m_inverseLUT.values[0], 64);
    // Cameras at -/+ baseline / 2 with the rectified intrinsics; the
    // transform takes the rectified principal point to the crop's.
    EXPECT_EQ(data.m_leftCamera.focalLength, 500.0f);
    // The baseline is 60, so the cameras sit at -30 and +30 on the x axis.
    EXPECT_EQ(data.m_leftCamera.translation, cv::Vec3f(-30.0f, 0.0f, 0.0f));
    EXPECT_EQ(data.m_rightCamera.translation, cv::Vec3f(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(data.m_rightCamera.cx, 319.5f);
    // The homography works on homogeneous pixels, so the result has to be divided by its third
    // component. The centre (639 / 2, 479 / 2) = (319.5, 239.5) goes to (63 / 2, 47 / 2) = (31.5,
    // 23.5).
    const cv::Vec3f centre = data.m_leftHomography * cv::Vec3f(319.5f, 239.5f, 1.0f);
    EXPECT_NEAR(centre[0] / centre[2], 31.5f, 1e-3f);
    EXPECT_NEAR(centre[1] / centre[2], 23.5f, 1e-3f);
    const cv::Vec3f corner = data.m_leftHomography * cv::Vec3f(319.5f + 500.0f, 239.5f, 1.0f);
    EXPECT_NEAR(corner[0] / corner[2], 31.5f + 50.0f, 1e-3f);  // the crop's focal length: 1 x 50 / 1

    // Read once: a second frame does not open the file again.
    std::filesystem::remove_all(folder / "Tarnwick_A123");
    EXPECT_TRUE(module.ProcessFrame(&data));
}

// The two rows around 1.9999f are neighbouring floats, which pins the limit exactly: 1.9999f is
// refused and the next float up is accepted. NaN is accepted because an ordered comparison with it
// is false.
TEST_F(CalibrationReaderTest, VersionsBelowTwoAreRefusedAfterTheTablesArePublished) {
    struct Case {
        float version;
        bool read;
    };
    // Only a version below the limit is refused; one that is no number is not below it.
    const Case cases[] = {{1.9999f, false},
                          {std::nextafter(1.9999f, 3.0f), true},
                          {2.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        g_lines.clear();
        const std::vector<unsigned char> bytes = smallCalibration(c.version);
        ORV_CalibrationReader_Module module = reader("", "", false, &bytes);
        ORVCommonStereoData data;
        EXPECT_EQ(module.ProcessFrame(&data), c.read) << c.version;
        EXPECT_EQ(linesWith("Calibration version is too old and not supported."), c.read ? 0 : 1) << c.version;
        // The table is filled even when the version is refused, so code that uses it must go by
        // the flags below and not by whether a table exists.
        EXPECT_FALSE(data.m_rectLUT.left.empty()) << c.version;
        // The pre-processors rectify only through an accepted calibration.
        EXPECT_EQ(data.m_bRectificationEnabled, c.read) << c.version;
        EXPECT_EQ(data.m_bCalibrationLoaded, c.read) << c.version;
    }
}

// Sets an input width, a rectified width and a zoom for video and then for photo mode, and
// compares the stored slots and the table with an untouched read. Invalid sizes are tried
// afterwards, each on a fresh module, since parameters stay set.
TEST_F(CalibrationReaderTest, OverridesAndZoom) {
    const std::vector<unsigned char> bytes = smallCalibration();
    ORVCommonStereoData plain;
    ASSERT_TRUE(reader("", "", false, &bytes).ProcessFrame(&plain));
    // A deep copy is needed as the reference, because copying a cv::Mat merely shares its pixels.
    const cv::Mat original = plain.m_rectLUT.left.clone();

    for (const bool photo : {false, true}) {
        ORV_CalibrationReader_Module module = reader("", "", false, &bytes, photo);
        set(module, StereoParams::OverrideInputWidth, 1280.0);
        set(module, StereoParams::RectifiedWidth, 320.0);
        set(module, StereoParams::ZoomRatio, 2.0);
        ORVCommonStereoData data;
        ASSERT_TRUE(module.ProcessFrame(&data));
        // Video and photo values lie side by side in the calibration, so m shifts a slot number to
        // the active mode and 1 - m to the other. For the input width, slot 21 is video and slot
        // 23 is photo.
        const int m = photo ? 1 : 0;
        auto slot = [&](int i) { return data.calibrationFloat(4 * static_cast<std::size_t>(i)); };
        EXPECT_EQ(slot(21 + 2 * m), 1280.0f);
        EXPECT_EQ(slot(21 + 2 * (1 - m)), 640.0f);
        EXPECT_EQ(slot(20 + 2 * m), 480.0f);
        const cv::Vec2f before = original.at<cv::Vec2f>(30, 40), after = data.m_rectLUT.left.at<cv::Vec2f>(30, 40);
        // Pixel positions run from 0 to width - 1, so the scale is 1279 / 639 and not 1280 / 640.
        // The height was not overridden, and y stays bit for bit the same.
        EXPECT_NEAR(after[0], before[0] * 1279.0f / 639.0f, 1e-3f);
        EXPECT_EQ(after[1], before[1]);
        // Halving the rectified width from 640 to 320 also takes the height from 480 to 240,
        // keeping the aspect ratio. The principal point follows as (320 - 1) / 2 = 159.5 and (240
        // - 1) / 2 = 119.5.
        EXPECT_EQ(slot(202 + 2 * m), 320.0f);
        EXPECT_EQ(slot(201 + 2 * m), 240.0f);
        EXPECT_EQ(slot(231 + 3 * m), 159.5f);
        EXPECT_EQ(slot(232 + 3 * m), 119.5f);
        EXPECT_EQ(slot(236 + 2 * m), 159.5f);
        EXPECT_EQ(slot(237 + 2 * m), 119.5f);
        // Rectified width halves the focal length, the zoom doubles both sets.
        EXPECT_EQ(slot(230 + 3 * m), 500.0f);
        EXPECT_EQ(slot(230 + 3 * (1 - m)), 1000.0f);
        EXPECT_EQ(data.m_rightCamera.cx, 159.5f);
        EXPECT_EQ(data.m_bRightPrimary, photo);
    }

    struct Refusal {
        int id;
        double value;
        const char* error;
    };
    // Sizes from zero up to just under one pixel are refused. The error comes from ProcessFrame,
    // not from setting the parameter.
    const Refusal refusals[] = {
        {StereoParams::OverrideInputWidth, 0.5, "Requested an invalid input width"},
        {StereoParams::OverrideInputHeight, 0.0, "Requested an invalid input height"},
        {StereoParams::RectifiedWidth, 0.9, "Requested invalid rectified image width"},
    };
    for (const Refusal& r : refusals) {
        ORV_CalibrationReader_Module module = reader("", "", false, &bytes);
        set(module, r.id, r.value);
        ORVCommonStereoData data;
        // A plain try block is used because the message text is compared too; reaching the line
        // after the call means nothing was thrown and counts as a failure.
        try {
            module.ProcessFrame(&data);
            ADD_FAILURE() << r.error;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), r.error);
        }
    }
    // A negative width is not an error but leaves the input size alone: the largest difference
    // from the reference table must be exactly zero.
    ORV_CalibrationReader_Module module = reader("", "", false, &bytes);
    set(module, StereoParams::OverrideInputWidth, -1.0);
    ORVCommonStereoData unchanged;
    ASSERT_TRUE(module.ProcessFrame(&unchanged));
    EXPECT_EQ(cv::norm(unchanged.m_rectLUT.left, original, cv::NORM_INF), 0.0);
}

TEST_F(CalibrationReaderTest, ParametersRecordAndTermination) {
    ORV_CalibrationReader_Module module = reader("", folder.string(), false);
    const double zero = 0.0, two = 2.0;
    EXPECT_FALSE(module.SetParam(StereoParams::ZoomRatio, &zero));
    EXPECT_EQ(
        linesWith("Error in parameter value in module Calibration_reader : tried to set StereoParams::ZoomRatio=0"), 1);
    // The refused zero must leave the earlier zoom of 1 in place, so a bad value cannot reach the
    // focal lengths.
    EXPECT_EQ(module.m_params[CalibrationReader::PARAM_ZOOM], 1.0f);
    EXPECT_TRUE(module.SetParam(StereoParams::ZoomRatio, &two));
    EXPECT_EQ(linesWith("Set parameter in module Calibration_reader : StereoParams::ZoomRatio=2"), 1);
    // These two IDs are not handled by the reader, and it says so by returning false rather than
    // by throwing.
    EXPECT_FALSE(module.SetParam(StereoParams::MeshMaxZ, &two));
    EXPECT_FALSE(module.SetParam(StereoParams::AlignmentBootstrapLenCounter, &two));

    // A null pointer and an object of the base data type both end in an exception, unlike an
    // unreadable calibration, which returns false.
    EXPECT_THROW(module.ProcessFrame(nullptr), std::runtime_error);
    ORVCommonData notStereo;
    EXPECT_THROW(module.ProcessFrame(&notStereo), std::runtime_error);
    ORVCommonStereoData data;
    // With termination flagged, the frame ends with false before a read is even announced, so the
    // count of reading messages stays at zero.
    data.m_bTerminate = true;
    module.m_bFirstModule = true;
    EXPECT_FALSE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Termination signal received"), 1);
    EXPECT_EQ(linesWith("Reading calibration"), 0);
}

// The extended crop's camera of smallCalibration: principal point (31.5,
// 23.5), focal length 50; the rectified one: (319.5, 239.5), 500.
cv::Matx33f expectedTransform(const ORVTransformedCameraModel& camera) {
    const cv::Matx33f extended(50.0f, 0.0f, 31.5f, 0.0f, 50.0f, 23.5f, 0.0f, 0.0f, 1.0f);
    const cv::Matx33f rectified(500.0f, 0.0f, 319.5f, 0.0f, 500.0f, 239.5f, 0.0f, 0.0f, 1.0f);
    // Read from right to left: the inverse turns a rectified pixel into a ray, the rotation turns
    // that ray into the camera's frame, and the extended matrix projects it into the crop.
    return extended * camera.worldToCameraRotation * rectified.inv();
}

// Runs reader and adjuster for three frames per row. It checks when new angles are taken up, that
// left and right turn in opposite directions, and that each homography fits its camera's rotation.
TEST_F(CalibrationReaderTest, AdjusterTurnsTheCamerasByNewAngles) {
    const std::vector<unsigned char> bytes = smallCalibration();
    const std::string adj = (folder / "pair.adj").string();
    {
        // The adjustment file is written from a data object holding the same 0.1 rad that the
        // simulated alignment uses, so both sources can share one set of expected rotations.
        ORVCommonStereoData written;
        written.m_alignmentModel.eulerAngles[0] = 0.1f;
        ASSERT_TRUE(WriteAdj(adj, written));
    }
    struct Case {
        const char* what;
        std::string path;
        bool everyFrame;
        int alignedOnFrame;  // the alignment module's new angles (0.1, 0, 0), -1 never
        bool turned;         // after three frames
        const char* line;
        int lines;
    };
    // Angles that appear during frame 1 can first be seen by the adjuster in frame 2, the last
    // one, and are taken up there only if it works on every frame. In the log 0.1 rad reads as 0.1
    // x 180 / pi = 5.72958 degrees.
    const Case cases[] = {
        {"nothing new", "", false, -1, false, "No need for adjustment", 2},
        {"new angles, first frame only", "", false, 1, false, "No need for adjustment", 2},
        {"new angles, every frame", "", true, 1, true, "X =5.72958 deg", 2},  // left and right
        {"adjustment file", adj, false, -1, true, "**** adj file found ****", 1},
        {"missing file", (folder / "none.adj").string(), false, -1, false,
         "**** adj file not found. Using factory calibration ****", 1},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        ORVCommonStereoData data;
        ORV_CalibrationReader_Module reading = reader("", "", false, &bytes);
        ORV_CalibrationAdjuster_Module adjusting("Calibration_adjustment", c.path, c.everyFrame);
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(reading.ProcessFrame(&data));
            ASSERT_TRUE(adjusting.ProcessFrame(&data));
            if (frame == c.alignedOnFrame) {  // the alignment module after the adjuster
                data.m_alignmentModel.eulerAngles[0] = 0.1f;
                data.m_bAlignmentChanged = data.m_bAlignmentBootstrapped = true;
            }
        }
        EXPECT_EQ(linesWith(c.line), c.lines) << c.what;
        // Loading an adjustment file marks the alignment as bootstrapped too, although no
        // alignment module ever ran in that row.
        EXPECT_EQ(data.m_bAlignmentBootstrapped, c.turned || c.alignedOnFrame >= 0) << c.what;
        const cv::Matx33f unturned = ORVTransformedCameraModel().worldToCameraRotation;
        EXPECT_EQ(data.m_leftCamera.worldToCameraRotation != unturned, c.turned) << c.what;
        // The changed flag is cleared when the adjuster applies the angles; if it passes them
        // over, the flag is still set after the last frame.
        EXPECT_EQ(data.m_bAlignmentChanged, c.alignedOnFrame >= 0 && !c.turned) << c.what;
        if (c.turned) {
            ORVTransformedCameraModel left, right;
            left.SetRotationMatrixEuler(0.1f, 0.0f, 0.0f);
            right.SetRotationMatrixEuler(-0.1f, 0.0f, 0.0f);
            EXPECT_LT(cv::norm(data.m_leftCamera.worldToCameraRotation - left.worldToCameraRotation), 1e-6) << c.what;
            EXPECT_LT(cv::norm(data.m_rightCamera.worldToCameraRotation - right.worldToCameraRotation), 1e-6) << c.what;
            EXPECT_LT(cv::norm(data.m_leftHomography - expectedTransform(data.m_leftCamera)), 1e-3) << c.what;
            EXPECT_LT(cv::norm(data.m_rightHomography - expectedTransform(data.m_rightCamera)), 1e-3) << c.what;
        } else {
            // Without a turn the rotation is the default one, and the homography must still agree
            // with it.
            EXPECT_LT(cv::norm(data.m_leftHomography - expectedTransform(data.m_leftCamera)), 1e-3) << c.what;
        }
    }
}

// The corrected IMU angles are the original ones with the alignment rotation removed. Equal angles
// cancel to zero, and about a single axis it is a plain difference: 0.2 - 0.05 = 0.15.
TEST_F(CalibrationReaderTest, AdjusterTakesTheAlignmentOutOfTheImuAngles) {
    struct Case {
        cv::Vec3f imu, alignment;
        bool valid;
        cv::Vec3f expected;
    };
    const Case cases[] = {
        {{0.1f, 0.2f, 0.3f}, {0.0f, 0.0f, 0.0f}, true, {0.1f, 0.2f, 0.3f}},
        {{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, true, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.2f}, {0.0f, 0.0f, 0.05f}, true, {0.0f, 0.0f, 0.15f}},
        {{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, false, {9.0f, 9.0f, 9.0f}},  // left alone
    };
    for (const Case& c : cases) {
        ORVCommonStereoData data;
        data.m_bImuValid = true;
        data.m_bAlignmentBootstrapped = c.valid;
        for (int i = 0; i < 3; ++i) {
            data.m_imuAnglesOrig[i] = c.imu[i];
            // 9 is a marker that no computed result here equals, so finding it afterwards proves
            // the angles were not written. That is expected when the alignment is not
            // bootstrapped.
            data.m_imuAngles[i] = 9.0f;
            data.m_alignmentModel.eulerAngles[i] = c.alignment[i];
        }
        ORV_CalibrationAdjuster_Module adjusting("Calibration_adjustment", "", false);
        ASSERT_TRUE(adjusting.ProcessFrame(&data));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(data.m_imuAngles[i], c.expected[i], 1e-6f) << c.imu << c.alignment;
    }
    ORV_CalibrationAdjuster_Module adjusting("Calibration_adjustment", "", false);
    const double zero = 0.0, two = 2.0;
    // The stored parameter has the opposite sense of the one being set: enabling with 0 stores 1
    // as disabled. A value of 2 counts as on, stores 0 and is logged as 1.
    EXPECT_TRUE(adjusting.SetParam(StereoParams::SeparableDistortionEnable, &zero));
    EXPECT_EQ(adjusting.m_params[CalibrationAdjuster::PARAM_SEPARABLE_DISABLED], 1.0f);
    EXPECT_EQ(linesWith("StereoParams::SeparableDistortionEnable=0"), 1);
    EXPECT_TRUE(adjusting.SetParam(StereoParams::SeparableDistortionEnable, &two));
    EXPECT_EQ(adjusting.m_params[CalibrationAdjuster::PARAM_SEPARABLE_DISABLED], 0.0f);
    EXPECT_EQ(linesWith("StereoParams::SeparableDistortionEnable=1"), 1);
    EXPECT_FALSE(adjusting.SetParam(StereoParams::ZoomRatio, &two));
    ORVCommonData notStereo;
    EXPECT_THROW(adjusting.ProcessFrame(&notStereo), std::runtime_error);
}

}  // namespace
}  // namespace ORV_STEREO
