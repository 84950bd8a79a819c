// The detector base around a concrete detector that finds one bright block in
// the picture it is given: detection sizes, the way a picture in any of the 16
// orientations is turned upright and its rectangle mapped back, the filtering
// of raw rectangles, the completions (also for bad input), and the detection
// on the detector's own worker and GL context from a fenced texture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/shadersUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionHelpers.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "platform/dispatch/Dispatch.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

namespace BV::Tracking::Face {
namespace {

using Params = FaceFeatureDetectorDetectionParams;
using Quality = IFaceFeatureDetector::DetectionQuality;
// The search below counts a pixel from 101 upwards, half of this value, so a block edge blended
// with the dark background still has a clear side to fall on.
constexpr unsigned char BRIGHT = 200;

// Pixels of a one-channel picture brighter than BRIGHT / 2, as one rectangle
// in pixels with the origin at the bottom left (how detectors answer).
std::vector<Rect<float>> brightBlockOf(const ImageBase& picture) {
    // The box starts inside out, so the first bright pixel sets all four edges. If there is none,
    // right stays -1, which is the sign for "nothing found" below.
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.data[static_cast<std::size_t>(y) * picture.bytesPerRow + x] > BRIGHT / 2) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    // Rows count from the top here but the answer counts from the bottom. In a picture 48 high, a
    // block in rows 4 to 23 gets y = 48 - 1 - 23 = 24 and height 23 - 4 + 1 = 20. The +1 is needed
    // because both edges are inclusive.
    return {
        Rect<float>{float(left), float(picture.height - 1 - bottom), float(right - left + 1), float(bottom - top + 1)}};
}

// A concrete detector whose answer can be worked out by hand. It records the queue, the picture
// size and the number of detections it was given, and a test can hold it in the middle of a
// detection or make it throw. The mutex covers started, holding and seenQueue while a detection
// runs; seenSize is written outside it, so tests read it only once the detection is over.
class BlockDetector : public FaceFeatureDetectorBase {
public:
    explicit BlockDetector(std::shared_ptr<Experiment::ExperimentProvider> experiments = nullptr,
                           OpenGL::Context context = nullptr)
        : FaceFeatureDetectorBase(Quality::Default, context, std::move(experiments)) {}

    int minDetectableFaceHeightPixels() const override { return 20; }
    std::optional<int> getDetectorUpperBoundSize() override { return upperBound; }
    ::BV::ColorSpace getPreferredColorSpace() override { return preferred; }

    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData data, bool) override {
        {
            // The start is announced before the wait, so waitStarted() can return while the
            // detection is still held here. With holding false the wait ends at once. The wait
            // gives up the mutex, which is what lets release() get in to clear the flag.
            std::unique_lock lock(mutex);
            seenQueue = Platform::Dispatch::currentQueueLabel();
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return !holding; });
        }
        if (throwing)
            throw Exception("the detector broke");
        // The pointer is used without a check: this class counts on the base to pass it a picture,
        // not a texture or an empty input.
        const ImageBase* picture = data.input.getImage();
        seenSize = {picture->width, picture->height};
        return {brightBlockOf(*picture), std::nullopt};
    }

    void release() {
        // One condition variable serves both the held detection and waitStarted(), hence
        // notify_all: waking a single waiter could pick the wrong one.
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    void waitStarted(int count) {
        std::unique_lock lock(mutex);
        // started only grows, so count means detections since construction, not since the last
        // call. A start that came before this call is seen too, because the condition is tested
        // before sleeping.
        changed.wait(lock, [&] { return started >= count; });
    }

    std::optional<int> upperBound;
    ::BV::ColorSpace preferred = ::BV::ColorSpace::Grayscale;
    // Read without the mutex, so set it before the detection begins.
    bool throwing = false;
    std::mutex mutex;
    std::condition_variable changed;
    // Tests set this without the mutex before they start a detection; after that only release()
    // changes it.
    bool holding = false;
    int started = 0;
    std::string seenQueue;
    Size<int> seenSize;
};

