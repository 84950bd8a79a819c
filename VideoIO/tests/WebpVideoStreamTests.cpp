// Animated WebP streams: which stream a path gets, frames chosen by the clock
// (a test clock), composition with blending and disposal, decoding from the
// nearest key frame, play counts, errors, and the texture of a frame.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/VideoCodecFactory.h"
#include "VideoIO/VideoIO/Webp/WebpVideoStream.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "VideoIO/tests/support/WebpFixtures.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using Testing::WebpFrameSpec;
using namespace std::chrono_literals;

const unsigned char RED[4] = {255, 0, 0, 255};
const unsigned char GREEN[4] = {0, 255, 0, 255};
const unsigned char BLUE[4] = {0, 0, 255, 255};
// Alpha is straight, not premultiplied: the blue byte stays 255 although the pixel is only about
// half opaque.
const unsigned char HALF_BLUE[4] = {0, 0, 255, 128};

// Blending stays on and disposal off, the defaults of the spec; a test that needs another method
// changes the returned copy.
WebpFrameSpec frame(int x, int y, int w, int h, const unsigned char* rgba, int durationMs = 100) {
    WebpFrameSpec spec;
    spec.x = x, spec.y = y, spec.width = w, spec.height = h, spec.durationMs = durationMs;
    std::copy(rgba, rgba + 4, spec.rgba);
    return spec;
}

