/*
 * Drives System from outside with small synthetic calibrations and checks what a caller sees: the
 * error kept after each refusal, the values before any run, and the tables a calibration yields.
 * Most runs come from lutRun, which needs no files because the calibration travels in memory. The
 * alignment test runs a second engine beside System to rebuild the expected matrix independently.
 * The last test skips System's run state and reads factory values straight from streams.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCalibData.h"
#include "src/PellinCV/Depth/System/DepthSystem.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"

namespace {

using namespace PellinCV;
using namespace PellinCV::Depth;
using Core::InputDevice;
using Core::InputType;
using Core::PrimaryCamera;

// Leaves all paths unset and frameInput at its default, so a test adds just the setting it is
// about.
SessionConfig lutRun(InputDevice device, float version = 3.1f) {
    SessionConfig c;
    c.device = device;
    c.inputType = InputType::Video;
    c.extractionType = ExtractionType::Lut;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration(version);
    c.calibrationBuffer.assign(clb.begin(), clb.end());
    return c;
}

TEST(DepthSystem, ValidateInputsReportsTheLastMissingFile) {
    QuorTesting::TempFolder folder;
    const std::string clb = folder.write("device.clb", "x");
    System system;
    SessionConfig c;
    // All three paths are missing here, and the sky dnn message is the one expected to survive.
    c.calibrationPath = folder.file("missing.clb");
    c.skyDnnPath = folder.file("sky");
    c.contentPath = folder.file("missing.avi");
    EXPECT_FALSE(system.initWithSessionConfig(c));
    EXPECT_EQ(system.getLastError().code, PellinCVError::InvalidInput);
    EXPECT_EQ(std::string(system.getLastError().message), "invalid sky dnn file - doesn't exist - " + c.skyDnnPath);
    // An existing file stands in for both paths, leaving the content as the only missing one. Its
    // one-byte text does not matter, as the check reached here is for existence.
    c.calibrationPath = clb;
    c.skyDnnPath = clb;
    EXPECT_FALSE(system.initWithSessionConfig(c));
    EXPECT_STREQ(system.getLastError().message, "invalid content input - doesn't exist");
    // The content path is still missing too, yet the calibration message is expected.
    c.extractionType = ExtractionType::Lut;
    c.calibrationPath = folder.file("missing.clb");
    EXPECT_FALSE(system.initWithSessionConfig(c));
    EXPECT_EQ(std::string(system.getLastError().message),
              "invalid calibration data - doesn't exist - " + c.calibrationPath);
    // The calibration file is still missing, so this also pins the order: an unknown device throws
    // before a missing file can return false.
    c.device = static_cast<InputDevice>(2);
    try {
        system.initWithSessionConfig(c);
        FAIL() << "device 2 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unknown input device 2");
    }
}

TEST(DepthSystem, RunRefusals) {
    QuorTesting::TempFolder folder;
    const std::string file = folder.write("any", "x");
    System system;
    const cv::Mat frame(8, 8, CV_8UC3, cv::Scalar::all(0));
    // The frame itself is valid, so the refusal can only come from the missing initialisation.
    EXPECT_FALSE(system.processFrame(frame, Core::ColorSpace::Bgr));
    EXPECT_EQ(system.getLastError().code, PellinCVError::NotInitialized);
    EXPECT_STREQ(system.getLastError().message, "module not initialized");
    EXPECT_FALSE(system.processContent());

    SessionConfig image = lutRun(InputDevice::Solvane);
    image.inputType = InputType::Image;
    image.extractionType = ExtractionType::DepthMaps;
    // Existing paths get the run past the file checks, so that the configuration's own false
    // return is what surfaces as InvalidMode.
    image.skyDnnPath = image.contentPath = file;
    EXPECT_FALSE(system.initWithSessionConfig(image));
    EXPECT_EQ(system.getLastError().code, PellinCVError::InvalidMode);
    EXPECT_STREQ(system.getLastError().message, "invalid mode");

    // Solvane real time asks for a mode this engine does not set up: its exception reaches the caller.
    SessionConfig live = image;
    live.inputType = InputType::RealTime;
    live.frameInput = true;
    EXPECT_THROW(system.initWithSessionConfig(live), std::runtime_error);

    // The same System accepts a new run after a refused one and one that threw. This run reads its
    // own content, so pushing even a valid frame is refused.
    ASSERT_TRUE(system.initWithSessionConfig(lutRun(InputDevice::Tarnwick)));
    EXPECT_FALSE(system.processFrame(frame, Core::ColorSpace::Bgr));
    EXPECT_EQ(system.getLastError().code, PellinCVError::NotSupported);
    EXPECT_STREQ(system.getLastError().message, "operation not supported with video input");

    SessionConfig pushed = lutRun(InputDevice::Tarnwick);
    // With pushed input allowed, the call gets as far as looking at the image, and the empty one
    // is refused.
    pushed.frameInput = true;
    ASSERT_TRUE(system.initWithSessionConfig(pushed));
    EXPECT_FALSE(system.processFrame(cv::Mat(), Core::ColorSpace::Bgr));
    EXPECT_EQ(system.getLastError().code, PellinCVError::InvalidInput);
    EXPECT_STREQ(system.getLastError().message, "empty image");
    // A successful call leaves the error in place.
    EXPECT_EQ(system.getDepthVersion(), "v1.3/1.80.30");
    // Still the error of the empty image: getLastError tells of the last failure, not of the last
    // call.
    EXPECT_EQ(system.getLastError().code, PellinCVError::InvalidInput);
}

TEST(DepthSystem, ListenersAndIdleQueries) {
    System system;
    // An empty std::function is refused at registration, where calling it later would throw
    // std::bad_function_call.
    EXPECT_FALSE(system.setProgressListener({}));
    EXPECT_FALSE(system.addOutputListener({}, PrimaryCamera::Left));
    const DepthFrameData idle = system.getDepthFrameData(PrimaryCamera::Left);
    EXPECT_EQ(idle.camera, PrimaryCamera::None);
    EXPECT_EQ(idle.frameIndex, 0);
    EXPECT_TRUE(idle.depth.empty());
    const CalibrationData calibration = system.getCalibrationData();
    // Before a run the factory data holds these defaults, not the zeros that
    // getFactoryCalibrationData gives for an unreadable stream.
    EXPECT_EQ(calibration.factoryData.accelerometerRaw[0], -16384.0);
    EXPECT_EQ(calibration.factoryData.jigRotationDegrees[0], -90.0);
    EXPECT_EQ(calibration.fovX, 0.0f);
    EXPECT_TRUE(calibration.leftLut.empty() && calibration.leftAlignmentComp.empty());
}

TEST(DepthSystem, LookUpTablesAndAlignmentCompensationFromACalibration) {
    for (const InputDevice device : {InputDevice::Tarnwick, InputDevice::Solvane}) {
        System system;
        ASSERT_TRUE(system.initWithSessionConfig(lutRun(device)));
        // No table yet: no compensation onto its 0 x 0 size either.
        const CalibrationData before = system.getCalibrationData();
        // Initialising alone builds no table; processContent does.
        EXPECT_TRUE(before.leftLut.empty());
        EXPECT_TRUE(before.leftAlignmentComp.empty());
        EXPECT_TRUE(before.rightAlignmentComp.empty());
        ASSERT_TRUE(system.processContent());
        // The field of view should come to 2 atan(320 / 500), about 65.24 degrees.
        const CalibrationData c = system.getCalibrationData();
        EXPECT_FLOAT_EQ(c.clbVersion, 3.1f);
        // 640 px wide at a focal length of 500.
        EXPECT_NEAR(c.fovX, 2.0 * std::atan2(640.0, 1000.0) * 57.29577951308232, 1e-3);
        ASSERT_FALSE(c.leftLut.empty());
        ASSERT_EQ(c.leftLut.type(), CV_32FC2);
        // Normalised: the table's positions lie in [0, 1] of the input image.
        double lo = 0.0, hi = 0.0;
        // minMaxLoc takes single-channel data only, so the x and y channels are laid out as one.
        // The bounds leave 0.01 of slack, and requiring a maximum above 0.5 rules out a table of
        // zeros.
        cv::minMaxLoc(c.leftLut.reshape(1), &lo, &hi);
        EXPECT_GE(lo, -0.01);
        EXPECT_LE(hi, 1.01);
        EXPECT_GT(hi, 0.5);
        // Only Solvane runs the inverse reader mode, so only it fills this table.
        EXPECT_EQ(c.leftInverseLut.empty(), device == InputDevice::Tarnwick);
        ASSERT_EQ(c.leftAlignmentComp.size(), cv::Size(3, 3));
        ASSERT_EQ(c.rightAlignmentComp.type(), CV_32F);
        // B M A: the engine's pixel compensation between the rectified image normalised to [0, 1]
        // and the table's size normalised likewise.
        ORV_STEREO::IORVStereo engine;
        // The second engine gets the same calibration and the mode System's configuration picks
        // for this device; otherwise the two matrices would not be comparable. run has to stay
        // alive because Initialize receives a bare pointer into its buffer.
        const SessionConfig run = lutRun(device);
        ASSERT_TRUE(engine.Initialize(
            false, device == InputDevice::Solvane ? ORV_STEREO::LUTReaderInverse : ORV_STEREO::LUTReader, "", "", false,
            "", false, false, "", "", "", "", run.calibrationBuffer.data(),
            static_cast<std::int32_t>(run.calibrationBuffer.size()), nullptr, 0, -1, ORV_STEREO::SkyDnnEnet));
        ASSERT_TRUE(engine.ProcessFrame(-1));
        void* data = nullptr;
        std::int32_t w = 0, h = 0, step = 0, type = 0;
        ASSERT_TRUE(engine.GetFrame(ORV_STEREO::LeftRectificationHomography, data, w, h, step, type));
        // Copies nine floats row by row, so m no longer depends on the engine's buffer.
        const cv::Matx33f m(static_cast<const float*>(data));
        double width = 0.0, height = 0.0;
        ASSERT_TRUE(engine.GetValue(ORV_STEREO::ImageWidth, width) && engine.GetValue(ORV_STEREO::ImageHeight, height));
        // Takes normalised positions to pixels: in a 640-pixel row, 1 becomes 639, the last pixel.
        const cv::Matx33f a(static_cast<float>(width - 1), 0, 0, 0, static_cast<float>(height - 1), 0, 0, 0, 1);
        // Takes table pixels back to [0, 1], the last column landing on 1. The earlier check for
        // an empty table matters here, as 0 columns would divide by -1.
        const cv::Matx33f b(1.0f / static_cast<float>(c.leftLut.cols - 1), 0, 0, 0,
                            1.0f / static_cast<float>(c.leftLut.rows - 1), 0, 0, 0, 1);
        const cv::Mat expected(b * m * a);
        // NORM_INF compares the largest single difference, so every element has to agree to within
        // 1e-6.
        EXPECT_LT(cv::norm(c.leftAlignmentComp, expected, cv::NORM_INF), 1e-6);
    }
}

TEST(FactoryCalibrationFile, VersionGatesTheFactorySlots) {
    StereoTesting::CalibrationContents contents = StereoTesting::standardCalibration();
    auto& h = contents.header;
    // Slots 500 to 502 hold the gyro values, 503 to 505 the accelerometer and 510 to 512 the jig
    // angles. All are non-zero, so zeros in the result can only come from the version gate.
    h[500] = 10.0f, h[501] = -20.0f, h[502] = 30.0f;
    h[503] = 100.0f, h[504] = 200.0f, h[505] = 16384.0f;
    h[510] = 5.0f, h[511] = 6.0f, h[512] = 7.0f;
    // Tries the first version that carries factory values and one just below it. h refers to the
    // header inside contents, so each pass must set the version before the buffer is written.
    for (const float version : {2.31f, 2.3f}) {
        h[ORV_STEREO::CalibBuffer::VERSION] = version;
        const std::vector<unsigned char> bytes = StereoTesting::writeCalibrationBuffer(contents);
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        const FactoryCalibrationData f = System::getFactoryCalibrationData(stream);
        // Below the gate the jig angles are plain zeros too: the 90 degree offset is not applied.
        if (version < 2.31f) {
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(f.gyroRaw[k] == 0 && f.accelerometerRaw[k] == 0 && f.jigRotationDegrees[k] == 0);
            continue;
        }
        EXPECT_EQ(f.gyroRaw[1], -20.0);
        EXPECT_EQ(f.accelerometerRaw[2], 16384.0);
        // Only the first jig angle is shifted, 5 to -85; the third comes through as stored.
        EXPECT_EQ(f.jigRotationDegrees[0], 5.0 - 90.0);
        EXPECT_EQ(f.jigRotationDegrees[2], 7.0);
    }
    // Forty bytes hold at most ten floats, far short of slot 500, and the result is zeros rather
    // than an exception.
    std::istringstream cut(std::string(40, '\0'));
    EXPECT_EQ(System::getFactoryCalibrationData(cut).gyroRaw[0], 0.0);
    // A stream that never opened gives 0 for the first jig angle as well, not the -90 of an idle
    // System.
    std::ifstream missing("/nonexistent/device.clb");
    EXPECT_EQ(System::getFactoryCalibrationData(missing).jigRotationDegrees[0], 0.0);
}

}  // namespace
