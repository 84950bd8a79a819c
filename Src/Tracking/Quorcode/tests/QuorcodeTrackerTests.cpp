/*
 * Drives QuorcodeTracker frame by frame and checks how scan results turn into published codes,
 * patterns and poses. A scan started by one frame is published by a later one, so CodeRun waits
 * after each frame until the detector is idle, which makes the sequence repeatable. ScriptedScans
 * replaces the scanner with results given in reduced-image pixels, for the tests of schedule,
 * hand-over and mirroring. The last two tests use the real scanner on rendered codes and go on
 * until the marker tracker reports an instance.
 */
#include "Src/Common/CameraInfo.h"
#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeDetector.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/Quorcode/QuorcodeTracker.h"
#include "Src/Tracking/Quorcode/tests/CodeFrames.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/NFT/tests/VocabularyFiles.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace BV {
namespace {

// The core resources' natural-feature vocabulary.
void ensureNaturalFeatureVocabulary() {
    // Call this before tracking with a Front or Back camera; runs that keep the NotInitialized
    // camera do without it.
    OE::NFT::testing::ensureVocabularyFiles(std::filesystem::path(Utils::getCoreResourcesPath()) /
                                            "NaturalFeatureTracker" / "SystemData");
}

using Tracking::Quorcode::QuorcodeType;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// 60 degrees across a 1280 x 720 frame.
CameraInfo cameraOf(CameraType type, RectTransform transform = RectTransform{}) {
    // Half the width over the tangent of half the angle: 640 / tan(30 degrees) is about 1108.5 px.
    const float focal = static_cast<float>(WIDTH * 0.5 / std::tan(30.0 * CV_PI / 180.0));
    return CameraInfo(type, focal, {WIDTH, HEIGHT}, transform);
}

// A detector whose scans report what the test sets, and count themselves.
struct ScriptedScans {
    // Guards next and leftPixelRed, which the scan function uses while the test may be changing
    // the script.
    std::mutex mutex;
    QuorcodeTrackingDataInternal next;  // in the reduced image's pixels
    std::vector<bool> leftPixelRed;     // per scan: the scanned image's top-left pixel is red
    std::atomic<int> scans{0};

    // The lambda keeps a plain pointer to this object, so the object must outlive the detector.
    // The tests declare it before the CodeRun and thus destroy it after.
    std::shared_ptr<QuorcodeDetector> detector() {
        return std::make_shared<QuorcodeDetector>(
            [this](QuorcodeType type, const cv::Mat&, const cv::Mat& colour, QuorcodeTrackingDataInternal& result) {
                // A scan that finds nothing goes on to the other kinds. Answering and counting
                // only the first kind keeps the count at one per scan.
                if (type != Tracking::Quorcode::QUORCODE_18X18)
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                ++scans;
                leftPixelRed.push_back(colour.at<cv::Vec3b>(0, 0)[0] > 128);
                // Copied rather than moved, so further scans report the same result until set()
                // changes it.
                result = next;
            });
    }
    void set(bool found, std::vector<std::uint8_t> bytes, std::vector<cv::Point2f> corners) {
        std::lock_guard<std::mutex> lock(mutex);
        // Clears what an earlier script left behind. Version 1 is below three, so the detector
        // accepts the find.
        next = {};
        next.found = found;
        next.version = 1;
        next.data = std::move(bytes);
        next.corners = std::move(corners);
    }
};

// Holds one tracker together with its detector and settings. Set the parameters first, then call
// start(), and only then frame(), which uses the tracker. The camera is copied into the data of
// each frame.
struct CodeRun {
    explicit CodeRun(std::shared_ptr<QuorcodeDetector> scanner) : detector(std::move(scanner)) {}
    // The tracker, with the parameters and camera set so far.
    void start() { tracker = std::make_shared<QuorcodeTracker>(parameters, detector); }