// A grey picture of `width` x `height`, dark but for one block (x, y from the top left).
std::unique_ptr<ImageObjC> pictureWithBlock(int width, int height, Rect<int> block,
                                            ::BV::ColorSpace colorSpace = ::BV::ColorSpace::Grayscale) {
    auto picture = std::make_unique<ImageObjC>(width, height, colorSpace, true);
    const int channels = picture->bytesPerPixel;
    // The block must lie inside the picture, as nothing clips it. Rows are stepped by bytesPerRow
    // and not by width times channels, since a row may be longer than its pixels.
    for (int y = block.y; y < block.y + block.height; ++y)
        for (int x = block.x; x < block.x + block.width; ++x)
            for (int c = 0; c < channels; ++c)
                picture->data[static_cast<std::size_t>(y) * picture->bytesPerRow + x * channels + c] =
                    (channels == 4 && c == 3) ? 255 : BRIGHT;
    // Alpha is made opaque over the whole picture, not just in the block, so the dark part is
    // opaque too and a conversion that looks at alpha cannot change the contrast.
    if (channels == 4)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->data[static_cast<std::size_t>(y) * picture->bytesPerRow + x * 4 + 3] = 255;
    return picture;
}

// `block` of an upright picture after the orientation's turns and mirrors, and that picture's size.
struct Oriented {
    Size<int> size;
    Rect<int> block;
};
// Works out by plain integer arithmetic where the block must end up, so that the tests have an
// expectation that does not come from the code they check. The turns come first and the mirrors
// after them; the other order would give different places for odd turns.
Oriented orient(Size<int> size, Rect<int> block, RectTransform orientation) {
    Oriented o{size, block};
    // The right side is built in full before the assignment, so it reads the old size and block
    // throughout. One turn of a 64x48 picture with block {8, 4, 12, 20} gives size 48x64 and block
    // {48 - 4 - 20, 8, 20, 12} = {24, 8, 20, 12}.
    for (std::uint32_t turn = 0; turn < orientation.quarterTurns(); ++turn)  // a quarter turn clockwise
        o = {{o.size.height, o.size.width},
             {o.size.height - o.block.y - o.block.height, o.block.x, o.block.height, o.block.width}};
    // The mirrors use the size after the turns. Going on from the turned 48x64 example, FLIP_Y
    // moves y from 8 to 64 - 8 - 12 = 44, and FLIP_X moves x from 24 to 48 - 24 - 20 = 4.
    if (orientation.code & RectTransform::FLIP_Y)
        o.block.y = o.size.height - o.block.y - o.block.height;
    if (orientation.code & RectTransform::FLIP_X)
        o.block.x = o.size.width - o.block.x - o.block.width;
    return o;
}

// For normalised rectangles. One pixel of a 64 pixel side is about 0.0156, so the tolerance
// forgives float rounding but not an edge that is one pixel off.
void expectRect(const Rect<float>& got, const Rect<float>& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5) << what;
    EXPECT_NEAR(got.width, want.width, 1e-5) << what;
    EXPECT_NEAR(got.height, want.height, 1e-5) << what;
}

// Experiment values from a map keyed by experiment and parameter name. A pair that was not set
// gives an empty string, so a test names only the values it cares about.
class TextExperiments : public Experiment::ExperimentProvider {
public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        auto found = values.find({experiment, parameter});
        return found == values.end() ? std::string() : found->second;
    }
};

TEST(FaceDetectorBase, DetectionSizes) {
    struct Case {
        int width, height;
        float scale;
        std::optional<int> bound;
        Size<int> expected;
    };
    // Sizes are cut to whole pixels and then raised to a multiple of 4: in the second row the
    // height goes 121.49, 121, 124. A bound replaces the scale and limits the longer side: 1280 to
    // 128 is a factor of 0.1, so 720 becomes 72, where the scale alone would have given 320x180.
    const Case cases[] = {
        {640, 480, 0.25f, std::nullopt, {160, 120}},
        {640, 480, 0.2531f, std::nullopt, {164, 124}},  // 161.98 -> 161 -> 164
        {1280, 720, 0.25f, 128, {128, 72}},             // the bound wins over the scale
        {100, 60, 0.5f, 400, {100, 60}},                // a bound never enlarges
    };
    for (const Case& c : cases) {
        ImageObjC image(c.width, c.height, ::BV::ColorSpace::Grayscale, false);
        Params params;
        params.scale = c.scale;
        EXPECT_EQ(FaceDetectionHelpers::getTargetSizeForDetector(FaceFeatureDetectorInput::ofImage(&image), params,
                                                                 nullptr, c.bound),
                  c.expected)
            << c.width << "x" << c.height << " scale " << c.scale;
    }
    // With neither an image nor a texture the size is zero, even though a bound is given.
    EXPECT_EQ(FaceDetectionHelpers::getTargetSizeForDetector({}, Params{}, nullptr, 128), (Size<int>{0, 0}));
}

