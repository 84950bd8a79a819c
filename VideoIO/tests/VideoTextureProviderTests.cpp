// Lens videos played into textures through the engine's WebP stream and the platform
// player: the scene's video texture provider over real streams.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "Src/Common/Video/VideoStream.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/Core/Scene.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/tests/LensVideoFixture.h"
#include "VideoIO/tests/support/WebpFixtures.h"
#include "testing/base/Eventually.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using Diorel::Resources::VideoTextureProvider;
using Status = Diorel::Resources::VideoTextureProviderStatus;
using QuorTesting::eventually;

// The texels of a GL texture, bottom row first.
std::vector<unsigned char> readBack(const Graphics::INativeTexture& texture) {
    const auto& gl = dynamic_cast<const Diorel::Rendering::GLTexture&>(texture);
    return Testing::readGLTextureRGBA(gl.getTextureID(), 0, 0, static_cast<int>(gl.getWidth()),
                                      static_cast<int>(gl.getHeight()));
}

class VideoTexture : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<Testing::GLTestContext>();
        Testing::GLTestContext::useRepositoryCoreResources();
        Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
        factory = std::make_shared<BVAVideoCodecFactory>();
        // The lens's host hands out the factory, without which no video plays; the opener
        // the test installs opens the streams through it.
        effect.lensId = "video-lens";
        effect.videoCodecFactory = std::static_pointer_cast<VideoCodecFactory>(factory);
        host = factory.get();
        registerVideoStreamOpener([](const std::string& path, const VideoCodecFactory*) {
            return VideoCodecFactory::createStream(path, host);
        });
    }
    void TearDown() override {
        scene.reset();
        registerVideoStreamOpener(nullptr);
        host = nullptr;
    }
    void makeScene() {
        scene = std::make_unique<Diorel::Scene>(Diorel::LensContext::create(&effect, lens.folder.file("lens")));
    }
    // Draws the texture and pumps the stream, as one rendered frame does.
    Graphics::INativeTexture* drawn(VideoTextureProvider& video) {
        auto* texture = video.acquire().resource;
        video.pullFrame();
        return texture;
    }
    Graphics::INativeTexture* transparentWhite() {
        return Diorel::Infrastructure::SharedResources::current()
            .getPredefinedNativeTexture(Diorel::Infrastructure::PredefinedTexture::TransparentWhite)
            .get();
    }

    static inline const VideoCodecFactory* host = nullptr;
    std::unique_ptr<Testing::GLTestContext> context;
    std::shared_ptr<BVAVideoCodecFactory> factory;
    Diorel::Testing::FakeLensEffect effect;
    Testing::LensVideoFixture lens;
    std::unique_ptr<Diorel::Scene> scene;
};

TEST_F(VideoTexture, AClipMadeByThePlatformWriterPlaysAndStops) {
    Platform::AV::Testing::ClipOptions clip;
    clip.width = 64;
    clip.height = 48;
    clip.frames = 60;
    ASSERT_FALSE(lens.addClip("clip.mp4", clip).empty());
    makeScene();
    VideoTextureProvider video(scene.get(), "clip.mp4", nullptr);
    int finished = 0;
    video.setOnPlaybackFinishedCallback(VideoTextureProvider::Callback::element_type::fromNative([&] { ++finished; }));
    video.play(-1);
    EXPECT_NE(video.getStatus(), Status::Stopped);
    eventually([&] { return drawn(video) != transparentWhite(); });
    EXPECT_EQ(video.getStatus(), Status::Playing);
    EXPECT_EQ(video.getWidth(), 64u);
    EXPECT_EQ(video.getHeight(), 48u);
    auto* last = video.acquire().resource;
    video.stop();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(video.getStatus(), Status::Stopped);
    EXPECT_EQ(video.acquire().resource, last) << "the last frame stays";
}

// A WebP file plays through the engine's own stream, which the opener hands out without
// the platform's decoder. Untimed frames advance one per rendered frame once the stream
// knows every frame's duration; until then it paces by the clock, so the first frame may
// be drawn again while the clock has not moved on from the start.
TEST_F(VideoTexture, AnAnimatedWebpPlaysItsFramesInOrderThroughTheEnginesOwnStream) {
    Testing::WebpFrameSpec red{0, 0, 8, 4, {255, 0, 0, 255}, 0};
    Testing::WebpFrameSpec blue{0, 0, 8, 4, {0, 0, 255, 255}, 0};
    lens.addFile("loop.webp", Testing::asText(Testing::makeAnimatedWebp(8, 4, {red, blue})));
    makeScene();
    host = nullptr;
    VideoTextureProvider video(scene.get(), "loop.webp", nullptr);
    int finished = 0;
    video.setOnPlaybackFinishedCallback(VideoTextureProvider::Callback::element_type::fromNative([&] { ++finished; }));
    video.play(2);
    std::vector<unsigned char> colours;
    constexpr int HANG_GUARD_FRAMES = 100000;
    for (int frame = 0; frame < HANG_GUARD_FRAMES && video.getStatus() != Status::Stopped; ++frame) {
        video.pullFrame();
        if (video.getStatus() == Status::Stopped)
            break;
        auto* texture = video.acquire().resource;
        ASSERT_NE(texture, transparentWhite());
        EXPECT_EQ(video.getWidth(), 8u);
        const auto pixels = readBack(*texture);
        const unsigned char colour = pixels[0] > 128 ? 'r' : pixels[2] > 128 ? 'b' : '?';
        if (colours.size() == 1 && colours[0] == 'r' && colour == 'r')
            continue;  // the first frame again, drawn before the clock moved on
        colours.push_back(colour);
    }
    EXPECT_EQ(video.getStatus(), Status::Stopped) << "two plays, then it stops";
    EXPECT_EQ(finished, 1);
    ASSERT_GE(colours.size(), 3u);
    for (std::size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(colours[i], i % 2 == 0 ? 'r' : 'b') << "frame " << i;
}

}  // namespace
}  // namespace BV