    // One frame, then waits for the scan it started.
    std::unique_ptr<TrackingData> frame(const ImageObjC& image) {
        auto data = std::make_unique<TrackingData>();
        data->cameraInfo = camera;
        tracker->track(&image, nullptr, data.get(), parameters);
        // Without this wait the next frame could meet a busy detector and start no scan. The
        // result of this scan is not in the returned data; a later frame publishes it.
        while (!detector->readyToScan())
            std::this_thread::yield();
        return data;
    }

    std::shared_ptr<QuorcodeDetector> detector;
    std::shared_ptr<QuorcodeTracker> tracker;
    CameraInfo camera = cameraOf(CameraType::NotInitialized);
    TrackingParameters parameters;
};

// Reduced-image (560 x 315) corners of a code in the middle of the frame.
const std::vector<cv::Point2f> REDUCED_CORNERS{{192.5f, 70}, {367.5f, 70}, {192.5f, 245}, {367.5f, 245}};

TEST(QuorcodeTracker, MissesSlowTheScansAndAcceptedCodesAreHandedOverAndPublished) {
    ScriptedScans scans;
    CodeRun run(scans.detector());
    run.start();
    ImageObjC image(WIDTH, HEIGHT, ColorSpace::RGBA, true);

    // Four misses at no interval: the second step.
    for (int i = 0; i < 4; ++i) {
        const auto data = run.frame(image);
        EXPECT_FALSE(data->quorcodeTrackingData.internal->found);
    }
    EXPECT_EQ(scans.scans.load(), 4);
    // The pair is step and misses within it: four misses fill step 0 and move on to step 1 with a
    // count of 0.
    EXPECT_EQ(run.tracker->schedulePosition(), std::make_pair(1, 0));

    // A found code without four corners is a miss too.
    scans.set(true, testing::codeBytes(16, 1), {{1, 1}});
    // The second step has an interval between scans, so many frames start none. Looping on the
    // scan count instead of on frames waits for the interval to pass.
    while (scans.scans.load() < 5)
        run.frame(image);
    EXPECT_EQ(run.tracker->schedulePosition(), std::make_pair(1, 1));

    // An accepted code: one step back, drawn once, published on the next frame.
    const std::vector<std::uint8_t> bytes = testing::codeBytes(16, 2);
    scans.set(true, bytes, REDUCED_CORNERS);
    while (scans.scans.load() < 6)
        run.frame(image);
    // Step 1 with count 1 stands for five misses; an accepted code takes back four, which leaves
    // step 0 with count 1.
    EXPECT_EQ(run.tracker->schedulePosition(), std::make_pair(0, 1));
    const std::shared_ptr<const ImageBase> pattern = run.tracker->patternImage();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->width, 320);
    // The scan was accepted during the frame before; this one publishes it.
    const auto handed = run.frame(image);
    const QuorcodeTrackingDataInternal& published = *handed->quorcodeTrackingData.internal;
    ASSERT_TRUE(published.found);
    EXPECT_EQ(published.data, bytes);
    EXPECT_EQ(published.codeType, Tracking::Quorcode::QUORCODE_18X18);
    EXPECT_EQ(published.scanStatus, 0);
    EXPECT_TRUE(published.isTracked) << "within the grace period of the hand-over";
    ASSERT_EQ(published.corners.size(), 4U);
    const double scale = 1280.0 / 560.0;
    // 192.5 * 16 / 7 = 440 px, and 440 / 1280 = 0.34375: published corners are fractions of the
    // frame, not pixels.
    EXPECT_NEAR(published.corners[0].x, 192.5 * scale / WIDTH, 1e-5);
    EXPECT_NEAR(published.corners[0].y, 70 * scale / HEIGHT, 1e-5);
    // The script lists the bottom-left corner third, at x = 192.5. Publishing reorders the
    // corners, so the third is now the bottom-right one, at 840 / 1280 = 0.65625.
    EXPECT_NEAR(published.corners[2].x, 367.5 * scale / WIDTH, 1e-5) << "clockwise: the opposite corner third";