TEST(FaceDetectorBase, EveryOrientationIsDetectedUprightAndMappedBack) {
    // Both sides are multiples of 4, so the detection picture can keep this exact size. The block
    // is off centre both ways and not square, so each distinct turn or mirror puts it in a
    // different place and a wrong mapping cannot pass by symmetry.
    const Size<int> upright{64, 48};
    const Rect<int> block{8, 4, 12, 20};
    for (std::uint32_t code = 0; code < 16; ++code) {
        const RectTransform orientation(code);
        const Oriented input = orient(upright, block, orientation);
        const auto picture = pictureWithBlock(input.size.width, input.size.height, input.block);
        // A new detector for each code, so no picture or converter kept from the last orientation
        // can help or spoil this one.
        auto detector = std::make_shared<BlockDetector>();
        Params params;
        params.orientation = orientation;
        const FaceDetectorData result = detector->detectSync(FaceFeatureDetectorInput::ofImage(picture.get()), params);
        const std::string what = "orientation " + std::to_string(code);
        EXPECT_EQ(detector->seenSize, upright) << what;  // the detector always sees the face upright
        ASSERT_EQ(result.faces.size(), 1u) << what;
        // The answer is relative to the input as it was handed in, so the divisors are the turned
        // sides: 48 and 64 after an odd number of turns, not 64 and 48.
        const auto w = float(input.size.width), h = float(input.size.height);
        expectRect(result.faces[0],
                   {float(input.block.x) / w, float(input.block.y) / h, float(input.block.width) / w,
                    float(input.block.height) / h},
                   what);
    }
}

// The conversion follows the source: frames of another colour space after the first are
// converted from their own, and the face is found where it is.
TEST(FaceDetectorBase, FramesOfANewColourSpaceAreConvertedFromIt) {
    const Rect<int> block{8, 4, 12, 20};
    // One detector takes all three frames on purpose, as the fault to catch is state kept from an
    // earlier frame. Going back to grey at the end covers the change in the other direction as
    // well.
    auto detector = std::make_shared<BlockDetector>();
    for (const ::BV::ColorSpace source :
         {::BV::ColorSpace::Grayscale, ::BV::ColorSpace::RGBA, ::BV::ColorSpace::Grayscale}) {
        SCOPED_TRACE(static_cast<int>(source));
        const auto picture = pictureWithBlock(64, 48, block, source);
        const FaceDetectorData result =
            detector->detectSync(FaceFeatureDetectorInput::ofImage(picture.get()), Params());
        ASSERT_EQ(result.faces.size(), 1u);
        expectRect(result.faces[0], {8.0f / 64, 4.0f / 48, 12.0f / 64, 20.0f / 48}, "the block");
    }
}

// The raw pixels are divided by the target size and flipped: {10, 10, 40, 40} in 100x100 becomes x
// 0.1 and y 1 - 0.5 = 0.5. The larger faces come first. The 30 pixel face has its centre at (35,
// 35), inside the large one that spans 10 to 50, and is dropped.
TEST(FaceDetectorBase, RawRectanglesAreSortedFilteredAndCapped) {
    Params params;
    params.targetSize = {100, 100};
    // Bottom-left pixels: a small face, a large one, one centred inside the large one, a tiny one.
    const std::vector<Rect<float>> raw{{70, 70, 20, 20}, {10, 10, 40, 40}, {20, 20, 30, 30}, {0, 90, 5, 5}};
    struct Case {
        float minFaceSize;
        int maxFaces;
        std::vector<Rect<float>> expected;  // normalised, top-left origin
    };
    // A maxFaces of 0 means no limit, and 1 keeps the largest because the cap comes after the
    // sorting. The size limit compares areas: the 20 pixel face covers 0.2 * 0.2 = 0.04, which is
    // below 0.21^2 = 0.0441, so the last row loses it.
    const Case cases[] = {
        {0.0f, 0, {{0.1f, 0.5f, 0.4f, 0.4f}, {0.7f, 0.1f, 0.2f, 0.2f}, {0.0f, 0.05f, 0.05f, 0.05f}}},
        {0.0f, 1, {{0.1f, 0.5f, 0.4f, 0.4f}}},
        {0.2f, 0, {{0.1f, 0.5f, 0.4f, 0.4f}, {0.7f, 0.1f, 0.2f, 0.2f}}},  // area 0.04 equals 0.2^2: kept
        {0.21f, 0, {{0.1f, 0.5f, 0.4f, 0.4f}}},
    };
    for (const Case& c : cases) {
        params.minFaceSize = c.minFaceSize;
        params.maxFaces = c.maxFaces;
        const auto faces = FaceDetectionHelpers::mapFaceRectangles(raw, params, false, true);
        ASSERT_EQ(faces.size(), c.expected.size()) << c.minFaceSize << " " << c.maxFaces;
        for (std::size_t i = 0; i < faces.size(); ++i)
            expectRect(faces[i], c.expected[i], "face " + std::to_string(i));
    }
    // Relative to the region unless the picture was converted from the whole frame.
    params = Params{};
    params.targetSize = {100, 100};
    params.region = {0.5f, 0.0f, 0.5f, 0.5f};
    const std::vector<Rect<float>> one{{60, 60, 20, 20}};
    // In the whole picture the face is {0.6, 0.2, 0.2, 0.2}. Seen from a region that starts at
    // (0.5, 0) with sides of 0.5, x is (0.6 - 0.5) / 0.5 = 0.2, y is 0.2 / 0.5 = 0.4, and both
    // sides double to 0.4.
    expectRect(FaceDetectionHelpers::mapFaceRectangles(one, params, true, false).at(0), {0.2f, 0.4f, 0.4f, 0.4f},
               "in region");
    // Same numbers with the last flag on: the rectangle stays in whole-frame terms and the region
    // is not applied.
    expectRect(FaceDetectionHelpers::mapFaceRectangles(one, params, true, true).at(0), {0.6f, 0.2f, 0.2f, 0.2f},
               "whole frame");
}

