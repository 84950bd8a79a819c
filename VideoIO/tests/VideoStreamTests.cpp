// The platform video stream: frames drawn upright into one output texture
// (turned by the track's rotation) by the renderer of either back end, the
// empty-frame log, and what it hands to its player.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"
#include "VideoIO/VideoIO/Apple/BVAVideoStreamDelegate.h"
#include "VideoIO/tests/BackEndFixture.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"

namespace BV {
namespace {

using Platform::AV::Testing::ClipOptions;
using QuorTesting::eventually;

// Whether the output pixel at (x, y), y counted from the top, is white.
bool whiteAt(const std::vector<unsigned char>& pixels, unsigned width, unsigned height, unsigned x, unsigned y) {
    const unsigned char* p = &pixels[((height - 1 - y) * width + x) * 4];
    return p[0] > 215 && p[1] > 215 && p[2] > 215;
}

// Streams drawn by the renderer of each back end.
class VideoStreamOnBackEnd : public Testing::BackEndTest {
protected:
    // The first texture the stream draws, paused at time 0.
    std::shared_ptr<Graphics::INativeTexture> firstFrame(VideoStream& stream) {
        stream.prepare(false, 0.0f, 1.0f, 0.0f);
        std::shared_ptr<Graphics::INativeTexture> texture;
        eventually([&] { return stream.isReady() && (texture = stream.next()) != nullptr; });
        return texture;
    }
    Testing::LensVideoFixture lens;
    BVAVideoCodecFactory factory;
};

TEST_P(VideoStreamOnBackEnd, FramesAreDrawnUprightIntoTheOutputTexture) {
    ClipOptions options;
    options.width = 64;
    options.height = 32;
    options.frames = 3;
    options.marker = true;  // white top-left quarter
    lens.addClip("plain.mp4", options);
    // A quarter turn clockwise for display (as a portrait phone video declares).
    const double quarterTurn[6] = {0, 1, -1, 0, 32, 0};
    std::copy(std::begin(quarterTurn), std::end(quarterTurn), options.transform);
    lens.addClip("turned.mp4", options);
    const std::string root = lens.pack();

    auto plain = factory.createStream(root + "plain.mp4");
    auto texture = firstFrame(*plain);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getWidth(), 64u);
    ASSERT_EQ(texture->getHeight(), 32u);
    auto pixels = readBack(texture);
    EXPECT_TRUE(whiteAt(pixels, 64, 32, 8, 4));    // top left
    EXPECT_FALSE(whiteAt(pixels, 64, 32, 56, 4));  // top right
    EXPECT_FALSE(whiteAt(pixels, 64, 32, 8, 28));  // bottom left
    // Every later call hands back the same texture.
    EXPECT_EQ(plain->next(), texture);

    auto turned = factory.createStream(root + "turned.mp4");
    texture = firstFrame(*turned);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->getWidth(), 32u);
    ASSERT_EQ(texture->getHeight(), 64u);
    pixels = readBack(texture);
    EXPECT_TRUE(whiteAt(pixels, 32, 64, 28, 8));  // the old top left is now top right
    EXPECT_FALSE(whiteAt(pixels, 32, 64, 4, 8));
    EXPECT_FALSE(whiteAt(pixels, 32, 64, 28, 56));
}

// Hands out the pixel buffers it was given, one per call, with a fixed track transform.
class ScriptedPlayer : public BVAVideoPlayerProtocol {
public:
    ~ScriptedPlayer() override {
        for (CVPixelBufferRef buffer : frames)
            CVPixelBufferRelease(buffer);
    }
    void prepare(float, bool, float) override {}
    void pause() override {}
    void resume() override {}
    CVPixelBufferRef copyNextFrame() override {
        if (frames.empty())
            return nullptr;
        CVPixelBufferRef next = frames.front();
        frames.erase(frames.begin());
        return next;
    }
    bool isReady() const override { return true; }
    int playCount() const override { return 0; }
    float currentTime() const override { return 0; }
    double volume() const override { return 1.0; }
    void setVolume(double) override {}
    Platform::AV::AffineTransform preferredTransform() const override { return transform; }
    const std::string& filepath() const override { return path; }

    // A BGRA frame whose pixel (x, y), y from the top, is colourOf(x, y).
    void addFrame(unsigned width, unsigned height) {
        CVPixelBufferRef buffer = nullptr;
        ASSERT_EQ(CVPixelBufferCreate(nullptr, width, height, kCVPixelFormatType_32BGRA, nullptr, &buffer), 0);
        CVPixelBufferLockBaseAddress(buffer, 0);
        auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const std::array<unsigned char, 3> rgb = colourOf(x, y);
                unsigned char* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
                p[0] = rgb[2];
                p[1] = rgb[1];
                p[2] = rgb[0];
                p[3] = 255;
            }
        CVPixelBufferUnlockBaseAddress(buffer, 0);
        frames.push_back(buffer);
    }
    static std::array<unsigned char, 3> colourOf(unsigned x, unsigned y) {
        return {static_cast<unsigned char>(40 + 50 * x), static_cast<unsigned char>(30 + 90 * y), 200};
    }

    std::vector<CVPixelBufferRef> frames;
    Platform::AV::AffineTransform transform{1, 0, 0, 1, 0, 0};
    std::string path = "scripted.mp4";
};