    // The same bytes again: no new pattern. Other bytes: a new one.
    const int before = scans.scans.load();
    while (scans.scans.load() < before + 1)
        run.frame(image);
    // Compares pointers: the same bytes must keep the very same picture object, not an equal one
    // drawn again.
    EXPECT_EQ(run.tracker->patternImage(), pattern);
    scans.set(true, testing::codeBytes(16, 3), REDUCED_CORNERS);
    while (scans.scans.load() < before + 2)
        run.frame(image);
    EXPECT_NE(run.tracker->patternImage(), pattern);
}

TEST(QuorcodeTracker, TheGracePeriodDecidesWhetherAHandedOverCodeCountsAsTracked) {
    for (const float grace : {1.0f / 6.0f, 0.0f}) {
        ScriptedScans scans;
        CodeRun run(scans.detector());
        // Set before start(), which passes the parameters to the tracker's constructor.
        run.parameters.quorcodeParameters.trackingGracePeriod = grace;
        run.start();
        ImageObjC image(WIDTH, HEIGHT, ColorSpace::RGBA, true);
        scans.set(true, testing::codeBytes(16, 2), REDUCED_CORNERS);
        run.frame(image);
        const auto handed = run.frame(image);
        ASSERT_TRUE(handed->quorcodeTrackingData.internal->found);
        // Found and tracked are separate: with a grace period of zero the code is still published
        // as found, but not as tracked.
        EXPECT_EQ(handed->quorcodeTrackingData.internal->isTracked, grace > 0.0f) << grace;
    }
}

TEST(QuorcodeTracker, AHandOverToAFrameOfAnotherSizeKeepsTheCodeWhereItWas) {
    ScriptedScans scans;
    CodeRun run(scans.detector());
    run.start();
    ImageObjC scanned(WIDTH, HEIGHT, ColorSpace::RGBA, true);
    ImageObjC smaller(WIDTH / 2, HEIGHT / 2, ColorSpace::RGBA, true);
    scans.set(true, testing::codeBytes(16, 2), REDUCED_CORNERS);
    run.frame(scanned);
    // From here on scans find nothing, so a code in the next frame can only come from the larger
    // one.
    scans.set(false, {}, {});
    const auto handed = run.frame(smaller);
    const QuorcodeTrackingDataInternal& published = *handed->quorcodeTrackingData.internal;
    ASSERT_TRUE(published.found);
    ASSERT_EQ(published.corners.size(), 4U);
    const double scale = 1280.0 / 560.0;
    // Corners are rescaled to the new frame before they are normalised: 440 becomes 220, and 220 /
    // 640 = 0.34375 as before. Without rescaling it would be 440 / 640 = 0.6875.
    EXPECT_NEAR(published.corners[0].x, 192.5 * scale / WIDTH, 1e-5);
    EXPECT_NEAR(published.corners[0].y, 70 * scale / HEIGHT, 1e-5);
    EXPECT_NEAR(published.corners[2].y, 245 * scale / HEIGHT, 1e-5);
}

TEST(QuorcodeTracker, RejectedBytesAreLoggedAndDroppedAndRestartThrowsAwayAWaitingResult) {
    ScriptedScans scans;
    CodeRun run(scans.detector());
    run.start();
    ImageObjC image(WIDTH, HEIGHT, ColorSpace::RGBA, true);
    {
        Testing::LogCapture log;
        // The detector accepts this find, as it looks at the version; the refusal comes later,
        // when the bytes are drawn as a pattern.
        scans.set(true, testing::codeBytes(200, 1), REDUCED_CORNERS);
        run.frame(image);
        // Checked before the next frame, since the script still reports these bytes and another
        // scan could log again.
        EXPECT_EQ(log.count("[Tracking][Quorcode] Got InvalidArgumentException from QuorScan, details"), 1U);
        EXPECT_FALSE(run.frame(image)->quorcodeTrackingData.internal->found);
        EXPECT_EQ(run.tracker->patternImage(), nullptr);
    }
    scans.set(true, testing::codeBytes(16, 1), REDUCED_CORNERS);
    run.frame(image);
    run.tracker->restartTracking({});
    // With nothing more to find, a code in the next frame could only be the one that was waiting
    // at the restart.
    scans.set(false, {}, {});
    EXPECT_FALSE(run.frame(image)->quorcodeTrackingData.internal->found) << "the waiting result was dropped";
}