// Collects the outcome of one detection. The two callbacks hold a pointer to this object, so it
// must stay where it is and outlive the detection; the tests wait for the outcome before it leaves
// scope.
struct Completion {
    std::optional<FaceDetectorData> result;
    std::exception_ptr error;
    IFaceFeatureDetector::SuccessCompletionType success() {
        return [this](FaceDetectorData data) { result = std::move(data); };
    }
    IFaceFeatureDetector::FailureCompletionType failure() {
        return [this](std::exception_ptr e) { error = std::move(e); };
    }
    // Empty when there was no error, so looking for an expected text in it then fails as it
    // should.
    std::string message() const { return error ? ExceptionUtils::getExceptionMessage(error) : std::string(); }
};

TEST(FaceDetectorBase, FailuresReachOnFailureAndLeaveTheDetectorReady) {
    const auto picture = pictureWithBlock(64, 48, {8, 4, 12, 20}, ::BV::ColorSpace::RGBA);
    struct Case {
        std::string name;
        bool withImage;
        bool throwing;
        ::BV::ColorSpace preferred;
        std::string message;
    };
    // Each message is searched for as a part of the real one, so a fragment is enough. The first
    // includes its line number as plain text and must match the base letter for letter. The value
    // 42 makes the conversion fail, as opposed to the detector, which is why that row needs a
    // picture.
    const Case cases[] = {
        {"no picture", false, false, ::BV::ColorSpace::Grayscale,
         "FaceFeatureDetectorBase: resulting texture and image are nullptr! Line 223"},
        {"detector throws", true, true, ::BV::ColorSpace::Grayscale, "the detector broke"},
        {"unknown colour space", true, false, static_cast<::BV::ColorSpace>(42), "has no channels"},
    };
    for (const Case& c : cases) {
        // Both ways of running must report through onFailure: even the synchronous call is
        // expected to hand the error to the callback and not to throw it at the caller.
        for (bool async : {false, true}) {
            Testing::LogCapture capture;
            // Made anew each time, so the readiness checked at the end belongs to this failure
            // alone.
            auto detector = std::make_shared<BlockDetector>();
            detector->throwing = c.throwing;
            detector->preferred = c.preferred;
            Completion done;
            detector->detectWithCompletion(
                c.withImage ? FaceFeatureDetectorInput::ofImage(picture.get()) : FaceFeatureDetectorInput{}, async,
                done.success(), done.failure(), Params{}, false);
            ASSERT_TRUE(QuorTesting::eventually([&] { return done.error || done.result; })) << c.name;
            EXPECT_FALSE(done.result) << c.name;
            EXPECT_NE(done.message().find(c.message), std::string::npos) << c.name << ": " << done.message();
            // Polled, not read once, because the callback may come before the detector has
            // finished tidying up. A detector that stayed busy after an error would turn away the
            // frames that follow.
            EXPECT_TRUE(QuorTesting::eventually([&] { return detector->isReady(); })) << c.name;
        }
    }
    // A converter answers for the colour space it was made for: a camera that changes it still works.
    auto detector = std::make_shared<BlockDetector>();
    const auto grey = pictureWithBlock(64, 48, {8, 4, 12, 20});
    // An RGBA frame and then a grey one go through the same detector with the same target colour
    // space, so only the source side of the conversion changes.
    EXPECT_EQ(detector->detectSync(FaceFeatureDetectorInput::ofImage(picture.get()), Params{}).faces.size(), 1u);
    EXPECT_EQ(detector->detectSync(FaceFeatureDetectorInput::ofImage(grey.get()), Params{}).faces.size(), 1u);
}