// Every texel of the output is the source pixel the rotation brings there, on the renderer of
// either back end; later frames of another size are drawn into the first frame's texture.
TEST_P(VideoStreamOnBackEnd, OutputTexelsAreTheSourcePixelsTurnedByTheTrack) {
    constexpr unsigned W = 4, H = 2;
    for (int turns : {0, 2}) {
        SCOPED_TRACE(turns);
        auto player = std::make_shared<ScriptedPlayer>();
        if (turns == 2)
            player->transform = {-1, 0, 0, -1, W, H};
        player->addFrame(W, H);
        player->addFrame(2, 2);
        BVAVideoStreamDelegate stream(player);
        auto texture = stream.next();
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->getWidth(), W);
        ASSERT_EQ(texture->getHeight(), H);
        const std::vector<unsigned char> texels = readBack(texture);
        ASSERT_EQ(texels.size(), W * H * 4);
        for (unsigned y = 0; y < H; ++y)
            for (unsigned x = 0; x < W; ++x) {
                // Memory rows run bottom first; half a turn takes the pixel across both axes.
                const unsigned char* texel = &texels[((H - 1 - y) * W + x) * 4];
                const auto expected =
                    turns == 0 ? ScriptedPlayer::colourOf(x, y) : ScriptedPlayer::colourOf(W - 1 - x, H - 1 - y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(texel[c], expected[static_cast<std::size_t>(c)], 1)
                        << x << "," << y << " channel " << c;
            }
        auto later = stream.next();
        EXPECT_EQ(later, texture);
        EXPECT_EQ(later->getWidth(), W);
        EXPECT_EQ(later->getHeight(), H);
        // Nothing more to show: the same texture again.
        EXPECT_EQ(stream.next(), texture);
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, VideoStreamOnBackEnd,
                         ::testing::Values(Testing::BackEnd::OpenGL, Testing::BackEnd::Vulkan), Testing::backEndName);

TEST(VideoStreamRotation, TransformAnglesPickQuarterTurns) {
    struct Case {
        double a, b;
        int rotation;
    };
    for (const Case& c :
         {Case{1, 0, 0}, Case{0, 1, 1}, Case{-1, 0, 2}, Case{0, -1, 3}, Case{0.7071, 0.7071, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(BVAVideoStreamDelegate::rotationIndex(c.a, c.b), c.rotation) << c.a << "," << c.b;
    }
    // A quarter turn maps the corners' (u, v) to (v, 1 - u).
    const auto turned = BVAVideoStreamDelegate::textureCoordinates(1);
    const glm::vec2 expected[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(turned[static_cast<std::size_t>(i)], expected[i]) << i;
}

// Records what the stream asks of its player.
class RecordingPlayer : public BVAVideoPlayerProtocol {
public:
    void prepare(float rate, bool loop, float initialTimeSec) override {
        prepares.push_back({rate, loop ? 1.0f : 0.0f, initialTimeSec});
    }
    void pause() override {}
    void resume() override {}
    CVPixelBufferRef copyNextFrame() override { return nullptr; }
    bool isReady() const override { return false; }
    int playCount() const override { return 0; }
    float currentTime() const override { return 0; }
    double volume() const override { return volumes.empty() ? 1.0 : volumes.back(); }
    void setVolume(double volume) override { volumes.push_back(volume); }
    Platform::AV::AffineTransform preferredTransform() const override { return {}; }
    const std::string& filepath() const override { return path; }

    std::string path = "clip.mp4";
    std::vector<std::vector<float>> prepares;
    std::vector<double> volumes;
};

TEST(VideoStreamPlayer, PrepareAndVolumesReachThePlayerClamped) {
    auto player = std::make_shared<RecordingPlayer>();
    BVAVideoStreamDelegate stream(player);
    EXPECT_EQ(stream.getPath(), "clip.mp4");
    stream.prepare(true, 1.0f, 3.0f, 0.5f);
    stream.setVolume(-0.5f);
    ASSERT_EQ(player->prepares.size(), 1u);
    EXPECT_EQ(player->prepares[0], (std::vector<float>{1.0f, 1.0f, 0.5f}));
    EXPECT_EQ(player->volumes, (std::vector<double>{1.0, 0.0}));
}

TEST(VideoStreamPlayer, EveryTwelfthEmptyFrameIsLogged) {
    auto player = std::make_shared<RecordingPlayer>();
    BVAVideoStreamDelegate stream(player);
    Testing::LogCapture log;
    auto count = [&] {
        int lines = 0;
        for (const std::string& line : log.lines())
            lines += line.find("VideoStream: Video player returned nil pixel buffer") != std::string::npos;
        return lines;
    };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(stream.next(), nullptr);
    EXPECT_EQ(count(), 0);
    stream.next();
    EXPECT_EQ(count(), 1);
    for (int i = 0; i < 12; ++i)
        stream.next();
    EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace BV