TEST(QuorcodeTracker, FrontCameraFramesAreScannedMirroredUnlessOverridden) {
    struct Case {
        CameraType camera;
        // When false, the camera type decides and the mirrored field is ignored, as the second row
        // shows. When true, the mirrored field decides, whatever the camera.
        bool overrideMirroring;
        bool mirrored;
        bool expectMirrored;
    };
    const Case cases[] = {{CameraType::Front, false, false, true},
                          {CameraType::Back, false, true, false},
                          {CameraType::Front, true, false, false},
                          {CameraType::Back, true, true, true}};
    ensureNaturalFeatureVocabulary();  // the marker tracker's system for a known camera
    ImageObjC image(WIDTH, HEIGHT, ColorSpace::RGBA, true);
    // The reduced image is smaller by 16 / 7, so the 8 px stripe is about 3.5 columns wide there
    // and covers the pixel that the script samples.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < 8; ++x)
            image.data[y * image.bytesPerRow + static_cast<std::size_t>(x) * 4] = 255;  // a red left edge
    for (const Case& c : cases) {
        ScriptedScans scans;
        CodeRun run(scans.detector());
        run.camera = cameraOf(c.camera);
        run.parameters.quorcodeParameters.overrideMirroring = c.overrideMirroring;
        run.parameters.quorcodeParameters.mirrored = c.mirrored;
        run.start();
        run.frame(image);
        // Must hold before element 0 is read. No lock is needed, because frame() returned with the
        // detector idle.
        ASSERT_EQ(scans.leftPixelRed.size(), 1U);
        // A mirrored scan has the stripe on its right, so its top-left pixel is not red.
        EXPECT_EQ(scans.leftPixelRed[0], !c.expectMirrored) << static_cast<int>(c.camera) << c.overrideMirroring;
    }
}

TEST(QuorcodeTracker, TheFactoryMakesItForTheScannableCodeBit) {
    const Tracking::Factory factory;
    const auto tracker = factory.createTracker(TrackingRequirement::QUORCODE, TrackingParameters());
    ASSERT_NE(std::dynamic_pointer_cast<QuorcodeTracker>(tracker), nullptr);
    EXPECT_TRUE(tracker->shouldRunAsync());
    const Tracking::ColorSpaceSet& spaces = tracker->getSupportedColorspaces(TrackingParameters());
    // The scanner itself reads more layouts than these; the tracker asks for these two only.
    EXPECT_EQ(spaces, (Tracking::ColorSpaceSet{ColorSpace::RGBA, ColorSpace::RGBY}));
}