TEST(FaceDetectorBase, AsyncDetectionRunsOnTheDetectorsWorkerOneAtATime) {
    const auto picture = pictureWithBlock(64, 48, {8, 4, 12, 20});
    auto detector = std::make_shared<BlockDetector>();
    // Set before the first call, while no worker is running yet, so the detection is sure to stop
    // at the gate.
    detector->holding = true;
    Completion first, second;
    detector->detectWithCompletion(FaceFeatureDetectorInput::ofImage(picture.get()), true, first.success(),
                                   first.failure(), Params{}, false);
    // Without this wait the checks below could run before the worker has taken up the detection,
    // and they would not show what happens in the middle of one.
    detector->waitStarted(1);
    EXPECT_FALSE(detector->isReady());
    detector->detectWithCompletion(FaceFeatureDetectorInput::ofImage(picture.get()), true, second.success(),
                                   second.failure(), Params{}, false);
    // A call that comes while the detector is busy is neither queued nor an error: success is
    // called before detectWithCompletion returns, with no faces. A caller therefore cannot tell it
    // from a frame without a face by the result alone.
    ASSERT_TRUE(second.result);  // at once, and empty
    EXPECT_TRUE(second.result->faces.empty());
    // The gate must open before the wait on the next line, or the worker would never finish and
    // the test would hang.
    detector->release();
    detector->waitForAsyncDetectionToComplete();
    ASSERT_TRUE(QuorTesting::eventually([&] { return first.result.has_value(); }));
    EXPECT_EQ(first.result->faces.size(), 1u);
    EXPECT_EQ(detector->seenQueue, "com.brvn.BVFaceDetector");
    // Still one after everything is done, which proves that the second call never reached the
    // detector, not even late.
    EXPECT_EQ(detector->started, 1);
    EXPECT_TRUE(QuorTesting::eventually([&] { return detector->isReady(); }));

    // The detection picture is kept between detections of one size and colour space.
    ImageBase* kept = detector->getImageForDetection({64, 48}, ::BV::ColorSpace::Grayscale);
    // The same pointer means the picture was reused and not made again. The pointer is not used
    // after the RGBA request below, since that asks for a different picture.
    EXPECT_EQ(detector->getImageForDetection({64, 48}, ::BV::ColorSpace::Grayscale), kept);
    EXPECT_EQ(detector->getImageForDetection({64, 48}, ::BV::ColorSpace::RGBA)->colorSpace, ::BV::ColorSpace::RGBA);
}

TEST(FaceDetectorBase, AFencedTextureIsReadOnTheDetectorsOwnSharedContext) {
    BV_REQUIRE_GL();
    // Declared first so that it is destroyed last: the detectors and textures made below need a GL
    // context for as long as they live.
    Testing::GLTestContext engine;
    Testing::GLTestContext::useRepositoryCoreResources();
    auto experiments = std::make_shared<TextExperiments>();
    // Filled in before the detector is built, so it makes no difference whether the detector reads
    // the experiment in its constructor or later.
    experiments->values[{Experiment::AsyncTrackingExperiment::NAME,
                         Experiment::AsyncTrackingExperiment::FaceDetectAsyncTextureReadParameter.name}] = "true";
    auto detector = std::make_shared<BlockDetector>(experiments);
    ASSERT_TRUE(detector->isAsyncTextureReadEnabled());
    // The detector's own context is not made in the constructor; it is there once a texture has
    // been detected on the worker, as checked in the loop.
    EXPECT_EQ(detector->getOwnOpenGLContext(), nullptr);

    // The same detector serves all these codes, so its context and the resources in it are also
    // used again with inputs of both shapes, 64x48 and turned.
    for (std::uint32_t code : {0u, 1u, 3u, 6u, 9u, 12u}) {
        const RectTransform orientation(code);
        const Oriented input = orient({64, 48}, {8, 4, 12, 20}, orientation);
        const auto picture = pictureWithBlock(input.size.width, input.size.height, input.block, ::BV::ColorSpace::RGBA);
        auto texture = std::make_shared<TextureOpenGL>(picture.get());
        Params params;
        params.orientation = orientation;
        Completion done;
        detector->detectWithCompletion(FaceFeatureDetectorInput::ofTexture(texture), true, done.success(),
                                       done.failure(), params, false);
        // The test gives up its reference while the detection may still be running. The detection
        // has to hold its own, or the worker would read a texture that has been deleted.
        texture.reset();  // the detection keeps what it reads
        detector->waitForAsyncDetectionToComplete();
        // The end of the worker's task and the arrival of the callback are waited for separately,
        // as the first need not imply the second.
        ASSERT_TRUE(QuorTesting::eventually([&] { return done.result || done.error; }));
        ASSERT_TRUE(done.result) << done.message();
        EXPECT_NE(detector->getOwnOpenGLContext(), nullptr);
        EXPECT_EQ(detector->seenQueue, "com.brvn.BVFaceDetector");
        ASSERT_EQ(done.result->faces.size(), 1u) << code;
        const auto w = float(input.size.width), h = float(input.size.height);
        // Read-back results are relative to the (whole-frame) region.
        expectRect(done.result->faces[0],
                   {float(input.block.x) / w, float(input.block.y) / h, float(input.block.width) / w,
                    float(input.block.height) / h},
                   "orientation " + std::to_string(code));
    }
    ASSERT_TRUE(QuorTesting::eventually([&] { return detector->isReady(); }));
    // The detector must be idle here. With true it is expected to be ready as soon as the call
    // returns, unlike the release with false during a detection, which is finished later.
    detector->releaseOpenGLResources(true);
    EXPECT_TRUE(detector->isReady());
}