// The canvas pixel at (x, y), y from the top (the canvas stores the bottom row first).
std::vector<int> pixel(const ImageObjC& canvas, int x, int y) {
    // On a canvas 4 high, y = 0 reads stored row 3 and y = 3 reads row 0. The step between rows is
    // bytesPerRow, so padded rows are read correctly too.
    const unsigned char* p = canvas.data + (canvas.height - 1 - y) * canvas.bytesPerRow + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

class WebpStream : public ::testing::Test {
protected:
    // Writes the bytes to a file of their own, numbered so that two streams in one test do not
    // share a path, and returns the stream already prepared. The clock lambda reads the fixture's
    // `now` at each call, so moving `now` moves the stream's time.
    std::unique_ptr<WebpVideoStream> stream(const std::vector<std::uint8_t>& bytes, bool loop = true) {
        const std::string path = folder.write("clip" + std::to_string(files++) + ".webp", Testing::asText(bytes));
        auto created = std::make_unique<WebpVideoStream>(path, [this] { return now; });
        created->prepare(loop, 1.0f, 1.0f, 0.0f);
        return created;
    }
    // `t` is an offset from `start`, not a step from the previous call. The index is read after
    // nextImage(), which is what picks the frame; each call is therefore also one request for a
    // frame, which matters for untimed animations.
    int indexAt(WebpVideoStream& s, std::chrono::milliseconds t) {
        now = start + t;
        s.nextImage();
        return s.currentIndex();
    }
    QuorTesting::TempFolder folder;
    int files = 0;
    const std::chrono::steady_clock::time_point start{std::chrono::seconds(1000)};
    std::chrono::steady_clock::time_point now = start;
};

TEST(WebpDispatch, WebpPathsGetTheEnginesStreamOthersTheFactorys) {
    class RecordingFactory : public VideoCodecFactory {
    public:
        std::unique_ptr<VideoWriter> createWriter(const Size<int>&, const std::string&) const override {
            return nullptr;
        }
        std::unique_ptr<VideoWriter> createWriter(const Size<int>&, const std::string&,
                                                  const AudioInfo&) const override {
            return nullptr;
        }
        std::unique_ptr<VideoStream> createStream(const std::string& path) const override {
            asked.push_back(path);
            return nullptr;
        }
        // Mutable because createStream is const in the interface, yet has to record the path it
        // was asked for.
        mutable std::vector<std::string> asked;
    } factory;
    // The extension counts in any letter case and with a slash after it. The streams are only
    // created, never prepared, so none of these files has to exist.
    for (const std::string path : {"a/clip.WEBP", "lns://x.lns@@/clip.webp/", "C:\\clips\\clip.WebP"}) {
        auto stream = VideoCodecFactory::createStream(path, &factory);
        EXPECT_TRUE(dynamic_cast<WebpVideoStream*>(stream.get())) << path;
    }
    EXPECT_TRUE(factory.asked.empty());
    // Only an extension at the very end counts: a bare "webp" has no dot, and the other paths
    // carry .webp in the middle or in a folder name.
    for (const std::string path : {"clip.webm", "webp", "clip.webp.mp4", "dir.webp/clip"})
        VideoCodecFactory::createStream(path, &factory);
    EXPECT_EQ(factory.asked, (std::vector<std::string>{"clip.webm", "webp", "clip.webp.mp4", "dir.webp/clip"}));
    EXPECT_EQ(VideoCodecFactory::createStream("clip.mp4", nullptr), nullptr);
}

TEST_F(WebpStream, FramesFollowTheClockAndComposeOverEachOther) {
    // Frame 0 covers the canvas; 1 and 2 paint corners over it (not key frames).
    auto s = stream(
        Testing::makeAnimatedWebp(4, 4, {frame(0, 0, 4, 4, RED), frame(0, 0, 2, 2, GREEN), frame(2, 2, 2, 2, BLUE)}));
    // Each frame lasts 100 ms, so 250 ms falls in frame 2. Frame 1 is never shown, but it must
    // still be decoded because frame 2 is painted over its result.
    EXPECT_EQ(indexAt(*s, 0ms), 0);
    EXPECT_EQ(indexAt(*s, 250ms), 2);
    EXPECT_EQ(s->decodedFrameCount(), 3);  // 0, then 1 and 2 in order
    // The clock has not moved, so this returns the same composed frame. Its three corners checked
    // below come from three different frames: green from 1, blue from 2, red from 0.
    auto canvas = s->nextImage();
    EXPECT_EQ(pixel(*canvas, 0, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*canvas, 3, 3), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*canvas, 3, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(s->getPlayCount(), 0);
    // Looping: past the end playback starts over and the pass is counted.
    EXPECT_EQ(indexAt(*s, 350ms), 0);
    // 350 ms is one full pass of 300 ms plus 50 ms, which is frame 0 of the second pass.
    EXPECT_EQ(s->getPlayCount(), 1);
    // Red at the corner that frame 1 had painted green: the new pass does not start on the old
    // canvas.
    EXPECT_EQ(pixel(*s->nextImage(), 0, 0), (std::vector<int>{255, 0, 0, 255}));
}

TEST_F(WebpStream, WithoutLoopingTheLastFrameStays) {
    auto s = stream(Testing::makeAnimatedWebp(4, 4, {frame(0, 0, 4, 4, RED), frame(0, 0, 4, 4, GREEN)}), false);
    EXPECT_EQ(indexAt(*s, 0ms), 0);
    // 1020 ms lies 120 ms into a 200 ms pass: past the last frame's 100 ms, so the end is seen.
    EXPECT_EQ(indexAt(*s, 1020ms), 1);
    // The jump spans five whole 200 ms passes, so only a lower bound on the count is required.
    EXPECT_GE(s->getPlayCount(), 1);
    // 5000 ms is an exact multiple of 200 ms; a looping stream would be back at frame 0 here.
    EXPECT_EQ(indexAt(*s, 5000ms), 1);
}

TEST_F(WebpStream, AJumpDecodesFromTheNearestKeyFrame) {
    WebpFrameSpec veil = frame(0, 0, 4, 4, HALF_BLUE);  // covers the canvas but has alpha: no key frame
    veil.disposeToBackground = true;                    // ... so the frame after it is one
    // Frame 2 covers the whole canvas and is then cleared, so nothing painted before frame 3 can
    // show through it, and decoding may begin at frame 3.
    auto s = stream(Testing::makeAnimatedWebp(
        4, 4, {frame(0, 0, 4, 4, RED), frame(0, 0, 2, 2, GREEN), veil, frame(2, 2, 2, 2, BLUE)}));
    EXPECT_EQ(indexAt(*s, 0ms), 0);
    EXPECT_EQ(indexAt(*s, 350ms), 3);
    // One decode for frame 0 and one for frame 3; starting over from frame 0 or going through 1
    // and 2 would give a higher count.
    EXPECT_EQ(s->decodedFrameCount(), 2);  // frame 3 alone
    auto canvas = s->nextImage();
    EXPECT_EQ(pixel(*canvas, 3, 3), (std::vector<int>{0, 0, 255, 255}));
    // The canvas last held frame 0, so red here would mean that it was not cleared before frame 3
    // was drawn.
    EXPECT_EQ(pixel(*canvas, 0, 0), (std::vector<int>{0, 0, 0, 0}));  // outside it: background
}

TEST_F(WebpStream, BlendingAndDisposalFollowEachFramesMethods) {
    WebpFrameSpec veil = frame(0, 0, 2, 2, HALF_BLUE);
    veil.disposeToBackground = true;
    WebpFrameSpec patch = frame(2, 2, 2, 2, GREEN);
    patch.blend = false;
    auto s = stream(Testing::makeAnimatedWebp(4, 4, {frame(0, 0, 4, 4, RED), veil, patch}));
    indexAt(*s, 0ms);
    // A fatal check, since the pixels below mean nothing if another frame is showing.
    ASSERT_EQ(indexAt(*s, 150ms), 1);
    // For the veil, A = 128 + (255 * 128 >> 8) = 255. Blue then weighs 128 parts of 255 and red
    // 127, and truncation leaves 127 and 126.
    auto canvas = s->nextImage();
    // Half-transparent blue over opaque red, in the format's integer arithmetic.
    EXPECT_EQ(pixel(*canvas, 1, 1), (std::vector<int>{126, 0, 127, 255}));
    EXPECT_EQ(pixel(*canvas, 3, 3), (std::vector<int>{255, 0, 0, 255}));
    ASSERT_EQ(indexAt(*s, 250ms), 2);
    canvas = s->nextImage();
    // Disposal clears the veil's own 2x2 rectangle to transparent; it does not bring back the red
    // beneath it, and the red outside it stays, as the last check shows.
    EXPECT_EQ(pixel(*canvas, 0, 0), (std::vector<int>{0, 0, 0, 0}));  // the veil was disposed
    EXPECT_EQ(pixel(*canvas, 2, 2), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*canvas, 3, 0), (std::vector<int>{255, 0, 0, 255}));
}

TEST(WebpBlend, OnePixelOverAnother) {
    // In the third case the old pixel weighs 128 * 128 >> 8 = 64, so A = 192 and red is (200 * 128
    // + 100 * 64) / 192 = 166. Blue is 17280 / 192 = 90 exactly, but the integer arithmetic gives
    // 89.
    struct Case {
        std::vector<unsigned char> over, under, result;
    };
    const Case cases[] = {
        {{1, 2, 3, 255}, {9, 9, 9, 9}, {1, 2, 3, 255}},                // opaque stays
        {{1, 2, 3, 0}, {9, 8, 7, 6}, {9, 8, 7, 6}},                    // transparent takes the old pixel
        {{200, 0, 10, 128}, {100, 50, 250, 128}, {166, 16, 89, 192}},  // A = 128 + (128 * 128 >> 8)
    };
    for (const Case& c : cases) {
        // blendPixel writes its result into the first pixel, so it works on a copy of the constant
        // case.
        std::vector<unsigned char> over = c.over;
        WebpVideoStream::blendPixel(over.data(), c.under.data());
        EXPECT_EQ(over, c.result);
    }
}

TEST_F(WebpStream, UntimedFramesAdvanceOnePerCall) {
    // With every duration 0 the clock cannot choose a frame; each request moves on by one and
    // wraps after the third.
    auto s = stream(Testing::makeAnimatedWebp(
        4, 4, {frame(0, 0, 4, 4, RED, 0), frame(0, 0, 4, 4, GREEN, 0), frame(0, 0, 4, 4, BLUE, 0)}));
    std::vector<int> indices;
    for (int call = 0; call < 5; ++call)
        indices.push_back(indexAt(*s, std::chrono::milliseconds(call)));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_GE(s->getPlayCount(), 1);
}

TEST_F(WebpStream, AStillImageCountsPlaysOnlyWhenUntimed) {
    // Off the canvas origin, so the muxer keeps it an animation frame with its duration.
    auto timed = stream(Testing::makeAnimatedWebp(4, 4, {frame(2, 2, 2, 2, RED, 100)}));
    // The requests lie 1000 ms apart, far beyond the frame's 100 ms, and still no play is counted.
    for (int call = 0; call < 4; ++call)
        EXPECT_EQ(indexAt(*timed, std::chrono::milliseconds(call * 1000)), 0);
    EXPECT_EQ(timed->getPlayCount(), 0);

    auto untimed = stream(Testing::makeAnimatedWebp(4, 4, {frame(0, 0, 4, 4, RED, 0)}));
    for (int call = 0; call < 4; ++call)
        indexAt(*untimed, 0ms);
    // The first of the four requests shows the image; each of the other three counts as a play.
    EXPECT_EQ(untimed->getPlayCount(), 3);
}

TEST_F(WebpStream, BadFilesFailInPrepareAndSeekingIsNotSupported) {
    const std::string junk = folder.write("junk.webp", "RIFF....WEBPVP8 garbage");
    const std::vector<std::uint8_t> good = Testing::makeAnimatedWebp(4, 4, {frame(0, 0, 4, 4, RED)});
    // 20 bytes hold the 12-byte RIFF header and one chunk header, so no frame is left to find.
    const std::string truncated =
        folder.write("cut.webp", Testing::asText(std::vector<std::uint8_t>(good.begin(), good.begin() + 20)));
    for (const std::string& path : {junk, truncated}) {
        WebpVideoStream s(path);
        try {
            s.prepare(false, 1.0f, 1.0f, 0.0f);
            // Reached only when prepare() returns normally. It is not fatal, so the second file is
            // still tried.
            ADD_FAILURE() << "no error for " << path;
        } catch (const Exception& error) {
            EXPECT_NE(
                std::string(error.what()).find("Invalid WebP provided at path " + path + "; number of frames is zero"),
                std::string::npos)
                << error.what();
        }
    }
    WebpVideoStream missing(folder.file("missing.webp"));
    EXPECT_THROW(missing.prepare(false, 1.0f, 1.0f, 0.0f), FileNotFoundException);

    // Capturing has to begin before prepare(), which logs the warning.
    Testing::LogCapture log;
    const std::string path = folder.write("ok.webp", Testing::asText(good));
    WebpVideoStream s(path);
    s.prepare(false, 1.0f, 1.0f, 2.5f);
    bool warned = false;
    for (const std::string& line : log.lines())
        warned |= line.find("WebpVideoStream: seeking not implemented. initialTimeSec=2.500000") != std::string::npos;
    EXPECT_TRUE(warned);
    // The start time is ignored, not refused: the stream is prepared and plays from its first
    // frame.
    s.nextImage();
    EXPECT_EQ(s.currentIndex(), 0);
}

TEST(WebpTexture, AFrameFromALensArchiveBecomesATexture) {
    BV_REQUIRE_GL();
    // Declared first, so it is destroyed last, after the stream and the texture.
    Testing::GLTestContext context;
    Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    Testing::LensVideoFixture lens;
    lens.addFile("sticker.webp",
                 Testing::asText(Testing::makeAnimatedWebp(6, 4, {frame(0, 0, 6, 4, RED), frame(0, 0, 2, 2, GREEN)})));
    // With no factory given, only the engine's own WebP stream can answer for this archive path.
    auto stream = VideoCodecFactory::createStream(lens.pack() + "sticker.webp", nullptr);
    ASSERT_TRUE(stream);
    stream->prepare(true, 1.0f, 1.0f, 0.0f);
    auto texture = stream->next();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getWidth(), 6u);
    EXPECT_EQ(texture->getHeight(), 4u);
    // A row is 6 * 4 = 24 bytes, a multiple of GL's default pack alignment of 4, so glReadPixels
    // adds no padding.
    std::vector<unsigned char> pixels(6 * 4 * 4);
    const auto& gl = dynamic_cast<const Diorel::Rendering::GLTexture&>(*texture);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // glReadPixels reads from a framebuffer, not from a texture, so the texture is attached as the
    // colour target first.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl.getTextureID(), 0);
    glReadPixels(0, 0, 6, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    EXPECT_EQ(pixels[0], 255);  // red everywhere on the first frame
    // Byte 92 is the red of the last pixel, in the corner opposite to pixels[0].
    EXPECT_EQ(pixels[(3 * 6 + 5) * 4], 255);
}

}  // namespace
}  // namespace BV
