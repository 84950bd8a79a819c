// The capture session over the synthetic camera, and the V4L2 pixel conversions.
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "platform/capture/Capture.h"
#include "platform/capture/SyntheticCamera.h"
#include "platform/capture/internal/V4l2Camera.h"
#include "testing/base/Eventually.h"

namespace {

using namespace Platform::Capture;
using QuorTesting::eventually;

// Session tests join a camera, a delegate and an observer, start the session, poll until enough
// has arrived and then judge what was recorded. Each synthetic frame carries a counter in its
// pixels, so order, loss and orientation are read from the picture itself. Delegate and observer
// calls can come from other threads than the test's, so what they record is atomic or kept behind
// a mutex, which the tests take before they read the vectors. The other tests call the drawing,
// conversion and device list functions directly, without a running session.
struct RecordingDelegate : SampleBufferDelegate {
    std::mutex mutex;
    std::vector<uint32_t> counters;
    std::vector<double> times;
    std::vector<size_t> bytesPerRow;
    // Kept outside the mutex on purpose: a second call arriving during the first is then seen as
    // an overlap instead of waiting quietly for the lock.
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    void captureOutput(CVPixelBufferRef buffer, CMTime time) override {
        // exchange returns the value from before, so true means another call had entered and not
        // yet left.
        if (inside.exchange(true))
            ++overlaps;
        // The pixels may be read only between this lock and the unlock, so all that is wanted from
        // them is worked out into locals in between.
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        int w = int(CVPixelBufferGetWidth(buffer)), h = int(CVPixelBufferGetHeight(buffer));
        // Taken from the buffer, not computed as w * 4, because rows can be longer than their
        // pixels, as with the rowPadding fault below.
        size_t row = CVPixelBufferGetBytesPerRow(buffer);
        uint32_t counter = SyntheticPattern::readCounter(bytes, w, h, row, SyntheticPattern::BGRA);
        bool upright = SyntheticPattern::isUpright(bytes, w, h, row, SyntheticPattern::BGRA);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        std::lock_guard lock(mutex);
        // A frame that is not upright adds a time but no counter. Equal lengths of the two vectors
        // therefore prove that all frames were upright, and that index i means the same frame in
        // both.
        if (upright)
            counters.push_back(counter);
        times.push_back(CMTimeGetSeconds(time));
        bytesPerRow.push_back(row);
        inside = false;
    }
    // Counts times, which grows with each frame, rather than counters, which leaves out frames
    // that are not upright.
    size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

struct Notifications {
    std::mutex mutex;
    std::vector<Session::Notification> seen;
    // The returned function holds a plain pointer to this object, so the object has to outlive the
    // session that calls it.
    Session::Observer observer() {
        return [this](Session::Notification n) {
            std::lock_guard lock(mutex);
            seen.push_back(n);
        };
    }
    bool has(Session::Notification n) {
        std::lock_guard lock(mutex);
        return std::find(seen.begin(), seen.end(), n) != seen.end();
    }
};

class CaptureSessionTest : public ::testing::Test {
protected:
    void run(const std::shared_ptr<SyntheticCamera>& camera) {
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // to its own first wait.
        ASSERT_TRUE(session.addInput(camera));
        VideoDataOutput output{delegate, Platform::Dispatch::createSerialQueue("capture-test")};
        ASSERT_TRUE(session.canAddOutput(output));
        session.addOutput(output);
        // Set before the start, so that no notification of the run can come before there is an
        // observer.
        session.setObserver(notifications.observer());
        session.startRunning();
    }
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Notifications notifications;
    // Declared last and so destroyed first, while the delegate and the notifications that its
    // callbacks use still exist.
    Session session;
};

TEST_F(CaptureSessionTest, DeliversUprightFramesWithRisingCountersOnTheQueueOneAtATime) {
    auto camera = std::make_shared<SyntheticCamera>();
    // Format 1 is 1280 pixels wide, which the row length check at the end relies on: 1280 * 4 =
    // 5120 bytes without padding.
    camera->setActiveFormat(1);
    camera->setFrameRate(200);
    run(camera);
    ASSERT_TRUE(eventually([&] { return delegate->count() >= 10; }));
    session.stopRunning();
    // Taken as soon as stopRunning has returned and compared again once the stop notification is
    // in; a frame delivered in between would raise the count.
    size_t after = delegate->count();
    EXPECT_TRUE(eventually([&] { return notifications.has(Session::Notification::DidStopRunning); }));
    EXPECT_EQ(delegate->count(), after) << "a frame reached the delegate after stopRunning returned";
    // Taken only after the last call of count(), which locks the same mutex: std::mutex is not
    // recursive, so calling it from here on would deadlock.
    std::lock_guard lock(delegate->mutex);
    ASSERT_EQ(delegate->counters.size(), delegate->times.size()) << "every frame is upright";
    for (size_t i = 1; i < delegate->counters.size(); ++i) {
        EXPECT_GT(delegate->counters[i], delegate->counters[i - 1]);  // late frames may be dropped, never reordered
        EXPECT_GE(delegate->times[i], delegate->times[i - 1]);
    }
    EXPECT_EQ(delegate->bytesPerRow.front(), 1280u * 4);
    EXPECT_EQ(delegate->overlaps, 0);
}

// Blocks in its first call until released.
struct BlockingDelegate : SampleBufferDelegate {
    std::atomic<bool> inside{false}, release{false};
    void captureOutput(CVPixelBufferRef, CMTime) override {
        inside = true;
        // release stays true once set, so calls after the first pass straight through.
        eventually([&] { return release.load(); });
    }
};

TEST(CaptureSession, StopRunningReturnsOnlyAfterTheDelegatesLastCall) {
    auto delegate = std::make_shared<BlockingDelegate>();
    Session session;
    auto camera = std::make_shared<SyntheticCamera>();
    camera->setFrameRate(200);
    ASSERT_TRUE(session.addInput(camera));
    session.addOutput({delegate, Platform::Dispatch::createSerialQueue("capture-block-test")});
    session.startRunning();
    // Without a delegate known to be inside its call, stopRunning could return at once and the
    // test would prove nothing.
    ASSERT_TRUE(eventually([&] { return delegate->inside.load(); }));
    std::atomic<bool> stopped{false};
    // stopRunning is expected to block here, so it gets a thread of its own; called on this one,
    // it would keep release from ever being set.
    std::thread stopper([&] {
        session.stopRunning();
        stopped = true;
    });
    // Never true while the delegate is still inside its call.
    EXPECT_FALSE(eventually([&] { return stopped.load(); }, std::chrono::milliseconds(300)));
    // Has to come before the join: the stopper waits for the delegate, and the delegate waits for
    // this flag.
    delegate->release = true;
    stopper.join();
    EXPECT_TRUE(stopped);
}

TEST_F(CaptureSessionTest, FaultsOfTheSyntheticCamera) {
    SyntheticCamera::Faults faults;
    faults.rowPadding = 64;
    faults.failAfterFrames = 3;
    auto camera = std::make_shared<SyntheticCamera>(SYNTHETIC_CAMERA_NAME, SyntheticCamera::defaultFormats(), faults);
    camera->setFrameRate(200);
    run(camera);
    ASSERT_TRUE(eventually([&] { return notifications.has(Session::Notification::RuntimeError); }));
    std::lock_guard lock(delegate->mutex);
    ASSERT_FALSE(delegate->bytesPerRow.empty());
    // Three is an upper bound only, since a frame that comes late may be dropped before it reaches
    // the delegate.
    EXPECT_LE(delegate->bytesPerRow.size(), 3u);
    // The format was left at the default, 640 wide, so a row is 2560 bytes of pixels and 64 of
    // padding, 2624 in all.
    EXPECT_EQ(delegate->bytesPerRow.front(), 640u * 4 + 64);

    SyntheticCamera refusing("x", SyntheticCamera::defaultFormats(), {.failLock = true, .failOpen = true});
    EXPECT_FALSE(refusing.lockForConfiguration());
    // A second camera with failOpen alone, so that the refusal cannot be put down to the failing
    // lock.
    EXPECT_FALSE(Session().addInput(std::make_shared<SyntheticCamera>(refusing.localizedName(), refusing.formats(),
                                                                      SyntheticCamera::Faults{.failOpen = true})));
}

TEST(SyntheticPattern, CounterAndOrientationSurviveReadingAtOtherSizesAndMirroringIsSeen) {
    for (auto [w, h] : {std::pair{1280, 720}, {640, 480}, {1920, 1080}}) {
        std::vector<uint8_t> bgra(size_t(w) * h * 4);
        // The three bytes of the counter differ, so a reader that swaps or loses one of them
        // returns another number.
        SyntheticPattern::draw(bgra.data(), w, h, size_t(w) * 4, 0xA5C3F0);
        EXPECT_EQ(SyntheticPattern::readCounter(bgra.data(), w, h, size_t(w) * 4, SyntheticPattern::BGRA), 0xA5C3F0u);
        EXPECT_TRUE(SyntheticPattern::isUpright(bgra.data(), w, h, size_t(w) * 4, SyntheticPattern::BGRA));
        // Upside down.
        std::vector<uint8_t> flipped(bgra.size());
        // Row y takes row h - 1 - y: at a height of 720, row 0 gets row 719.
        for (int y = 0; y < h; ++y)
            std::copy_n(&bgra[size_t(h - 1 - y) * w * 4], size_t(w) * 4, &flipped[size_t(y) * w * 4]);
        EXPECT_FALSE(SyntheticPattern::isUpright(flipped.data(), w, h, size_t(w) * 4, SyntheticPattern::BGRA));
        // Mirrored.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(&bgra[(size_t(y) * w + (w - 1 - x)) * 4], 4, &flipped[(size_t(y) * w + x) * 4]);
        // The loops above wrote each pixel again from bgra, so nothing of the upside-down copy is
        // left in the buffer.
        EXPECT_FALSE(SyntheticPattern::isUpright(flipped.data(), w, h, size_t(w) * 4, SyntheticPattern::BGRA));
    }
}

TEST(SyntheticPattern, StillPicturesAreScaledToFitOnGreyAndBadOnesRefused) {
    using Bgr = std::array<int, 3>;
    const Bgr GREY{128, 128, 128};
    const Bgr RED{0, 0, 255};
    const Bgr BLUE{255, 0, 0};
    const Bgr GREEN{0, 255, 0};
    struct Case {
        int pictureWidth, pictureHeight;
        // Eight bytes hold two BGRA pixels, the most a case can have; a 1x1 picture uses the first
        // four.
        std::array<uint8_t, 8> bgra;  // the first width x height pixels
        int width, height;
        std::vector<std::pair<std::pair<int, int>, Bgr>> expected;  // (x, y) and the colour there
    };
    // In the first case 2x1 fits 8x2 at scale min(8/2, 2/1) = 2, giving 4x2 pixels in columns 2 to
    // 5: red in 2 and 3, blue in 4 and 5, grey outside. In the second, 1x2 fits 4x4 at scale 2 and
    // fills columns 1 and 2.
    const Case cases[] = {
        // Wider frame: grey columns either side; the edges keep their colours.
        {2,
         1,
         {0, 0, 255, 255, 255, 0, 0, 255},
         8,
         2,
         {{{0, 0}, GREY}, {{1, 1}, GREY}, {{2, 0}, RED}, {{5, 1}, BLUE}, {{6, 0}, GREY}}},
        // Taller picture in a square frame: grey columns either side.
        {1,
         2,
         {0, 255, 0, 255, 255, 0, 0, 255},
         4,
         4,
         {{{0, 0}, GREY}, {{1, 0}, GREEN}, {{2, 3}, BLUE}, {{3, 3}, GREY}}},
        // Same aspect: the whole frame.
        {1, 1, {0, 0, 255, 255}, 3, 3, {{{0, 0}, RED}, {{2, 2}, RED}}},
    };
    for (const Case& c : cases) {
        SyntheticPicture picture;
        picture.width = c.pictureWidth;
        picture.height = c.pictureHeight;
        // Only the bytes that belong to the picture are passed on, so the buffer length agrees
        // with width and height.
        picture.bgra.assign(c.bgra.begin(), c.bgra.begin() + 4 * c.pictureWidth * c.pictureHeight);
        std::vector<uint8_t> bgra(size_t(c.width) * c.height * 4);
        SyntheticPattern::drawPicture(bgra.data(), c.width, c.height, size_t(c.width) * 4, picture);
        for (const auto& [at, colour] : c.expected) {
            const uint8_t* p = &bgra[(size_t(at.second) * c.width + at.first) * 4];
            EXPECT_EQ((Bgr{p[0], p[1], p[2]}), colour)
                << c.width << "x" << c.height << " at " << at.first << "," << at.second;
            // The grey beside the picture has to be opaque too, not just the picture.
            EXPECT_EQ(p[3], 255);
        }
    }

    SyntheticCamera camera;
    // A 2x2 picture needs 16 bytes and this one has 15. The next has no width, and is refused
    // although its empty buffer matches 0 * 2 * 4.
    EXPECT_FALSE(
        camera.setPicture(std::make_shared<SyntheticPicture>(SyntheticPicture{2, 2, std::vector<uint8_t>(15)})));
    EXPECT_FALSE(camera.setPicture(std::make_shared<SyntheticPicture>(SyntheticPicture{0, 2, {}})));
    EXPECT_TRUE(camera.setPicture(std::make_shared<SyntheticPicture>(SyntheticPicture{1, 1, {1, 2, 3, 255}})));
    EXPECT_TRUE(camera.setPicture(nullptr));
}

TEST(V4l2Conversion, YuyvToBgraAndMjpegDecoding) {
    // Two pixels of white and black luma with neutral chroma, then a red pair.
    const uint8_t yuyv[] = {235, 128, 16, 128, 81, 90, 81, 240};
    uint8_t bgra[16];
    // Each row is one pixel pair of four bytes in the order Y, U, Y, V, so both pixels of a pair
    // share their chroma.
    convertYuyvToBgra(yuyv, 2, 2, 4, bgra);
    EXPECT_EQ(bgra[0], 255);
    EXPECT_EQ(bgra[4], 0);
    EXPECT_EQ(bgra[3], 255);
    // Byte 8 begins the second row. By the usual BT.601 limited-range formula, Y 81 and V 240 give
    // red 1.164 * 65 + 1.596 * 112, about 254, so a tolerance of 3 covers rounding.
    EXPECT_NEAR(bgra[8 + 2], 255, 3);  // red
    EXPECT_NEAR(bgra[8 + 1], 0, 3);
    EXPECT_NEAR(bgra[8 + 0], 0, 3);

    // A JPEG of the synthetic picture decodes to it; garbage and a wrong size are refused.
    const int w = 64, h = 48;
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 200;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Given a null pointer and size 0, libjpeg allocates the output itself and leaves it to the
    // caller, hence the free at the end.
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[size_t(info.next_scanline) * w * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Pointer and size of the output are final only after this call, so both are read below it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> decoded(size_t(w) * h * 4);
    EXPECT_TRUE(decodeMjpegToBgra(out, outSize, w, h, decoded.data()));
    EXPECT_NEAR(decoded[2], 200, 4);
    EXPECT_NEAR(decoded[0], 0, 4);
    // decoded has room for w x h pixels only, so this call counts on the wrong width being refused
    // before rows are written.
    EXPECT_FALSE(decodeMjpegToBgra(out, outSize, w * 2, h, decoded.data()));
    std::vector<uint8_t> garbage(100, 0x42);
    EXPECT_FALSE(decodeMjpegToBgra(garbage.data(), garbage.size(), w, h, decoded.data()));
    // Unlike the garbage, this begins as a real JPEG and then breaks off.
    EXPECT_FALSE(decodeMjpegToBgra(out, outSize / 3, w, h, decoded.data()));
    free(out);
}

// A camera given a picture and frame times delivers them in place of its
// pattern and the clock, frame by frame.
TEST_F(CaptureSessionTest, TheGivenPictureAndFrameTimesReplaceThePatternAndTheClock) {
    auto camera = std::make_shared<SyntheticCamera>("replay", std::vector<DeviceFormat>{{320, 240, {{30, 30}}}});
    // Counter 0 is drawn as 1000, 1 as 1003 and 2 as 1006, so a drawn number leads back to its
    // frame by (number - 1000) / 3.
    camera->setDrawing([](uint8_t* bgra, int w, int h, size_t row, uint64_t counter) {
        SyntheticPattern::draw(bgra, w, h, row, 1000 + 3 * counter);
    });
    camera->setFrameTimes([](uint64_t counter) { return 0.5 * static_cast<double>(counter); });
    run(camera);
    ASSERT_TRUE(eventually([&] { return delegate->count() >= 3; }));
    session.stopRunning();
    std::lock_guard lock(delegate->mutex);
    ASSERT_GE(delegate->counters.size(), 3u);
    // Frames a busy queue drops are skipped, never drawn with the pattern's own counter.
    for (size_t i = 0; i < delegate->counters.size(); ++i) {
        EXPECT_GE(delegate->counters[i], 1000u) << i;
        EXPECT_EQ((delegate->counters[i] - 1000) % 3, 0u) << i;
        // A frame showing 1006 is number 2 and has to carry 1.0 s, even if the frames before it
        // were dropped.
        EXPECT_DOUBLE_EQ(delegate->times[i], 0.5 * ((delegate->counters[i] - 1000) / 3)) << "the frame's own time";
        if (i > 0) {
            EXPECT_GT(delegate->counters[i], delegate->counters[i - 1]) << i;
        }
    }
}

TEST(CaptureDevices, TheDefaultListStartsWithTheSyntheticCameraAndTestsCanReplaceIt) {
    auto list = devices(MediaType::Video);
    ASSERT_FALSE(list.empty());
    // Holds while the environment names no file camera, since that one would be listed first.
    EXPECT_EQ(list.front()->localizedName(), SYNTHETIC_CAMERA_NAME);
    EXPECT_TRUE(devices(MediaType::Audio).empty());
    // An engaged but empty list means no devices at all, whereas nullopt below brings the defaults
    // back.
    setDevicesForTesting(std::vector<DevicePtr>{});
    EXPECT_TRUE(devices(MediaType::Video).empty());
    setDevicesForTesting(std::nullopt);
    // An added device comes after the defaults.
    auto replay = std::make_shared<SyntheticCamera>("replay");
    addDevice(replay);
    list = devices(MediaType::Video);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front()->localizedName(), SYNTHETIC_CAMERA_NAME);
    EXPECT_EQ(list.back(), replay);
    EXPECT_EQ(authorizationStatus(MediaType::Video), AuthorizationStatus::Authorized);
}

}  // namespace