// Detects on textures: the caller's own when it fits, else a one-channel
// texture the base renders the luma plane into.
class TextureBlockDetector : public BlockDetector {
public:
    bool supportsDetectionOnTexture() override { return true; }
    // Hands out a new one-channel texture at each call, so nothing drawn for an earlier detection
    // can be left in it.
    SharedTexture getTextureForDetection(Size<int> size, ::BV::ColorSpace) override {
        return std::make_shared<TextureOpenGL>(size.width, size.height, 0, ::BV::ColorSpace::Red,
                                               OpenGL::TextureDataType::UnsignedByte);
    }
    // Reads the texture back and searches its red channel. This override does not go through the
    // gate of BlockDetector, so holding, throwing and started have no effect here.
    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData data, bool) override {
        const SharedTexture& texture = data.input.getTexture();
        // Kept for the test to check: the orientation the rectangles still carry, and whether they
        // already lie in the frame of the caller's input.
        seenOrientation = data.inputOrientation;
        seenInInputFrame = data.rectsInInputFrame;
        const int w = texture->getWidth(), h = texture->getHeight();
        const std::vector<std::uint8_t> rgba = ::BV::Testing::readGLTextureRGBA(texture->getTextureId(), 0, 0, w, h);
        ImageObjC red(w, h, ::BV::ColorSpace::Grayscale, true);
        // The read-back has tight rows of w * 4 bytes, while the picture steps by its own
        // bytesPerRow, so each pixel is copied by itself. Taking every fourth byte gives red,
        // which holds the grey level both in the one-channel texture and in the caller's grey RGBA
        // one.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                red.data[static_cast<std::size_t>(y) * red.bytesPerRow + x] =
                    rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        seenSize = {w, h};
        return {brightBlockOf(red), std::nullopt};
    }
    RectTransform seenOrientation;
    bool seenInInputFrame = false;
};