// A printed code in front of the back camera: scanned, drawn again, handed to the marker
// tracker and followed with its pose.
TEST(QuorcodeTracker, FollowsARenderedCodeWithItsPose) {
    ensureNaturalFeatureVocabulary();
    Tracking::Quorcode::QuorcodeRasterizer rasterizer;
    const std::vector<std::uint8_t> bytes = testing::codeBytes(16, 4);
    const auto picture = rasterizer.rasterizeQuorcode(Tracking::Quorcode::QUORCODE_18X18, 1, bytes, 0);
    ASSERT_NE(picture, nullptr);
    // RGBA frames too: the marker tracker must not take their alpha for the luma.
    for (const ColorSpace space : {ColorSpace::RGBY, ColorSpace::RGBA}) {
        // 400 px square in the middle: the code (side 1) at f / 400 on the optical axis.
        const auto image = testing::frameWithCode(*picture, WIDTH, HEIGHT, 440, 160, 400, space);
        auto detector = std::make_shared<QuorcodeDetector>();
        CodeRun run(detector);
        run.camera = cameraOf(CameraType::Back);
        run.parameters.quorcodeParameters.markerSize = 0.1f;
        run.start();

        bool found = false;
        bool instance = false;
        glm::mat4 modelView{1.0f};
        // Scanning, handing over and finding the marker take several frames. The loop stops at the
        // first instance and gives up after 40 frames.
        for (int frame = 0; frame < 40 && !instance; ++frame) {
            const auto data = run.frame(*image);
            const QuorcodeTrackingData& code = data->quorcodeTrackingData;
            found = found || code.internal->found;
            for (const NaturalFeatureTrackingDataInstance& tracked : code.instances) {
                instance = true;
                modelView = tracked.modelViewMatrix;
                // The model's height is the configured marker size, which also sets the scale of
                // the pose.
                EXPECT_FLOAT_EQ(tracked.modelHeight, 0.1f);
            }
            if (instance) {
                EXPECT_TRUE(code.internal->isTracked);
            }
        }
        // Checked apart from the instance, so a failure tells whether reading the code or
        // following it went wrong.
        ASSERT_TRUE(found) << static_cast<int>(space);
        ASSERT_TRUE(instance) << static_cast<int>(space);
        EXPECT_TRUE(run.tracker->canTrack());
        const double f = WIDTH * 0.5 / std::tan(30.0 * CV_PI / 180.0);
        // A code of side 1 would be at 1108.5 / 400, about 2.77; a side of 0.1 brings it to about
        // 0.277.
        const double distance = 0.1 * f / 400.0;
        const glm::vec4 t = modelView[3];
        // Only the size of z is compared, so the test does not depend on which way the z axis
        // points.
        EXPECT_NEAR(std::abs(t.z), distance, 0.05 * distance) << static_cast<int>(space);
        // The square's centre is the frame's centre, (640, 360), so the code has no sideways
        // offset.
        EXPECT_NEAR(t.x, 0.0, 0.02 * distance);
        EXPECT_NEAR(t.y, 0.0, 0.02 * distance);
    }
}

// A front camera's frames, mirrored as a front camera delivers them or unmirrored with the
// host's override saying so: either way the code is read and then followed by the marker
// tracker, which must take the frames the same way round as the scan and the drawn pattern.
TEST(QuorcodeTracker, FrontCameraCodesAreFollowedTheWayRoundTheyAreScanned) {
    ensureNaturalFeatureVocabulary();
    Tracking::Quorcode::QuorcodeRasterizer rasterizer;
    const auto picture =
        rasterizer.rasterizeQuorcode(Tracking::Quorcode::QUORCODE_18X18, 1, testing::codeBytes(16, 5), 0);
    ASSERT_NE(picture, nullptr);
    struct Case {
        bool frameMirrored;
        bool overrideMirroring;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "frame mirrored " << c.frameMirrored);
        // The square is off centre, from 300 to 700, or from 580 to 980 once flipped, so taking a
        // frame the wrong way round also moves the code.
        const auto image = testing::frameWithCode(*picture, WIDTH, HEIGHT, 300, 160, 400, ColorSpace::RGBY);
        if (c.frameMirrored) {
            cv::Mat pixels(image->height, image->width, CV_8UC4, image->data, image->bytesPerRow);
            // Flips in place through a Mat that shares the frame's buffer.
            cv::flip(pixels, pixels, 1);
        }
        auto detector = std::make_shared<QuorcodeDetector>();
        CodeRun run(detector);
        run.camera = cameraOf(CameraType::Front);
        run.parameters.quorcodeParameters.markerSize = 0.1f;
        // Without the override a front camera means mirrored. With it, the false below makes the
        // tracker take the unflipped frame as it is.
        run.parameters.quorcodeParameters.overrideMirroring = c.overrideMirroring;
        run.parameters.quorcodeParameters.mirrored = false;
        run.start();
        bool found = false;
        bool instance = false;
        for (int frame = 0; frame < 40 && !instance; ++frame) {
            const auto data = run.frame(*image);
            found = found || data->quorcodeTrackingData.internal->found;
            // Needs no memory of earlier frames, unlike found, because the loop ends as soon as it
            // is true.
            instance = !data->quorcodeTrackingData.instances.empty();
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(instance);
    }
}

}  // namespace
}  // namespace BV