TEST(FaceDetectorBase, TexturesAreDetectedAsTheyAreOrConvertedToALumaTexture) {
    BV_REQUIRE_GL();
    Testing::GLTestContext engine;
    Testing::GLTestContext::useRepositoryCoreResources();
    struct Case {
        std::uint32_t orientation;
        float scale;
        bool asItIs;
        Size<int> seen;
    };
    // At half scale the block {8, 4, 12, 20} becomes {4, 2, 6, 10}. All its edges stay on whole
    // pixels, so the normalised result is the same as at full size and the tight tolerance still
    // holds.
    const Case cases[] = {
        {0, 1.0f, true, {64, 48}},   // fits: the caller's texture itself
        {0, 0.5f, false, {32, 24}},  // smaller: converted
        {1, 1.0f, false, {64, 48}},  // turned: converted upright
        {6, 1.0f, false, {64, 48}},
    };
    for (const Case& c : cases) {
        const RectTransform orientation(c.orientation);
        const Oriented input = orient({64, 48}, {8, 4, 12, 20}, orientation);
        const auto picture = pictureWithBlock(input.size.width, input.size.height, input.block, ::BV::ColorSpace::RGBA);
        // A new detector for each row, so the recorded orientation and frame flag cannot be left
        // over from the row before.
        auto detector = std::make_shared<TextureBlockDetector>();
        Params params;
        params.orientation = orientation;
        params.scale = c.scale;
        const FaceDetectorData result = detector->detectSync(
            FaceFeatureDetectorInput::ofTexture(std::make_shared<TextureOpenGL>(picture.get())), params);
        const std::string what = "orientation " + std::to_string(c.orientation) + " scale " + std::to_string(c.scale);
        EXPECT_EQ(detector->seenInInputFrame, c.asItIs) << what;
        // A converted texture reaches the detector upright but with its rows upside down, which
        // the FLIP_Y orientation reports; the caller's own texture comes with no transform at all.
        // The final rectangles must agree with the input in both cases.
        EXPECT_EQ(detector->seenOrientation, RectTransform(c.asItIs ? 0u : RectTransform::FLIP_Y)) << what;
        EXPECT_EQ(detector->seenSize, c.seen) << what;
        ASSERT_EQ(result.faces.size(), 1u) << what;
        const auto w = float(input.size.width), h = float(input.size.height);
        expectRect(result.faces[0],
                   {float(input.block.x) / w, float(input.block.y) / h, float(input.block.width) / w,
                    float(input.block.height) / h},
                   what);
    }
}

// The tracker's accurate detector joins the default one some frames after a lens loads: its
// first detection, in that frame, reads the texture back with the programs the default
// detector's already made instead of linking its own.
TEST(FaceDetectorBase, ALaterDetectorsFirstDetectionLinksNoProgram) {
    BV_REQUIRE_GL();
    Testing::GLTestContext engine;
    Testing::GLTestContext::useRepositoryCoreResources();
    const auto picture = pictureWithBlock(64, 48, {8, 4, 12, 20}, ::BV::ColorSpace::RGBA);
    // ASSERT_EQ leaves only this lambda, not the test, and needs it to return nothing. It also
    // guards faces[0] against an empty list.
    const auto detectsTheBlock = [&](BlockDetector& detector) {
        const FaceDetectorData result = detector.detectSync(
            FaceFeatureDetectorInput::ofTexture(std::make_shared<TextureOpenGL>(picture.get())), Params{});
        ASSERT_EQ(result.faces.size(), 1u);
        expectRect(result.faces[0], {8.0f / 64, 4.0f / 48, 12.0f / 64, 20.0f / 48}, "block");
    };
    auto first = std::make_shared<BlockDetector>();
    detectsTheBlock(*first);
    // Counted after the first detection, which may link whatever it needs. The first detector is
    // still alive when the second one runs, so this shows sharing between living detectors, not
    // that programs outlast their detector.
    const std::uint64_t linked = Shader::linkedProgramCount();
    auto later = std::make_shared<BlockDetector>();
    detectsTheBlock(*later);
    // Equality is what counts: a single program linked by the later detector would already cost
    // time within its frame.
    EXPECT_EQ(Shader::linkedProgramCount(), linked);
}

TEST(FaceDetectorBase, AReleaseDuringADetectionWaitsForItAndIsDoneOnce) {
    BV_REQUIRE_GL();
    Testing::GLTestContext engine;
    Testing::GLTestContext::useRepositoryCoreResources();
    const auto picture = pictureWithBlock(64, 48, {8, 4, 12, 20}, ::BV::ColorSpace::RGBA);
    auto detector = std::make_shared<BlockDetector>();
    // Holds the worker inside the detection, so both release calls below are sure to arrive while
    // it is busy.
    detector->holding = true;
    Completion done;
    detector->detectWithCompletion(FaceFeatureDetectorInput::ofTexture(std::make_shared<TextureOpenGL>(picture.get())),
                                   true, done.success(), done.failure(), Params{}, false);
    detector->waitStarted(1);
    ASSERT_NE(detector->getOwnOpenGLContext(), nullptr);  // made for the texture
    // With false the call must return without waiting for the detection. If it blocked, the test
    // would hang, because the gate is opened only further down by this same thread.
    detector->releaseOpenGLResources(false);
    detector->releaseOpenGLResources(false);  // already pending: nothing more
    EXPECT_FALSE(detector->isReady());
    // This opens the test's gate; it does not release the GL resources. Only now can the detection
    // end and the pending release follow it.
    detector->release();
    ASSERT_TRUE(QuorTesting::eventually([&] { return detector->isReady(); }));  // after the detection, then the release
    // The pending release must not cost the running detection its result: the block is still found
    // and reported as a success.
    ASSERT_TRUE(done.result);
    EXPECT_EQ(done.result->faces.size(), 1u);
}

TEST(FaceDetectorBase, ThePlatformDetectorFindsTheRealFaceInEveryOrientation) {
    const std::string path = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
    if (!std::ifstream(path))
        GTEST_SKIP() << "Debian's opencv-doc is not installed";
    const ImageObjC picture(path, true, false);
    // The pixel numbers below hold only for a picture of this size, so another edition of the file
    // stops the test here instead of failing in a puzzling way.
    ASSERT_EQ(picture.width, 548);
    ASSERT_EQ(picture.height, 342);
    auto detector = std::make_shared<FaceFeatureDetectorCIImage>(Quality::Default, nullptr, nullptr);
    Params params;
    // Low enough for the face in the picture: 37 * 37 of 548 * 342 pixels is about 0.0073 of the
    // area, above the limit of 0.05^2 = 0.0025.
    params.minFaceSize = 0.05f;
    const FaceDetectorData found = detector->detectSync(FaceFeatureDetectorInput::ofImage(&picture), params);
    ASSERT_EQ(found.faces.size(), 1u);
    // The Haar cascade's face: about [227, 94, 37 x 37] pixels.
    EXPECT_NEAR(found.faces[0].x * 548.0f, 227.0f, 8.0f);
    EXPECT_NEAR(found.faces[0].y * 342.0f, 94.0f, 8.0f);
    EXPECT_NEAR(found.faces[0].width * 548.0f, 37.0f, 10.0f);

    // Pasted into sides that are multiples of 4, the detection picture is the
    // input itself, turned upright: every orientation finds the same face.
    ImageObjC upright(552, 344, picture.colorSpace, true);
    // Copied row by row, since the rows of the wider picture are longer. Both pictures have the
    // same colour space, so the bytes fit as they are; 4 columns on the right and 2 rows at the
    // bottom are not covered by the photo.
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(upright.data + y * upright.bytesPerRow, picture.data + y * picture.bytesPerRow,
                    static_cast<std::size_t>(picture.width) * picture.bytesPerPixel);
    // The turned pictures are compared with this result and not with the first one, so that the
    // orientation is the only thing that differs between the two sides.
    const FaceDetectorData reference = detector->detectSync(FaceFeatureDetectorInput::ofImage(&upright), params);
    ASSERT_EQ(reference.faces.size(), 1u);
    const Rect<float>& face = reference.faces[0];
    // Back to whole pixels, because orient() works on integers. The rounding moves a value by up
    // to half a pixel, which the one pixel tolerance at the end has to take in.
    const Rect<int> pixels{int(std::lround(face.x * 552.0f)), int(std::lround(face.y * 344.0f)),
                           int(std::lround(face.width * 552.0f)), int(std::lround(face.height * 344.0f))};
    // The same colour space on both sides: this converter is used only to turn and mirror the
    // picture, not to change its colours.
    auto turner = ImageConvertorBase::createImageConvertorForColorspaces(upright.colorSpace, upright.colorSpace);
    for (std::uint32_t code : {1u, 2u, 3u, 4u, 9u}) {
        const RectTransform orientation(code);
        const Oriented expected = orient({552, 344}, pixels, orientation);
        // The output size comes from orient(), so the sides are swapped to 344x552 when the number
        // of turns is odd.
        const auto input =
            turner->convertImage(upright, orientation, ImageSize{expected.size.width, expected.size.height});
        // The detector is told the same transform that was used to make the input; it has to undo
        // it to see the face upright and then apply it again to the rectangle.
        params.orientation = orientation;
        const FaceDetectorData turned = detector->detectSync(FaceFeatureDetectorInput::ofImage(input.get()), params);
        const std::string what = "orientation " + std::to_string(code);
        ASSERT_EQ(turned.faces.size(), 1u) << what;
        const auto w = float(expected.size.width), h = float(expected.size.height);
        // Compared in pixels of the turned input, so x is multiplied by its own width, which is
        // 344 after an odd number of turns.
        EXPECT_NEAR(turned.faces[0].x * w, float(expected.block.x), 1.0f) << what;
        EXPECT_NEAR(turned.faces[0].y * h, float(expected.block.y), 1.0f) << what;
        EXPECT_NEAR(turned.faces[0].width * w, float(expected.block.width), 1.0f) << what;
        EXPECT_NEAR(turned.faces[0].height * h, float(expected.block.height), 1.0f) << what;
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
