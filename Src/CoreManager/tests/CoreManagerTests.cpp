/*
 * Runs the engine on a headless OpenGL context and checks what a host would see: pixels, tracking
 * data, audio, log lines and exceptions. Many tests write a small lens archive into a temporary
 * folder, load it into a lazily made CoreManager, push a numbered camera picture through it and
 * compare the pixels read back. Others build a DiorelHost themselves and put listeners into its
 * scene to look inside a frame; they make the CoreManager first, for its engine context. The
 * device class, engine clock, preferred back end and keyword stop handler outlive a test, so tests
 * that change them put them back.
 */
#include "Src/Common/AudioDelegate.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "platform/metal/MetalDevice.h"
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Experiment.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Category/CategoryManager.h"
#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ScreenRegionManager.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Common/CryptographyDelegate.h"
#include "Src/CoreManager/internal/FrameLimiter.h"
#include "Src/CoreManager/internal/MetadataRecording.h"
#include "Src/CoreManager/internal/RectTransformPoints.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Effects/Scene/LensExecutionScope.h"
#include "Src/CoreManager/AudioAnalysisManager.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Audio/tests/KeywordModels.h"
#include "Src/Diorel/Primitives/ResourceManager.h"
#include "testing/base/Eventually.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/Diorel/Primitives/IDoesLoading.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Common/Environment.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/OpenGL/GLTimer.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/engine/LogCapture.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Effects/TouchRouting.h"
#include "lns/ZFileSystem.h"

namespace BV {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
// Pixel positions in the tests below are worked out for 16 x 8, so changing either number breaks
// them. There are 128 pixels, few enough for CameraFrame to number them in one byte, and the
// unequal sides make a quarter turn visible in the output's size.
constexpr int WIDTH = 16;
constexpr int HEIGHT = 8;

// One experiment value; every other one is empty.
class Experiments : public Experiment::ExperimentProvider {
public:
    // With a single text the provider sets the frame limiter's experiment; the three-text form
    // names any other one. The text is handed over unparsed, so tests can give values such as
    // "abc".
    explicit Experiments(std::string framesLimit)
        : Experiments("VISTREL_PROCESSING_FRAME_LIMITER", "frames_limit", std::move(framesLimit)) {}
    Experiments(std::string experiment, std::string parameter, std::string value)
        : experiment_(std::move(experiment)), parameter_(std::move(parameter)), value_(std::move(value)) {}
    // Both names must match. Other experiments read while the engine starts get an empty text, the
    // same answer as an experiment with no value.
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        return experiment == experiment_ && parameter == parameter_ ? value_ : "";
    }

private:
    std::string experiment_, parameter_, value_;
};

// The picture as a consumer sees it: the texture turned by its transform first.
std::vector<Pixel> readBack(const TextureWithTransformPtr& given) {
    // The transform is drawn into the picture before reading, so pixels[y * WIDTH + x] means
    // column x of row y from the top whichever way the renderer stores its rows. Tests that care
    // about the transform itself must look at the texture, not at this result.
    const TextureWithTransformPtr texture = TextureWithTransform::buildNormalizedTexture(given);
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture->texture.get());
    EXPECT_NE(gl, nullptr);
    // A Pixel is four bytes without padding, so the vector is one block of RGBA bytes that
    // readFrameData can fill directly: 128 pixels take 512 bytes.
    std::vector<Pixel> pixels(gl->getWidth() * gl->getHeight());
    auto frameBuffer =
        FrameBuffer::createUniquePtr(static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(pixels.data());
    // The texture belongs to the caller's output, so it is taken off the temporary frame buffer
    // before that is unbound and destroyed.
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return pixels;
}

// A frame whose every pixel differs, so a turned or mirrored copy shows.
struct CameraFrame {
    // The image below points into this storage and does not free it, so the bytes must stay in
    // place for as long as a frame may read them. Being declared first, they are destroyed after
    // the image.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4);
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    // The argument is the camera's orientation code, 0 for upright and 1 for a quarter turn; the
    // bytes are the same either way. Pixel (5, 3) has index 53 and holds 53, 202, 115 and 255, the
    // third being 371 cut to a byte. Red alone tells pixels apart, since the index stays below
    // 128.
    explicit CameraFrame(std::uint32_t transform = 0) {
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            bytes[4 * i] = static_cast<std::uint8_t>(i);
            bytes[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
            bytes[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
            bytes[4 * i + 3] = 255;
        }
        image = ImageObjC(bytes.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(transform));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
    // Coordinates count from the top left of the picture as the camera delivers it, before the
    // orientation code is applied; no range check is made.
    Pixel at(int x, int y) const {
        const std::uint8_t* p = &bytes[4 * (y * WIDTH + x)];
        return {p[0], p[1], p[2], p[3]};
    }
};

class CoreManagerTest : public ::testing::Test {
protected:
    // A skip in SetUp leaves host_, folder_ and core_ empty, and TearDown still runs, which is
    // fine because resetting an empty pointer does nothing. The CoreManager is not made here, so
    // that a test can choose its experiments first.
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        host_ = std::make_unique<Testing::GLTestContext>();
        folder_.emplace();
        work_ = folder_->path();
    }
    // The core goes first because it works in the host's OpenGL context, and the folder last
    // because loaded lenses may still refer to files in it.
    void TearDown() override {
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    // Makes the CoreManager on first use and returns the same one afterwards. The experiments
    // count only for the call that makes it; with a core already there they are ignored, so a test
    // that wants others resets core_ first. Tests that build a DiorelHost call this for its side
    // effect, the engine context.
    CoreManager& core(std::shared_ptr<Experiment::ExperimentProvider> experiments = nullptr) {
        if (!core_)
            core_ =
                std::make_unique<CoreManager>(host_->get(), 0, nullptr, std::move(experiments), ResourcesInitMode{1});
        return *core_;
    }

    // A scene lens archive written by the engine's own writers; returns its "lns://" path.
    std::string lens(const std::string& name, Diorel::Infrastructure::SceneLensDescription description) {
        // The writer leaves the unpacked lens in work_ / name besides the archive, and some tests
        // load scene.scn from there. A file put into that folder beforehand, such as
        // lensinfo.json, becomes part of the lens, so it has to be written before this call.
        std::string archive = (work_ / (name + ".lns")).string();
        Diorel::Infrastructure::writeSceneLensArchive(description, (work_ / name).string(), archive);
        return ZFileSystem::adoptPath(archive);
    }

    static ComplexEffectDescriptorPtr descriptor(const std::string& id, const std::string& path) {
        auto d = std::make_shared<ComplexEffectDescriptor>();
        d->id = id;
        d->path = path;
        // Blocking makes the lens present and turned on when useComplexEffect returns; tests about
        // pending lenses switch it off again. The visibility is an arbitrary number that one test
        // looks for on the loaded effect.
        d->blockingLoad = true;
        d->visibility = 25;
        return d;
    }

    MultipleTextureOutput frame(const CameraFrame& camera) {
        // The empty timestamp leaves the frame's time to the engine's clock. Tests that need exact
        // times call processFrameToTexture themselves with a valid timestamp.
        return core().processFrameToTexture(&camera.image, Timestamp{}, false, camera.config);
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::unique_ptr<CoreManager> core_;
    std::optional<QuorTesting::TempFolder> folder_;
    std::filesystem::path work_;
};

// The tests that render a lens run once per back end: OpenGL, and Metal over Vulkan (its
// validation layers on, any message fails the test) where a Vulkan device exists.
class CoreManagerRenderTest : public CoreManagerTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base SetUp may have skipped the test, which does not stop this function by itself, hence
    // the IsSkipped check. vulkan_ is set last, so after any early return TearDown knows that
    // there is nothing to put back or compare.
    void SetUp() override {
        CoreManagerTest::SetUp();
        if (IsSkipped() || !GetParam())
            return;
        // Set before the first question about a device, so that the layers can be on when it is
        // made. The last argument 0 keeps a value that the environment already has.
        setenv("QUOR_VULKAN_VALIDATION", "1", 0);
        if (!Diorel::Rendering::MtlResolver::isAvailable())
            GTEST_SKIP() << "no Vulkan device";
        Diorel::Rendering::MtlResolver::registerBackEnd();
        Diorel::DiorelContext::setPreferredGraphicsApi(1);
        // The count runs on through the whole process, so it is noted here and compared at the
        // end; messages from earlier tests then don't fail this one.
        messages_ = Mtl::Device::validationMessageCount();
        vulkan_ = true;
    }
    // The base runs first and destroys the core, so validation messages raised while its resources
    // are released are counted too. The preferred back end is then set back to OpenGL for the
    // tests that follow.
    void TearDown() override {
        CoreManagerTest::TearDown();
        if (!vulkan_)
            return;
        Diorel::DiorelContext::setPreferredGraphicsApi(0);
        EXPECT_EQ(Mtl::Device::validationMessageCount(), messages_) << Mtl::Device::lastValidationMessage();
    }

private:
    std::uint64_t messages_ = 0;
    bool vulkan_ = false;
};

// false becomes the "opengl" instance and true the "vulkan" one, so the back end can be read in
// the name of a failing test.
INSTANTIATE_TEST_SUITE_P(BackEnds, CoreManagerRenderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "vulkan" : "opengl"; });

TEST_F(CoreManagerTest, ConstructionReadsItsExperimentsAndDestructionReleasesTheContext) {
    EXPECT_EQ(CoreManager::getCoreVersion(), 134);
    // With no provider: two frames in flight, synchronous tracking, asynchronous loading.
    EXPECT_EQ(core().getFrameLimiter().framesLimit(), 2);
    EXPECT_FALSE(core().isSyncLoadingEnabled());
    EXPECT_EQ(core().getTrackingManagerController()->getRunMode(), 0);
    // The experiments are read at construction, so the default core has to go before core() can
    // make one with other values.
    core_.reset();

    struct Case {
        const char* value;
        int limit;
    };
    // Letters switch the limiter off; more than the six fences is held at six.
    for (Case c : {Case{"abc", -1}, Case{"0", 0}, Case{"5", 5}, Case{"9", 6}, Case{"-1", -1}}) {
        // The third and fourth values mark the range: 5 is taken as it stands, while 9 comes back
        // as 6. "abc" and "-1" both end as -1, the switched-off limiter, which differs from a
        // limit of 0.
        core(std::make_shared<Experiments>(c.value));
        EXPECT_EQ(core().getFrameLimiter().framesLimit(), c.limit) << c.value;
        core_.reset();
    }

    // Without a host context the engine makes its own.
    {
        CoreManager own(nullptr, 0, nullptr, nullptr, ResourcesInitMode{1});
        EXPECT_NE(own.getOpenGLContext(), nullptr);
        EXPECT_NE(own.getOpenGLContext(), host_->get());
    }

    // A core that drew a lens leaves no engine state behind on the host's context.
    CameraFrame camera;
    // A lens has to be loaded and drawn first, so that the core has engine state on this context
    // to take away; a core that did nothing would pass trivially.
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    core_.reset();
    OpenGL::setOpenGLContext(host_->get());
    EXPECT_EQ(BrevantCoreContext::getContext(false), nullptr);
}

TEST_F(CoreManagerTest, WithoutALensTheCameraFrameComesBackUpright) {
    CameraFrame upright;
    auto output = frame(upright);
    ASSERT_TRUE(output.firstTexture);
    auto pixels = readBack(output.firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            ASSERT_EQ(pixels[y * WIDTH + x], upright.at(x, y)) << x << "," << y;
    // The size remembered is the camera picture's, taken from the frame just processed.
    EXPECT_EQ(core().getLastImageSize(), (Size<int>{WIDTH, HEIGHT}));

    // A quarter-turned camera is turned upright: the picture's size swaps.
    CameraFrame turned(1);
    auto turnedOutput = frame(turned);
    ASSERT_TRUE(turnedOutput.firstTexture);
    EXPECT_EQ(turnedOutput.firstTexture->texture->getWidth(), unsigned(HEIGHT));
    EXPECT_EQ(turnedOutput.firstTexture->texture->getHeight(), unsigned(WIDTH));
    // Output row Y, column X shows camera column Y, row HEIGHT-1-X.
    auto turnedPixels = readBack(turnedOutput.firstTexture);
    // The output is 8 wide and 16 high, so its rows step by HEIGHT. Output (0, 0) shows camera (0,
    // 7), the lower left corner, and output (7, 15) shows camera (15, 0), the upper right one. Two
    // corners could also fit a mirrored turn, so the whole picture is compared.
    for (int y = 0; y < WIDTH; ++y)
        for (int x = 0; x < HEIGHT; ++x)
            ASSERT_EQ(turnedPixels[y * HEIGHT + x], turned.at(y, HEIGHT - 1 - x)) << x << "," << y;
}

// Camera data in NV21 layout: a flat grey luma and neutral chroma come out grey; the
// destination size follows the transform unless given.
TEST_F(CoreManagerTest, NV21TexturesBecomeAnRgbaPictureOfTheTurnedOrGivenSize) {
    CoreManager& manager = core();
    // The textures below are made with direct OpenGL calls, which go to whichever context is
    // current on the thread.
    manager.eglContextMakeCurrent();
    const auto filled = [](int width, int height, std::array<std::uint8_t, 4> texel) {
        std::shared_ptr<TextureBase> texture(OpenGL::createPlatformDependentTexture(width, height));
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < width * height; ++i)
            bytes.insert(bytes.end(), texel.begin(), texel.end());
        glBindTexture(GL_TEXTURE_2D, texture->getTextureId());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return texture;
    };
    // The luma is read from the first channel and the chroma pair from the first two. NV21 has one
    // chroma pair for a block of 2 x 2 pixels, hence 4 x 2 texels for 8 x 4. With 128 in both the
    // colour part is zero and red, green and blue come out equal.
    auto luma = filled(8, 4, {200, 0, 0, 255});
    auto chroma = filled(4, 2, {128, 128, 0, 255});

    // A size of 0 x 0 asks for the size that follows from the transform: the quarter turn makes 4
    // x 8 out of 8 x 4, and the upright call below keeps 8 x 4. A given size wins even over a
    // turn, as the 16 x 6 case shows.
    auto turned = manager.convertTextureNv21ToRgba(luma, chroma, RectTransform(1), Size<int>(0, 0));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->getWidth(), 4);
    EXPECT_EQ(turned->getHeight(), 8);
    auto frameBuffer = FrameBuffer::createUniquePtr(4, 8, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(turned->getTextureId());
    std::vector<Pixel> pixels(4 * 8);
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    for (const Pixel& pixel : pixels)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], 200, 25) << c;

    auto upright = manager.convertTextureNv21ToRgba(luma, chroma, RectTransform(0), Size<int>(0, 0));
    EXPECT_EQ(upright->getWidth(), 8);
    EXPECT_EQ(upright->getHeight(), 4);
    auto given = manager.convertTextureNv21ToRgba(luma, chroma, RectTransform(1), Size<int>(16, 6));
    EXPECT_EQ(given->getWidth(), 16);
    EXPECT_EQ(given->getHeight(), 6);
    // Leaving out the luma texture is refused with an exception; no picture is returned.
    EXPECT_THROW(manager.convertTextureNv21ToRgba(nullptr, chroma, RectTransform(0), Size<int>(0, 0)), Exception);
}

TEST(RectTransformPoints, TurnsThenMirrorsThenShiftsToTheOrigin) {
    struct Case {
        std::uint32_t code;
        std::array<float, 8> expected;
    };
    // The unit square (0,0), (1,0), (1,1), (0,1).
    for (Case c : {Case{0, {0, 0, 1, 0, 1, 1, 0, 1}}, Case{4, {0, 1, 1, 1, 1, 0, 0, 0}},
                   Case{1, {0, 1, 0, 0, 1, 0, 1, 1}}, Case{8, {1, 0, 0, 0, 0, 1, 1, 1}}}) {
        // Code 1 shows the order of the steps: (1, 0) turns to (0, -1), the smallest y of the
        // turned square is -1, and subtracting that corner gives (0, 0), the second pair expected.
        // Codes 4 and 8 mirror y and x; after the shift they read as 1 - y and 1 - x.
        std::array<float, 8> points{0, 0, 1, 0, 1, 1, 0, 1};
        applyRectTransformToPoints(RectTransform(c.code), points.data(), points.size());
        EXPECT_EQ(points, c.expected) << c.code;
    }
    // One float is half a pair, so the count of pairs is 0: the value must stay as it is and the
    // corner returned is (0, 0). This guards against reading past the end of an odd array.
    float none[1] = {5};
    EXPECT_EQ(applyRectTransformToPoints(RectTransform(1), none, 1), glm::vec2(0, 0));
    EXPECT_EQ(none[0], 5);
}

TEST_F(CoreManagerTest, TrackingDataReachesEachLiveConsumerOncePerFrame) {
    struct Consumer : TrackingDataConsumer {
        int frames = 0;
        // A frame without tracking data would add 100, so it can't be mistaken for an ordinary
        // delivery in the count.
        void onTrackingData(TrackingData* data) override { frames += data ? 1 : 100; }
    };
    auto consumer = std::make_shared<Consumer>();
    auto gone = std::make_shared<Consumer>();
    core().addTrackingDataConsumer(consumer);
    // Adding the same consumer again must not double its deliveries, and the expected 2 after two
    // frames shows it. The third consumer is destroyed while still registered: the engine must
    // hold it weakly and skip it.
    core().addTrackingDataConsumer(consumer);
    core().addTrackingDataConsumer(gone);
    gone.reset();
    CameraFrame camera;
    frame(camera);
    frame(camera);
    EXPECT_EQ(consumer->frames, 2);
    core().removeTrackingDataConsumer(consumer);
    frame(camera);
    EXPECT_EQ(consumer->frames, 2);
}

// The player follows the playback type: a multipart one hands the recorded
// device motion to the frames, None (the old player gone) hands nothing.
TEST_F(CoreManagerTest, ThePlaybackTypeChoosesWhetherARecordingReachesTheFrames) {
    using namespace MetadataRecording;
    struct Sink : MetadataRecordingDelegate {
        // The bytes are copied because the pointer is given for this call; the test uses them
        // after the recorder has moved on.
        void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override {
            data.assign(bytes, bytes + size);
        }
        std::vector<std::uint8_t> data;
    };
    struct Source : MetadataPlaybackDelegate {
        // Hands out a pointer into its own vector, so the source has to live, with its bytes
        // unchanged, while the player uses them. The test keeps it in a shared pointer to the end.
        std::pair<const std::uint8_t*, std::size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
        void clear() override {}
        std::vector<std::uint8_t> bytes;
    };
    struct Consumer : TrackingDataConsumer {
        // Asking for device motion makes the frame's tracking include that kind, which is what the
        // recording provides. Without the request a frame could lack the value although the player
        // works.
        std::uint32_t getTrackingRequirements() const override { return TrackingRequirement::DEVICE_MOTION; }
        void onTrackingData(TrackingData* data) override {
            seen.push_back(data->deviceMotionTrackingData.isDataAvailable
                               ? std::optional(data->deviceMotionTrackingData.rotationMatrix[0][1])
                               : std::nullopt);
        }
        std::vector<std::optional<float>> seen;
    };
    TrackingDataRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    TrackingData recorded;
    recorded.deviceMotionTrackingData.isDataAvailable = true;
    // A value that a fresh rotation matrix doesn't hold at this place, and one that a float stores
    // exactly, so it can be compared without a tolerance after the round trip through recording,
    // compression and playback.
    recorded.deviceMotionTrackingData.rotationMatrix[0][1] = 0.25f;
    recorder.onCameraFrameProcessed(Timestamp{0, true}, &recorded);
    // Stopping is what delivers the recording: the sink holds the bytes when this returns, and the
    // next lines wrap them in the block format that playback expects.
    recorder.setIsRecording(false);
    auto source = std::make_shared<Source>();
    source->bytes = makeTrackingDataBlock(sink->data).bytes;
    auto consumer = std::make_shared<Consumer>();
    core().addTrackingDataConsumer(consumer);
    core().setMetadataPlaybackDelegate(source);
    CameraFrame camera;
    frame(camera);
    core().setMetadataPlaybackType(MetadataRecordingType::Multipart);
    frame(camera);                         // nothing loaded before a lens change
    core().removeComplexEffect("absent");  // a lens change, even of no lens, loads the recording
    frame(camera);
    core().setMetadataPlaybackType(MetadataRecordingType::Multipart);  // unchanged: the same player
    frame(camera);
    core().setMetadataPlaybackType(MetadataRecordingType::None);
    frame(camera);
    // Five frames, five entries: nothing before the playback type is set, nothing while the
    // recording is not loaded, 0.25 after the lens change, 0.25 again because setting the same
    // type keeps the loaded player, and nothing once the type is None.
    EXPECT_EQ(consumer->seen,
              (std::vector<std::optional<float>>{std::nullopt, std::nullopt, 0.25f, 0.25f, std::nullopt}));
}

TEST_F(CoreManagerTest, ADetectedCategoryIsChosenFromTheFramesThatFollow) {
    CameraFrame camera;  // a front camera: a selfie category fits
    std::vector<std::string> chosen;
    auto selfie = std::make_shared<Category>("selfie", Category::ActivatorType::Selfie, Category::Parameters{}, 1u, "");
    core().detectActiveCategory({selfie}, ActivationInfo{},
                                [&](std::shared_ptr<Category> c) { chosen.push_back(c ? c->name : ""); });
    // The request alone decides nothing, as the choice needs frames; a callback made inside
    // detectActiveCategory would show here.
    EXPECT_TRUE(chosen.empty());
    frame(camera);
    // Undecided until faces are seen or given up on: a front camera gives up only after its
    // second failed detection, which one frame cannot have (whether the detector had loaded
    // by then or not).
    EXPECT_TRUE(chosen.empty());
    core().clearActiveCategory();
    EXPECT_TRUE(core().getCategoryManager().isDetecting());  // clearing does not end a detection
}

TEST(ClientInterfaceData, MissingKeysThrowWithTheKeyInTheMessage) {
    ClientInterfaceData data;
    EXPECT_TRUE(data.getKeys().empty());
    try {
        data.getValue(ClientInterfaceData::HeaderIdKey());
        ADD_FAILURE();
    } catch (const ClientInterfaceData::MissingKeyError& error) {
        EXPECT_STREQ(error.what(), "No data present for key: HeaderId");
    }
    // A value set under the key constant is found under its text too, so the two ways of naming a
    // key are interchangeable. Only keys with a value are listed.
    data.setValue(ClientInterfaceData::FaceFilteringEnabledKey(), Any(true));
    EXPECT_TRUE(data.has("FaceFilteringEnabled"));
    EXPECT_TRUE(data.getValue("FaceFilteringEnabled").toBool());
    EXPECT_EQ(data.getKeys(), std::vector<std::string>{"FaceFilteringEnabled"});
}

TEST_F(CoreManagerTest, LensesGetRandomBytesFromTheEngineEvenWithAHostDelegate) {
    auto host = std::make_shared<CryptographyDelegate>();
    core().setCryptographyDelegate(host);
    auto delegate = core().getEffectsManager().cryptographyDelegate().lock();
    ASSERT_TRUE(delegate);
    // The delegate that lenses reach is the engine's own and not the one the host set. Two draws
    // of 32 bytes are compared because a constant or reseeded source would repeat; by chance they
    // agree once in 2 to the 256th. Asking for no bytes gives an empty text.
    EXPECT_NE(delegate, host);
    std::string a = delegate->secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, delegate->secureRandomBytes(32));
    EXPECT_TRUE(delegate->secureRandomBytes(0).empty());
}

TEST_F(CoreManagerTest, AFrameWithoutConfigurationIsRefused) {
    CameraFrame camera;
    EXPECT_THROW(core().processFrameToTexture(&camera.image, Timestamp{}, false, nullptr), Exception);
}

TEST_P(CoreManagerRenderTest, SceneLensFromAnArchiveRunsOnEveryFrame) {
    CameraFrame camera;
    // A scene whose output is its render target, filled with its clear colour.
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    EXPECT_EQ(core().getComplexEffectsCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        auto output = frame(camera);
        ASSERT_TRUE(output.firstTexture);
        auto pixels = readBack(output.firstTexture);
        EXPECT_EQ(pixels.front(), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(pixels.back(), (Pixel{255, 0, 0, 255}));
    }
    auto effect = core().getComplexEffect();
    ASSERT_TRUE(effect);
    EXPECT_TRUE(effect->isTurnedOn());
    // The count covers the three frames of the loop, and the visibility is the one given in the
    // descriptor, so the request's settings arrive at the effect that was made from it.
    EXPECT_EQ(effect->getFramesApplied(), 3);
    EXPECT_EQ(effect->visibility, 25);

    // A render target showing the camera picture: a new texture with the same pixels.
    core().useComplexEffect(descriptor("camera", lens("camera", {true, std::nullopt})));
    auto copied = frame(camera);
    ASSERT_TRUE(copied.firstTexture);
    EXPECT_EQ(copied.firstTexture->texture->getWidth(), unsigned(WIDTH));
    auto copiedPixels = readBack(copied.firstTexture);
    // Column 5 of row 3 is index 53. A pixel away from the edges and the diagonal is chosen so
    // that a mirrored or turned copy gives another value.
    EXPECT_EQ(copiedPixels[3 * WIDTH + 5], camera.at(5, 3));

    // A scene with no output passes the input through.
    core().useComplexEffect(descriptor("plain", lens("plain", {false, std::nullopt})));
    EXPECT_EQ(core().getComplexEffectForId("red"), nullptr);  // switched, not added
    auto through = frame(camera);
    ASSERT_TRUE(through.firstTexture);
    EXPECT_EQ(readBack(through.firstTexture)[2 * WIDTH + 9], camera.at(9, 2));

    core().clearComplexEffects();
    EXPECT_FALSE(core().hasComplexEffect());
    // With the lenses cleared, the frame is the camera picture again; nothing of the last lens
    // stays in the output.
    EXPECT_EQ(readBack(frame(camera).firstTexture)[0], camera.at(0, 0));
}

TEST_F(CoreManagerTest, LensesThatCannotLoadReachTheHostAsFilterExceptions) {
    // No scene in the folder.
    std::filesystem::create_directories(work_ / "empty");
    try {
        core().useComplexEffect(descriptor("empty", (work_ / "empty").string()));
        ADD_FAILURE() << "no exception";
    } catch (const FilterException& error) {
        // The host gets the path as it passed it, here a plain folder and not an archive path,
        // together with the numeric type of the failure.
        EXPECT_EQ(error.description, "Can't load complexEffect at path " + (work_ / "empty").string());
        EXPECT_EQ(error.type, 0);
    }

    // A scene file that is not one: the failure of loading it reaches the caller, and
    // the frames after it still run.
    std::filesystem::create_directories(work_ / "broken");
    {
        std::FILE* file = std::fopen((work_ / "broken" / "scene.scn").c_str(), "wb");
        std::string junk(200, 'x');
        std::fwrite(junk.data(), 1, junk.size(), file);
        std::fclose(file);
    }
    // Loading is blocking, so the failure is thrown from this call and not from a later frame. The
    // frame after it shows that the core is still usable.
    EXPECT_THROW(core().useComplexEffect(descriptor("broken", (work_ / "broken").string())), std::exception);
    CameraFrame camera;
    EXPECT_TRUE(frame(camera).firstTexture);

    // A lens information file that is not JSON stops the lens before its scene is made.
    std::filesystem::create_directories(work_ / "badinfo");
    // Written before lens() is called, so the writer packs it together with an otherwise good
    // scene; the lens can then fail because of this file alone. The temporary stream closes, and
    // so writes its text, at the end of the statement.
    std::ofstream(work_ / "badinfo" / "lensinfo.json") << "lens: yes";
    const std::string badInfo = lens("badinfo", {true, glm::vec4(1, 0, 0, 1)});
    try {
        core().useComplexEffect(descriptor("badinfo", badInfo));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid lensinfo.json file"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(frame(camera).firstTexture);
}

TEST_F(CoreManagerTest, TheSceneHostRunsFramesOnlyWhileTheSceneIsOn) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    frame(camera);
    auto scene = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core().getComplexEffect());
    ASSERT_TRUE(scene);
    auto* host = scene->getHost();
    EXPECT_EQ(host->getState(), Diorel::Infrastructure::DiorelHost::State::Running);
    EXPECT_EQ(host->getFrameCounter(), 2);
    host->turnOff();
    // An input made by hand, so that the host can be driven directly. Going through the core would
    // not show the host's own refusal, since that is thrown by apply.
    EffectInput input(std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, TextureWithTransform::Format::RGBA8),
                      camera.config);
    try {
        host->apply(input, nullptr);
        ADD_FAILURE() << "a scene that is off ran a frame";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "DiorelHost has invalid state");
    }
    // Turning on again starts a new run: the counter goes back to 0, and the first frame after it
    // makes 1, not 3.
    host->turnOn({WIDTH, HEIGHT}, nullptr);
    EXPECT_EQ(host->getFrameCounter(), 0);
    host->apply(input, nullptr);
    EXPECT_EQ(host->getFrameCounter(), 1);
}

// The effect's answers come from its scene: the dirty-only choice of the scene's
// configuration, the lens context's back end; the host records nothing.
TEST_F(CoreManagerTest, ASceneLensAnswersFromItsScene) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    auto scene = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core().getComplexEffect());
    ASSERT_TRUE(scene);
    EXPECT_FALSE(scene->isDirtyOnlyRenderingEnabled());
    // The setting is changed on the scene and read through the effect, which shows that the effect
    // asks its scene at the time of the question and keeps no copy.
    scene->getDiorelScene()->getSceneConfig()->setEnableDirtyOnlyRendering(true);
    EXPECT_TRUE(scene->isDirtyOnlyRenderingEnabled());
    EXPECT_EQ(scene->getGraphicsApi(), 0);
    ASSERT_NE(scene->getLensInfo(), nullptr);
    EXPECT_EQ(scene->getDeviceClass(), static_cast<std::int32_t>(Environment::deviceClass()));
    // The base operations answer from the scene as well.
    ComplexEffect& base = *scene;
    EXPECT_EQ(base.getGraphicsApi(), 0);
    EXPECT_EQ(base.getLensInfo(), scene->getLensInfo());
    EXPECT_TRUE(base.checkIfResourcesLoaded());
    // The memory estimate is the scene's resources', which hold at least the lens's render target.
    const std::uint64_t held =
        scene->getDiorelScene()->getResourceManager()->estimateMemoryUsage(Common::Resources::ResourceType::Untyped);
    EXPECT_GT(held, 0u);
    EXPECT_EQ(base.estimateMemoryUsage(), static_cast<std::int32_t>(held));
    // A dirty-only scene still gives its picture every frame.
    EXPECT_TRUE(frame(camera).firstTexture);

    auto* host = scene->getHost();
    EXPECT_FALSE(host->isRecording());
    host->startRecording();
    // The buffer is filled beforehand, so the test can tell an untouched buffer from one that was
    // emptied: stopping returns false and must leave 1, 2, 3 in place.
    std::vector<std::uint8_t> kept{1, 2, 3};
    EXPECT_FALSE(host->stopRecording(kept));
    EXPECT_EQ(kept, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(host->isRecording());
}

// Every lens the engine makes hears the engine's one audio analysis.
TEST_F(CoreManagerTest, LensesAreHandedTheEnginesAudioAnalysis) {
    core().useComplexEffect(descriptor("first", lens("first", {true, glm::vec4(1, 0, 0, 1)})));
    auto first = core().getComplexEffect();
    ASSERT_TRUE(first);
    // The effect holds the analysis weakly, so it is locked and kept here. The second lens
    // replaces the first, and comparing the two pointers shows that the analysis belongs to the
    // engine and not to a lens.
    auto analysis = first->getAudioAnalysisManager().lock();
    EXPECT_TRUE(analysis);
    core().useComplexEffect(descriptor("second", lens("second", {true, glm::vec4(0, 1, 0, 1)})));
    ASSERT_TRUE(core().getComplexEffect());
    EXPECT_EQ(core().getComplexEffect()->getAudioAnalysisManager().lock(), analysis);
}

// Does nothing and reports that nothing plays; the test needs an object whose identity it can
// follow, not sound.
class SilentFilterAudio : public FilterWithAudioDelegate {
public:
    void play(const std::string&, int) override {}
    void stop(const std::string&, bool) override {}
    bool isPlaying(const std::string&) override { return false; }
    void setVolume(const std::string&, float) override {}
};

// The small forwarders reach the effects manager; the device class reaches the
// process-wide setting that quality choices read.
TEST_F(CoreManagerTest, TheHostsSettingsReachTheEffectsManagerAndTheProcess) {
    // The device class is shared by the whole process, so the old one is kept and set again right
    // after the check; otherwise later tests would load their lenses for class 1.
    const TargetDeviceClass previous = DeviceProperties::getTargetDeviceClass();
    core().setDeviceClass(1);
    EXPECT_EQ(DeviceProperties::getTargetDeviceClass(), 1);
    core().setDeviceClass(previous);

    auto analytics = core().getAnalyticsManager();
    ASSERT_TRUE(analytics);
    EXPECT_EQ(core().getAnalyticsManager(), analytics);

    auto audio = std::make_shared<SilentFilterAudio>();
    core().setAudioDelegate(audio);
    // The effects manager gives out a weak reference, so the host has to keep its delegate alive;
    // here the local variable does.
    EXPECT_EQ(core().getEffectsManager().audioDelegate().lock(), audio);
}

// At namespace scope because the handler that counts into it captures nothing and so can't reach a
// local variable.
int keywordDetectionStops = 0;

// A lens that turns off stops the engine's keyword detection, once per turn-off.
TEST_F(CoreManagerTest, ALensTurningOffStopsTheKeywordDetection) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("first", lens("first", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    auto effect = core().getComplexEffect();
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->isTurnedOn());
    // The handler is registered for the class and not for this one effect, so a normal one that
    // stops the detection is registered again below, before the count is checked. The second
    // turnOff finds the lens already off and must not reach the handler: the count stays 1.
    ComplexEffect::registerKeywordDetectionStop([](AudioAnalysisManager&) { ++keywordDetectionStops; });
    effect->turnOff();
    effect->turnOff();
    ComplexEffect::registerKeywordDetectionStop([](AudioAnalysisManager& manager) { manager.stopKeywordDetection(); });
    EXPECT_EQ(keywordDetectionStops, 1);
}

// Keyword detection stops with a lens that turns off, not with a removal that turns none off:
// the lens still running may be the one listening.
TEST_F(CoreManagerTest, RemovingALensThatIsNotLoadedLeavesTheKeywordDetectionListening) {
    core().useComplexEffect(descriptor("listening", lens("listening", {true, glm::vec4(1, 0, 0, 1)})));
    ASSERT_TRUE(core().getComplexEffect());
    const auto analysis = core().getComplexEffect()->getAudioAnalysisManager().lock();
    ASSERT_TRUE(analysis);
    AudioInfo info;
    // The sample rate. The tone below is computed for the same 8000 samples a second, so the two
    // numbers have to change together.
    info.discretization = 8000;
    core().setAudioParameters(info);
    // The analysis is switched to spoken keywords and given a model and one keyword with its
    // factor by hand, in place of a lens that would ask for them. It must be listening before the
    // removal below, or there would be nothing to lose.
    analysis->setUseAnalyzers(AudioAnalysisRequirements::SPOKEN_KEYWORDS);
    TrackingParameters parameters;
    parameters.audioKeywordParameters.modelPath = folder_->write("model.x.3", KeywordModels::energyDetectorText(1));
    parameters.audioKeywordParameters.keywords = {"hello"};
    parameters.audioKeywordParameters.keywordFactors = {0.5f};
    analysis->updateTrackingParameters(parameters);

    // Removing an id that is not loaded is still a lens change, but turns no lens off, so the
    // detection must go on. The tone is sent after it for that reason.
    core().removeComplexEffect("absent");
    // A loud tone: the energy model hears its keyword.
    std::vector<float> tone(8800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 8000.0));
    // The 8800 samples are 1.1 seconds, given as eleven blocks of 800, a tenth of a second each,
    // the way a host would deliver audio.
    for (std::size_t at = 0; at < tone.size(); at += 800)
        core().processAudio(tone.data() + at, 800);
    // The result may come some time after the last block, so the analysis is polled until a
    // keyword turns up or the wait runs out.
    EXPECT_TRUE(QuorTesting::eventually([&] {
        analysis->cleanFrameCounter();
        return !analysis->takeAnalysisData().keywords.empty();
    })) << "the keyword detection stopped";
}

// The initialization effect is the effects manager's (the lens categories choose it): the core
// manager hands it out and restarts it; naming a lens by path chooses nothing.
TEST_F(CoreManagerTest, TheInitializationEffectIsHandedOutAndRestartedButNotChosenByPath) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("first", lens("first", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    const auto effect = core().getComplexEffect();
    ASSERT_TRUE(effect && effect->isTurnedOn());
    EXPECT_EQ(core().getInitializationEffect(), nullptr);
    core().activateInitializationEffect();  // without one: nothing to restart
    // Neither a path nor the two other texts make an effect: the slot stays empty here, and the
    // second call further down leaves a filled slot as it was.
    core().setInitializationEffect(lens("named", {true, glm::vec4(0, 1, 0, 1)}), "{}", "extra");
    EXPECT_EQ(core().getInitializationEffect(), nullptr);

    // The running lens is put into the slot directly. It is also the current lens, so the test can
    // watch the same object through turnOff, the restart and the clearing of the category.
    core().getEffectsManager().setInitializationEffectForTesting(effect);
    core().setInitializationEffect(lens("other", {true, glm::vec4(0, 0, 1, 1)}), "{}", "extra");
    EXPECT_EQ(core().getInitializationEffect(), effect);
    effect->turnOff();
    core().activateInitializationEffect();
    EXPECT_TRUE(effect->isTurnedOn());
    // Leaving the category turns it off and lets it go.
    core().clearActiveCategory();
    EXPECT_FALSE(effect->isTurnedOn());
    EXPECT_EQ(core().getInitializationEffect(), nullptr);
}

// A lens whose information file declares Metal gets its lens context on the Vulkan back end
// where there is a Vulkan device, and on OpenGL where there is none; it draws either way.
TEST_F(CoreManagerTest, ALensDeclaringMetalRunsOnTheVulkanBackEnd) {
    setenv("QUOR_VULKAN_VALIDATION", "1", 0);
    // Decides which back end to expect, so the test is useful on machines with and without a
    // device. The message count is read only when there is one.
    const bool vulkan = Diorel::Rendering::MtlResolver::isAvailable();
    const std::uint64_t messages = vulkan ? Mtl::Device::validationMessageCount() : 0;
    std::filesystem::create_directories(work_ / "metal");
    // The information file goes into the lens folder before lens() packs it. It declares Metal as
    // supported and OpenGL ES 2 as not, the case in which the choice of back end matters most; on
    // a machine without a Vulkan device the lens must draw all the same.
    std::ofstream(work_ / "metal" / "lensinfo.json")
        << R"({"lens": {"config": {"metal_supported": true, "opengles20_supported": false}}})";
    CameraFrame camera;
    core().useComplexEffect(descriptor("metal", lens("metal", {true, glm::vec4(0, 0, 1, 1)})));
    for (int i = 0; i < 2; ++i) {
        auto output = frame(camera);
        ASSERT_TRUE(output.firstTexture);
        EXPECT_EQ(readBack(output.firstTexture)[WIDTH + 3], (Pixel{0, 0, 255, 255}));
    }
    auto scene = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core().getComplexEffect());
    ASSERT_TRUE(scene);
    ASSERT_NE(scene->getLensInfo(), nullptr);
    EXPECT_TRUE(scene->getMetalSupported());
    EXPECT_EQ(scene->getGraphicsApi(), vulkan ? 1 : 0);
    // The core is destroyed before the messages are counted, so that those raised while the lens's
    // resources are released are included.
    core_.reset();
    if (vulkan) {
        EXPECT_EQ(Mtl::Device::validationMessageCount(), messages) << Mtl::Device::lastValidationMessage();
    }
}

// A stereo frame renders with the device's eye cameras and hands back a stereo output;
// the scene's own stereo settings are back once the frame is done. Outputs are new wrappers.
TEST_F(CoreManagerTest, AStereoFrameUsesTheEyeCamerasForItsFrameOnly) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    auto scene = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core().getComplexEffect());
    ASSERT_TRUE(scene);
    auto* host = scene->getHost();
    // A copy, because the mono configuration of the camera is needed again further down. Both the
    // input and the tracking data get the stereo one, so the frame is stereo whichever of the two
    // is asked.
    auto config = std::make_shared<ImageProcessingConfig>(*camera.config);
    config->imageCameras = {std::make_shared<CameraInfo>(), std::make_shared<CameraInfo>()};
    for (auto& info : config->imageCameras)
        info->setSize({WIDTH, HEIGHT});
    config->specsVer = ImageProcessingConfig::TARNWICK;
    config->stereoMode = 1;
    TrackingData tracking;
    tracking.imageProcessingConfig = config;
    EffectInput input(std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, TextureWithTransform::Format::RGBA8),
                      config);
    auto& sceneConfig = *host->getScene()->getSceneConfig();
    // The scene itself is mono. Checking this first gives the comparison after the stereo frame a
    // meaning: the mode must return to 0, not merely stay at whatever the frame set.
    ASSERT_EQ(sceneConfig.stereo.stereoMode, 0);
    auto output = host->apply(input, &tracking);
    EXPECT_NE(dynamic_cast<StereoTextureWithTransform*>(output.firstTexture.get()), nullptr);
    EXPECT_EQ(sceneConfig.stereo.stereoMode, 0);
    // A mono frame after it gets a mono output again.
    tracking.imageProcessingConfig = camera.config;
    output = host->apply(EffectInput(input.backgroundTexture, camera.config), &tracking);
    ASSERT_TRUE(output.firstTexture);
    EXPECT_EQ(dynamic_cast<StereoTextureWithTransform*>(output.firstTexture.get()), nullptr);
    // Every frame wraps its outputs anew, also over a target an earlier frame drew into
    // (the scene draws into its targets in turn).
    std::vector<TextureWithTransformPtr> outputs{output.firstTexture};
    for (int i = 0; i < 3; ++i) {
        outputs.push_back(host->apply(EffectInput(input.backgroundTexture, camera.config), &tracking).firstTexture);
        ASSERT_TRUE(outputs.back());
        for (std::size_t earlier = 0; earlier + 1 < outputs.size(); ++earlier)
            EXPECT_NE(outputs.back(), outputs[earlier]) << i << " " << earlier;
    }
    const auto target = [](const TextureWithTransformPtr& wrapper) { return wrapper->texture->getEngineTexture(); };
    // Among the first three mono frames a target comes round a second time. This shows that the
    // loop above did compare wrappers over a shared target, and did not pass just because the
    // targets differed.
    EXPECT_TRUE(target(outputs[2]) == target(outputs[0]) || target(outputs[1]) == target(outputs[0]));
}

// Pictures mapped for a lens while it ran are let go when it is turned off.
TEST_F(CoreManagerTest, TurningALensOffLetsGoOfItsMappedPictures) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    auto* resources = ResourceManager::Instance();
    ASSERT_NE(resources, nullptr);
    // The picture is mapped under a name that the manager makes up. It is found by that name as
    // long as the lens runs, and clearing the lenses turns the lens off, which must empty the
    // mapping.
    const std::string name = resources->mapImage(std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, true));
    ASSERT_NE(resources->getMappedImage(name), nullptr);
    core().clearComplexEffects();
    EXPECT_EQ(resources->getMappedImage(name), nullptr);
}

// Something in a scene that loads, as a texture or model provider would.
class Loading : public Diorel::Infrastructure::IDoesLoading {
public:
    // Registering in the scene is what makes the host ask this object for its status and call load
    // on it. The object must be made before the host loads its file, as loading is when the hints
    // are given.
    explicit Loading(Diorel::Scene* scene) { registerForLoading(scene); }
    Diorel::Resources::LoadStatus getLoadStatus() const override { return status; }
    // Records the call and leaves the status alone, so the object counts as still loading until
    // the test changes it. Whether texture logging is on is noted here because the host switches
    // it for the time of loading only.
    void load(Diorel::Resources::LoadHint hint) override {
        hints.push_back(hint);
        loggedTextures.push_back(GLRenderContext::getCurrent()->logTextureAllocations);
    }
    Diorel::Resources::LoadStatus status = Diorel::Resources::LoadStatus::Loading;
    std::vector<Diorel::Resources::LoadHint> hints;
    // Whether texture allocations were logged while each load ran.
    std::vector<bool> loggedTextures;
};

TEST_F(CoreManagerTest, TheSceneHostWaitsForWhatTheSceneLoads) {
    core();
    // Called for the unpacked folder it writes; the archive path it returns is not needed, as the
    // host loads scene.scn from that folder.
    lens("scene", {true, std::nullopt});
    std::string sceneFile = (work_ / "scene" / "scene.scn").string();
    for (bool wait : {false, true}) {
        Diorel::LensContextSettings settings;
        settings.lensId = "loading";
        settings.rootPath = (work_ / "scene").string();
        settings.waitForResources = wait;
        Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
        Loading participant(host.getScene().get());
        host.loadFile(sceneFile);
        using Hint = Diorel::Resources::LoadHint;
        std::vector<Hint> expected{Hint::Background};
        // A host that waits makes two passes over the same object: first the background one, then
        // the blocking one. Without waiting there is the first pass alone.
        if (wait)
            expected.push_back(Hint::Blocking);
        EXPECT_EQ(participant.hints, expected);
        EXPECT_EQ(participant.loggedTextures, std::vector<bool>(expected.size(), false))
            << "loading a lens allocates its textures quietly";
        EXPECT_TRUE(GLRenderContext::getCurrent()->logTextureAllocations) << "and logs those of its frames";
        EXPECT_FALSE(host.checkIfResourcesLoaded());
        // Only a texture still loading keeps the texture preloading open.
        const auto& statistics = host.getScene()->getStatistics(false);
        // The participant is no texture, so the textures count as done at once and their time is
        // set, while the time for resources in general stays 0 until the participant reports
        // Loaded.
        EXPECT_GT(statistics.texturePreloadTime, 0.0);
        EXPECT_EQ(statistics.resourcePreloadTime, 0.0);
        EXPECT_THROW(host.turnOn({WIDTH, HEIGHT}, nullptr), Exception);  // not ready yet
        participant.status = Diorel::Resources::LoadStatus::Loaded;
        EXPECT_TRUE(host.checkIfResourcesLoaded());
        EXPECT_GT(statistics.resourcePreloadTime, 0.0);
        participant.status = Diorel::Resources::LoadStatus::Loading;
        // Being ready is remembered: the status is set back to Loading just before, and the host
        // still answers true. A resource that starts loading again later therefore doesn't hold up
        // a lens that is running.
        EXPECT_TRUE(host.checkIfResourcesLoaded());  // once ready, not asked again
        host.turnOn({WIDTH, HEIGHT}, nullptr);
        host.turnOff();
    }
}

// What the scene sees of the frame's pictures while it updates.
class FramePictures : public Diorel::Infrastructure::IUseSceneEvents {
public:
    explicit FramePictures(Diorel::Scene* scene) : scene_(scene) {
        registration_.registerInScene<Diorel::Infrastructure::IUseSceneEvents>(scene, this);
    }
    // The pictures are taken during the update because that is when a script would see them.
    // Holding the shared pointers lets the test compare wrappers of one frame with those of the
    // next.
    void update() override {
        camera = scene_->getCameraTexture();
        background = scene_->getBackgroundTexture();
    }
    TextureWithTransformPtr camera;
    TextureWithTransformPtr background;

private:
    Diorel::Scene* scene_;
    Diorel::Infrastructure::SceneEntity registration_;
};

// Each frame the scene gets new wrappers of the input's pictures with their transforms,
// turned upside down first for the OpenGL renderer (its rows run from the bottom).
// Lenses exported before core version 128 see the background as their camera picture (one
// object); later ones get two objects, also when the input's two are one. A missing picture
// is solid black.
TEST_F(CoreManagerTest, TheSceneHostHandsTheFramesPicturesToTheScene) {
    core();
    auto picture = [] {
        return std::make_shared<TextureWithTransform>(std::shared_ptr<TextureBase>(
            new TextureOpenGL(WIDTH, HEIGHT, 0, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte)));
    };
    EffectInput input(picture(), CameraFrame().config);
    // A quarter turn that takes (x, y) to (1 - y, x). Combined with the flip it depends on the
    // order: turning first and flipping second gives (1 - y, 1 - x), the reverse order gives (y,
    // x). The expectation below therefore checks that the flip is applied last.
    input.backgroundTexture->transform = glm::mat3(0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    // The copy has to be taken before the next line gives the input a camera picture of its own.
    const EffectInput shared = input;  // camera and background are one object
    input.cameraTexture = picture();
    // The two sides of the version boundary. The version is set on the scene before anything is
    // loaded or turned on.
    for (int version : {127, 128}) {
        SCOPED_TRACE(version);
        Diorel::LensContextSettings settings;
        settings.lensId = "pictures";
        settings.rootPath = work_.string();
        Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
        host.getScene()->setExporterCoreVersion(version);
        FramePictures seen(host.getScene().get());
        host.loadEmpty();
        host.turnOn({WIDTH, HEIGHT}, nullptr);
        host.apply(input, nullptr);
        ASSERT_NE(seen.background, nullptr);
        ASSERT_NE(seen.camera, nullptr);
        EXPECT_NE(seen.background, input.backgroundTexture);
        EXPECT_EQ(seen.background->texture, input.backgroundTexture->texture);
        const glm::mat3 yFlip(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        // The expected flip is right for a renderer whose rows start at the bottom, so the origin
        // is asserted before the transforms are compared.
        ASSERT_EQ(host.getRenderer()->getTextureOrigin(), 1);
        EXPECT_EQ(seen.background->transform, yFlip * input.backgroundTexture->transform);
        if (version < 128) {
            EXPECT_EQ(seen.camera, seen.background);
        } else {
            EXPECT_NE(seen.camera, input.cameraTexture);
            EXPECT_EQ(seen.camera->texture, input.cameraTexture->texture);
            EXPECT_EQ(seen.camera->transform, yFlip * input.cameraTexture->transform);
        }

        const TextureWithTransformPtr earlier = seen.background;
        host.apply(shared, nullptr);
        EXPECT_NE(seen.background, earlier) << "a new wrapper every frame";
        // One picture for both roles: version 127 sees one wrapper, version 128 two. The line
        // after it shows that the two wrappers still share the texture, so nothing was copied.
        EXPECT_EQ(seen.camera == seen.background, version < 128);
        EXPECT_EQ(seen.camera->texture, seen.background->texture);

        EffectInput noCamera = input;
        noCamera.cameraTexture = nullptr;
        host.apply(noCamera, nullptr);
        if (version >= 128) {
            // Checked from version 128 on, where the camera picture is separate. The background's
            // texture must not slip in for the absent camera picture.
            ASSERT_NE(seen.camera, nullptr);
            EXPECT_NE(seen.camera->texture, input.backgroundTexture->texture);
            EXPECT_NE(seen.camera->texture, nullptr) << "solid black stands in";
        }
        host.turnOff();
    }
}

TEST_F(CoreManagerTest, TheSceneHostAnswersWithTheTimerItHoldsAndDeletesItWithItself) {
    core();
    GLRenderContext& render = *GLRenderContext::getCurrent();
    // Without timer queries the results below could not be had, so the test stops here with a
    // clear reason.
    ASSERT_TRUE(render.getShaderProfile().timerQueriesSupported);
    GLuint queryName = 0;
    {
        Diorel::LensContextSettings settings;
        settings.lensId = "timed";
        settings.rootPath = work_.string();
        Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
        EXPECT_EQ(host.getTimer(), nullptr) << "the slot starts empty";
        // The host takes ownership with setTimer. The plain pointer kept here serves to recognise
        // the timer in the answer and is not used to delete it.
        auto timer = std::make_unique<GLTimer>(render);
        GLTimer* given = timer.get();
        host.setTimer(std::move(timer));
        ASSERT_EQ(host.getTimer(), given);
        GLTimerQuery* query = host.getTimer()->allocQuery();
        ASSERT_NE(query, nullptr);
        query->insert();
        query->remove();
        // Waits until the OpenGL commands are done; a query's result may otherwise not be
        // available yet, and tryGetResults would answer false.
        glFinish();
        EXPECT_TRUE(query->tryGetResults());
        queryName = query->firstName();
        // A name counts as a query object for OpenGL once it has been used, so this also shows
        // that the check after the block fails for the right reason: the object existed and was
        // deleted.
        EXPECT_TRUE(glIsQuery(queryName));
        host.getTimer()->deallocQuery(query);
    }
    EXPECT_FALSE(glIsQuery(queryName)) << "the host's timer went with it, and its queries with the timer";
}

// Turning a lens on and each frame give its cameras the device camera.
TEST_F(CoreManagerTest, TurningALensOnGivesItsCamerasTheDeviceCamera) {
    core();
    Diorel::LensContextSettings settings;
    settings.lensId = "cameras";
    settings.rootPath = work_.string();
    Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
    auto camera = std::make_shared<Diorel::Components::Camera>();
    // The camera is added by hand, before the empty scene is loaded and turned on, because turning
    // on is the moment at which the cameras are set up.
    host.getScene()->addSceneObject("cam")->addComponent(camera);
    host.loadEmpty();
    CameraInfo info;
    // 60 degrees across and 45 down. The camera reports its field of view in radians and takes the
    // second number; the aspect does not come from these angles but from the 640 x 480 size of the
    // turn-on.
    info.setFieldsOfView(60, 45);
    TrackingData tracking;
    tracking.imageProcessingConfig = std::make_shared<ImageProcessingConfig>(info);
    host.turnOn({640, 480}, &tracking);
    EXPECT_FLOAT_EQ(camera->getAspect(), 640.0f / 480.0f);
    EXPECT_NEAR(camera->getFov(), glm::radians(45.0f), 1e-5f);
    host.turnOff();
    host.turnOn({640, 480}, nullptr);  // without tracking data the cameras stay as they are
    EXPECT_FLOAT_EQ(camera->getAspect(), 640.0f / 480.0f);

    // A frame's cameras follow the configuration it was tracked with, else the input's.
    CameraInfo other;
    other.setFieldsOfView(40, 30);
    EffectInput input(std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, TextureWithTransform::Format::RGBA8),
                      std::make_shared<ImageProcessingConfig>(other));
    // With both present the tracking data's configuration decides, so the angle stays 45 and not
    // the input's 30. The next frame has no tracking data, and the input's 30 degrees take over.
    host.apply(input, &tracking);
    EXPECT_NEAR(camera->getFov(), glm::radians(45.0f), 1e-5f);
    host.apply(input, nullptr);
    EXPECT_NEAR(camera->getFov(), glm::radians(30.0f), 1e-5f);
    host.turnOff();
}

// What the overlay output starts from while the scene updates.
class OverlayStart : public Diorel::Infrastructure::IUseSceneEvents {
public:
    OverlayStart(Diorel::Scene* scene, Diorel::Resources::RenderTargetProvider* overlay) : overlay_(overlay) {
        registration_.registerInScene<Diorel::Infrastructure::IUseSceneEvents>(scene, this);
    }
    // Looks during the update because the host empties the proxy when the frame is over;
    // afterwards there would be nothing to see. A target without an input texture, or with another
    // kind of provider, shows as null.
    void update() override {
        const auto& input = overlay_->getInputTexture();
        auto* proxy =
            input ? dynamic_cast<Diorel::Resources::ProxyTextureProvider*>(input->getProvider().get()) : nullptr;
        shown = proxy ? proxy->getTexture() : nullptr;
    }
    std::shared_ptr<Graphics::INativeTexture> shown;

private:
    Diorel::Resources::RenderTargetProvider* overlay_;
    Diorel::Infrastructure::SceneEntity registration_;
};

// A lens drawing an overlay starts it from the overlay picture of its input (the overlay
// of the lens before it), else from transparent black; the picture is let go after the frame.
TEST_F(CoreManagerTest, TheOverlayOutputStartsFromTheInputsOverlayPicture) {
    core();
    auto picture = [] {
        return std::make_shared<TextureWithTransform>(std::shared_ptr<TextureBase>(
            new TextureOpenGL(WIDTH, HEIGHT, 0, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte)));
    };
    Diorel::LensContextSettings settings;
    settings.lensId = "overlay";
    settings.rootPath = work_.string();
    Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
    Diorel::Scene* scene = host.getScene().get();
    auto overlay = std::make_shared<Diorel::Resources::RenderTargetProvider>(scene);
    scene->setOverlayOutput(std::make_shared<Diorel::Primitives::Texture>(scene, overlay));
    OverlayStart start(scene, overlay.get());
    using OutputResolution = Diorel::Resources::RenderTargetProvider::OutputResolution;
    // Set to a value that differs from the one expected after the frame, so the change to Custom
    // can be told from a default.
    overlay->setOutputResolution(OutputResolution::Camera);
    host.loadEmpty();
    host.turnOn({WIDTH, HEIGHT}, nullptr);
    using ClearColorOption = Diorel::Resources::RenderTargetProvider::ClearColorOption;

    EffectInput input(picture(), CameraFrame().config);
    host.apply(input, nullptr);
    EXPECT_EQ(overlay->getClearColorOption(), ClearColorOption::CustomColor);
    EXPECT_EQ(overlay->getClearColor(), glm::vec4(0.0f));
    EXPECT_EQ(start.shown, nullptr);
    // Without a caller's target the overlay is drawn at the input's overlay resolution.
    EXPECT_EQ(overlay->getOutputResolution(), OutputResolution::Custom);
    EXPECT_EQ(overlay->getResolution(), (Size<unsigned>{WIDTH, HEIGHT}));

    input.extraTexture = picture();
    // Two frames, because the picture is let go after the first: the second must be handed it
    // again, and the clear option must not fall back to the colour.
    for (int frame = 0; frame < 2; ++frame) {
        host.apply(input, nullptr);
        EXPECT_EQ(overlay->getClearColorOption(), ClearColorOption::CustomTexture) << frame;
        ASSERT_NE(start.shown, nullptr) << frame;
        // Compared by engine texture, since the proxy's texture object may be another wrapper
        // around the same picture.
        EXPECT_EQ(start.shown->getEngineTexture(), input.extraTexture->texture->getEngineTexture()) << frame;
        auto* proxy =
            dynamic_cast<Diorel::Resources::ProxyTextureProvider*>(overlay->getInputTexture()->getProvider().get());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->getTexture(), nullptr) << "let go after the frame";
    }
    host.turnOff();
}

// Fails the scene's update once while armed, as a lens script can.
class FailingUpdate : public Diorel::Infrastructure::IUseSceneEvents {
public:
    explicit FailingUpdate(Diorel::Scene* scene) {
        registration_.registerInScene<Diorel::Infrastructure::IUseSceneEvents>(scene, this);
    }
    void update() override {
        // Disarms before throwing, so the frame after the failed one runs through without the test
        // having to reset anything.
        if (std::exchange(armed, false))
            throw Exception("the lens failed its update");
    }
    bool armed = false;

private:
    Diorel::Infrastructure::SceneEntity registration_;
};

// A frame that fails in the scene still ends as a frame: its pass counts as run (so the
// passes a lens asked for drain), it is counted, and the caller's output texture and
// overlay picture are let go.
TEST_F(CoreManagerTest, AFailedSceneFrameStillEndsAsAFrame) {
    core();
    auto picture = [] {
        return std::make_shared<TextureWithTransform>(std::shared_ptr<TextureBase>(
            new TextureOpenGL(WIDTH, HEIGHT, 0, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte)));
    };
    Diorel::LensContextSettings settings;
    settings.lensId = "failing";
    settings.rootPath = work_.string();
    Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
    Diorel::Scene* scene = host.getScene().get();
    auto output = std::make_shared<Diorel::Resources::RenderTargetProvider>(scene);
    scene->setRenderOutput(std::make_shared<Diorel::Primitives::Texture>(scene, output));
    auto overlay = std::make_shared<Diorel::Resources::RenderTargetProvider>(scene);
    scene->setOverlayOutput(std::make_shared<Diorel::Primitives::Texture>(scene, overlay));
    FailingUpdate failing(scene);
    host.loadEmpty();
    host.turnOn({WIDTH, HEIGHT}, nullptr);
    auto* passes = scene->getSystem<Diorel::Infrastructure::InternalFramesSystem>();
    ASSERT_NE(passes, nullptr);

    EffectInput input(picture(), CameraFrame().config);
    input.extraTexture = picture();
    // A target given by the caller makes the host point the scene's output at that texture for the
    // frame. Together with the overlay picture above, this gives the failing frame two things that
    // it has to let go.
    input.firstRenderTarget = Graphics::RenderTarget{picture()->texture};
    // Two passes are asked for. The failed frame uses up one and leaves 1; the next frame runs the
    // other and leaves 0. If a failure did not count, a lens that keeps failing would never work
    // off its passes.
    passes->setInternalFramesToRun(2);
    failing.armed = true;
    EXPECT_THROW(host.apply(input, nullptr), Exception);
    EXPECT_EQ(host.getFrameCounter(), 1);
    EXPECT_EQ(passes->getInternalFramesToRun(), 1) << "the failed pass counts as run";
    EXPECT_NE(output->getOutputResolution(), Diorel::Resources::RenderTargetProvider::OutputResolution::Screen)
        << "the caller's texture is let go";
    ASSERT_NE(overlay->getInputTexture(), nullptr);
    auto* proxy =
        dynamic_cast<Diorel::Resources::ProxyTextureProvider*>(overlay->getInputTexture()->getProvider().get());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getTexture(), nullptr) << "the overlay picture is let go";

    // The same input again, now with the update disarmed: the host has to be in a state to run a
    // normal frame straight after the exception.
    host.apply(input, nullptr);
    EXPECT_EQ(host.getFrameCounter(), 2) << "the next frame runs the one pass left";
    EXPECT_EQ(passes->getInternalFramesToRun(), 0);
    host.turnOff();
}

// Counts the scene clock's starts.
class ClockStarts : public Diorel::Component {
public:
    std::string_view getTypeName() const override { return "Component.TestClockStarts"; }
    void onTimeStart() override { ++starts; }
    int starts = 0;
};

// When the camera input starts over, the scene clock starts over with it, also on the first
// frame after a turn-on.
TEST_F(CoreManagerTest, TheSceneClockStartsOverWhenTheCameraInputLoops) {
    core();
    const EffectInput input(std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, TextureWithTransform::Format::RGBA8),
                            CameraFrame().config);
    TimeMachine& engineClock = *TimeMachine::Instance();
    // A copy of the whole clock, put back at the end, because the flag set below would otherwise
    // reach the frames of later tests.
    const TimeMachine saved = engineClock;
    for (bool looped : {false, true}) {
        Diorel::LensContextSettings settings;
        settings.lensId = "clock";
        settings.rootPath = work_.string();
        Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
        auto clock = std::make_shared<ClockStarts>();
        host.getScene()->addSceneObject("o")->addComponent(clock);
        host.loadEmpty();
        host.turnOn({WIDTH, HEIGHT}, nullptr);
        // Turning on may start the clock itself, so the starts are counted from here and not from
        // zero.
        const int atTurnOn = clock->starts;
        // Set after the turn-on and directly before the frame: the first frame has to notice the
        // loop even though the lens has only just been turned on.
        engineClock.jumpedBackwardThisFrame = looped;
        host.apply(input, nullptr);
        EXPECT_EQ(clock->starts - atTurnOn, looped ? 1 : 0) << looped;
        host.turnOff();
    }
    engineClock = saved;
}

// The scene clock starts at the lens's first frame and runs with the frames' clock (here a
// camera's, seconds since the device started), for a lens turned on as it loads, before any
// frame, as for one turned on at its first frame.
TEST_F(CoreManagerTest, TheSceneClockStartsAtTheLensesFirstFrame) {
    CameraFrame camera;
    for (bool blocking : {true, false}) {
        SCOPED_TRACE(blocking ? "turned on as it loads" : "turned on at its first frame");
        const std::string name = blocking ? "at-once" : "at-first-frame";
        auto request = descriptor(name, lens(name, {true, std::nullopt}));
        request->blockingLoad = blocking;
        core().useComplexEffect(request);
        // Large start times show at once if the scene clock took over the frame's time as it is.
        // The second run starts later than the first, so the engine's clock moves forward between
        // the two.
        const double start = blocking ? 1000.0 : 2000.0;
        for (int i = 0; i < 3; ++i) {
            core().processFrameToTexture(&camera.image, Timestamp{start + i / 30.0, true}, true, camera.config);
            // Asked for after the frame and not before, because the lens that doesn't block is
            // there only once its first frame has run.
            auto* effect = dynamic_cast<Diorel::Infrastructure::DiorelComplexEffect*>(core().getComplexEffect().get());
            ASSERT_NE(effect, nullptr);
            const Diorel::Time& clock = *effect->getHost()->getScene()->getTime();
            EXPECT_NEAR(clock.now(), i / 30.0f, 1e-4f) << "frame " << i;
            // The first frame has no earlier one to measure from, so its step is 0; the next two
            // are a thirtieth of a second. The clock reads 0, then about 0.033 and 0.067.
            EXPECT_NEAR(clock.delta(), i == 0 ? 0.0f : 1 / 30.0f, 1e-4f) << "frame " << i;
        }
    }
}

// Every turn-on is measured, also one that fails; a failed turn-on leaves the scene on.
TEST_F(CoreManagerTest, EveryTurnOnOfTheSceneHostIsMeasured) {
    core();
    const EffectInput input(std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, TextureWithTransform::Format::RGBA8),
                            CameraFrame().config);
    Diorel::LensContextSettings settings;
    settings.lensId = "turn-on";
    settings.rootPath = work_.string();
    Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
    const auto& statistics = host.getScene()->getStatistics(false);
    host.loadEmpty();
    host.turnOn({WIDTH, HEIGHT}, nullptr);
    // Kept as a number, since statistics refers to the live record. The figure has to grow with
    // the second turn-on, so the time is added up and not replaced.
    const double first = statistics.lensLoadingTime;
    EXPECT_GT(first, 0.0);
    host.apply(input, nullptr);
    host.turnOff();
    host.turnOn({WIDTH, HEIGHT}, nullptr);
    EXPECT_GT(statistics.lensLoadingTime, first) << "the second turn-on is measured too";
    host.turnOff();

    struct FailingTurnOn : Diorel::Component {
        std::string_view getTypeName() const override { return "Component.TestFailingTurnOn"; }
        void onTurnOn() override { throw Exception("the lens failed its turn-on"); }
    };
    host.getScene()->addSceneObject("o")->addComponent(std::make_shared<FailingTurnOn>());
    const double before = statistics.lensLoadingTime;
    EXPECT_THROW(host.turnOn({WIDTH, HEIGHT}, nullptr), Exception);
    EXPECT_GT(statistics.lensLoadingTime, before);
    // Although turnOn threw, the scene counts as on. It therefore has to be turned off like any
    // other before the host goes away, which the next line does.
    EXPECT_EQ(host.getState(), Diorel::Infrastructure::DiorelHost::State::On);
    host.turnOff();
}

// With the second back end installed and a device for it, a lens whose information says it
// supports that back end runs there; the others stay on OpenGL.
TEST_F(CoreManagerTest, ALensThatSupportsTheSecondBackEndRunsOnItWhereItHasADevice) {
    if (!Diorel::Rendering::MtlResolver::isAvailable())
        GTEST_SKIP() << "no Vulkan device";
    // The engine context has to exist before a back end is registered and lens contexts are made
    // from effects; DiorelContext::current() is also asked for below.
    core();
    Diorel::Rendering::MtlResolver::registerBackEnd();
    // Two bare effects that differ in this one answer, so the choice of back end can depend on
    // nothing else.
    struct MetalLens : ComplexEffect {
        bool getMetalSupported() const override { return true; }
    } metal;
    ComplexEffect plain;
    auto onMetal = Diorel::LensContext::create(&metal, work_.string());
    EXPECT_EQ(onMetal->graphicsApi, 1);
    EXPECT_EQ(onMetal->sharedResources, &Diorel::DiorelContext::current()->getMtlSharedResources());
    EXPECT_EQ(Diorel::LensContext::create(&plain, work_.string())->graphicsApi, 0);
}

// Every stage of a frame is a profiling scope of the performance statistics while a
// performance filter is on ("ApplyEffects" is what the lens figures time the engine by).
TEST_F(CoreManagerTest, TheFramesStagesAreProfilingScopesWhileAPerformanceFilterIsOn) {
    auto& capture = Testing::globalCapture();
    auto& engine = ProfilingEngine::getGlobal();
    // Pushes out what was recorded and waits until the capture has received it. Counting or
    // clearing without this could miss records of the last frame, or find them in the next step.
    const auto received = [&] {
        engine.flush();
        engine.sync();
        EXPECT_TRUE(capture.fence(engine));
    };
    // Counts the begin markers with the given name. The name is the second field of a record, so
    // records with fewer fields are passed over.
    const auto scopes = [&](const std::string& name) {
        int count = 0;
        for (const auto& record : capture.records())
            if (record.isCommand(0, MarkerCommand::Begin) && record.fields.size() > 1 && record.fields[1].text == name)
                ++count;
        return count;
    };
    CameraFrame camera;
    frame(camera);
    engine.enableFilter("FramesCPU");  // keeps the daemon running between the steps
    received();
    capture.clear();
    engine.enableFilter("ProductionPerformanceCPU");
    frame(camera);
    // Switched off before the records are collected, so exactly one frame lies between switching
    // on and off and a stage has to appear exactly once.
    engine.disableFilter("ProductionPerformanceCPU");
    received();
    for (const char* stage : {"ProcessFrameToTexture", "ProcessFrame", "waitAsyncTrackingData", "BuildTrackingData",
                              "ApplyEffects", "frameLimit"})
        EXPECT_EQ(scopes(stage), 1) << stage;
    capture.clear();
    // One more frame with the other filter still on: the daemon is running, so a count of 0 comes
    // from the performance filter being off and not from nothing being received.
    frame(camera);
    received();
    engine.disableFilter("FramesCPU");
    EXPECT_EQ(scopes("ApplyEffects"), 0) << "nothing is recorded while the performance filters are off";
}

// The host's experiment picks how a lens loads: the preloading pass runs unless it says
// "NoPreload", and with either named strategy the lens counts as loaded at once. Other
// texts, even one letter or blank apart, keep the default.
TEST_F(CoreManagerTest, TheSceneHostFollowsTheLensLoadingStrategy) {
    using Hint = Diorel::Resources::LoadHint;
    struct Case {
        const char* strategy;
        bool wait;
        std::vector<Hint> hints;
        bool loadedAtOnce;
    };
    const Case cases[] = {
        {"", false, {Hint::Background}, false},
        {"StartPreloadAndRender", false, {Hint::Background}, true},
        {"NoPreload", false, {}, true},
        // A lens that waits for its resources loads them up front under every strategy.
        {"NoPreload", true, {Hint::Background, Hint::Blocking}, true},
        {"StartPreloadAndRender ", false, {Hint::Background}, false},
        {"noPreload", false, {Hint::Background}, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "lens" + std::to_string(index++);
        // A fresh engine context for each: the strategy is read once per context.
        core_.reset();
        // The old core is gone at this point, as the line above resets it; only then may the
        // context it worked in be replaced.
        host_ = std::make_unique<Testing::GLTestContext>();
        core(
            std::make_shared<Experiments>("VISTREL_LENS_LOADING_STRATEGY_EXPERIMENT", "selected_strategy", c.strategy));
        lens(name, {true, std::nullopt});
        Diorel::LensContextSettings settings;
        settings.lensId = "loading";
        settings.rootPath = (work_ / name).string();
        settings.waitForResources = c.wait;
        Diorel::Infrastructure::DiorelHost host(Diorel::LensContext::create(settings));
        Loading participant(host.getScene().get());
        host.loadFile((work_ / name / "scene.scn").string());
        EXPECT_EQ(participant.hints, c.hints) << c.strategy << " wait " << c.wait;
        // The participant never leaves the Loading state, so a plain host answers false. An answer
        // of true comes from the strategy, which counts the lens as loaded without looking at its
        // resources.
        EXPECT_EQ(host.checkIfResourcesLoaded(), c.loadedAtOnce) << c.strategy << " wait " << c.wait;
    }
}

TEST_P(CoreManagerRenderTest, LensesApplyInTheirRequestedOrder) {
    CameraFrame camera;
    std::string red = lens("red", {true, glm::vec4(1, 0, 0, 1)});
    std::string green = lens("green", {true, glm::vec4(0, 1, 0, 1)});
    // The two lenses are listed in the same sequence on both calls and differ in their apply order
    // alone, so the colour of the result shows that the order decides and not the position in the
    // list.
    auto request = [&](ApplyOrder redOrder, ApplyOrder greenOrder) {
        auto first = descriptor("red", red);
        first->applyOrder = redOrder;
        auto second = descriptor("green", green);
        second->applyOrder = greenOrder;
        core().useComplexEffects({first, second});
        return readBack(frame(camera).firstTexture).front();
    };
    // Both cover the whole frame: the one applied last is what the host sees.
    EXPECT_EQ(request({0, 0}, {1, 1}), (Pixel{0, 255, 0, 255}));
    auto kept = core().getComplexEffectForId("red");
    EXPECT_EQ(request({1, 1}, {0, 0}), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(core().getComplexEffectForId("red"), kept);  // reordered, not loaded again
    EXPECT_EQ(core().getComplexEffectsCount(), 2u);
}

TEST_P(CoreManagerRenderTest, ALensCoveringPartOfTheFrameIsDrawnOverThePictureSoFar) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    // The rectangle is x, y, width and height as parts of the frame: x 0.5 with width 0.5 is the
    // right half, columns 8 to 15. The loop looks at column 2 and column 13, well away from the
    // edge between them.
    core().getEffectsManager().setDstRenderShape("red", RenderShape(Rect<float>{0.5f, 0.0f, 0.5f, 1.0f}));
    auto pixels = readBack(frame(camera).firstTexture);
    for (int y = 0; y < HEIGHT; ++y) {
        EXPECT_EQ(pixels[y * WIDTH + 2], camera.at(2, y)) << y;                  // left half: the camera
        EXPECT_EQ(pixels[y * WIDTH + WIDTH - 3], (Pixel{255, 0, 0, 255})) << y;  // right half: the lens
    }
}

// A polygon destination: the lens covers the triangle right of the diagonal and nothing else.
TEST_P(CoreManagerRenderTest, ALensDrawnIntoAPolygonCoversOnlyThePolygon) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    // The corners (0, 0), (1, 0) and (1, 1) enclose the points whose x is larger than y. In the
    // middle row, column 14 lies at x 0.91 and is inside, while column 1 lies at 0.09 and is
    // outside.
    RenderShape::Points triangle;
    for (glm::vec2 point : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 1)})
        triangle.push_back(point);
    core().getEffectsManager().setDstRenderShape("red", RenderShape(triangle));
    EXPECT_EQ(core().getEffectsManager().getDstRenderShape("red"), RenderShape(triangle));
    auto pixels = readBack(frame(camera).firstTexture);
    const Pixel red{255, 0, 0, 255};
    const int middle = HEIGHT / 2;
    EXPECT_EQ(pixels[middle * WIDTH + WIDTH - 2], red);
    EXPECT_EQ(pixels[middle * WIDTH + 1], camera.at(1, middle));
    // Half way across, one end of the column is inside the triangle and the other is not.
    const bool top = pixels[1 * WIDTH + WIDTH / 2] == red;
    const bool bottom = pixels[(HEIGHT - 2) * WIDTH + WIDTH / 2] == red;
    EXPECT_NE(top, bottom);
}

TEST_P(CoreManagerRenderTest, ALensWithoutBlockingLoadTakesOverAtTheNextFrame) {
    CameraFrame camera;
    auto request = descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)}));
    request->blockingLoad = false;
    core().useComplexEffect(request);
    // The count covers loaded lenses, while hasComplexEffect also says yes for a requested one.
    // After the next frame, which loads it and already shows its colour, the count is 1.
    EXPECT_EQ(core().getComplexEffectsCount(), 0u);  // still pending
    EXPECT_TRUE(core().hasComplexEffect());
    EXPECT_EQ(readBack(frame(camera).firstTexture).front(), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(core().getComplexEffectsCount(), 1u);
}

TEST_F(CoreManagerTest, OpenGLErrorsLeftBeforeALensFrameFailThatFrameOnly) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    glEnable(0x7FFF);  // GL_INVALID_ENUM, left pending by someone else
    // OpenGL keeps the error until someone asks for it. The lens frame finds it at its start and
    // throws; the check after it shows that the flag was cleared, so the following frame isn't
    // blamed for the same error.
    EXPECT_THROW(frame(camera), Diorel::Infrastructure::SDKOpenGLException);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(readBack(frame(camera).firstTexture).front(), (Pixel{255, 0, 0, 255}));
}

TEST_F(CoreManagerTest, ErrorsALensLeavesBecomeExceptionsAtTheEndOfItsScope) {
    core();
    Diorel::LensContextSettings settings;
    settings.lensId = "scoped";
    settings.rootPath = work_.string();
    auto lensContext = Diorel::LensContext::create(settings);
    using Diorel::Infrastructure::LensExecutionScope;
    // The scope looks for errors when it ends, so its exception comes from the end of the block.
    // In the second case the lens's own exception is already unwinding the stack, and a second one
    // thrown then would end the program; the scope has to hold its error back.
    EXPECT_THROW(
        {
            LensExecutionScope scope(*lensContext);
            glEnable(0x7FFF);
        },
        DiorelOpenGLException);
    // While the lens's own exception is on its way, that one goes on.
    EXPECT_THROW(
        {
            LensExecutionScope scope(*lensContext);
            glEnable(0x7FFF);
            throw std::runtime_error("lens failed");
        },
        std::runtime_error);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    {
        LensExecutionScope clean(*lensContext);  // the session was ended each time
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
    }
    // The lens's state changes do not reach the host.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Starts as the wrong answer, so the test can't pass if the query leaves the variable
    // untouched.
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_TRUE(depthMask);
}

TEST_F(CoreManagerTest, ALensScopeStartsAndEndsWithFilledPolygonsAndNoOffsets) {
    core();
    Diorel::LensContextSettings settings;
    settings.lensId = "polygons";
    settings.rootPath = work_.string();
    auto lensContext = Diorel::LensContext::create(settings);
    const auto expectDefaults = [](const char* where) {
        // Room for two values, as a context may report the front and back mode separately. The
        // first is the one compared.
        GLint modes[2] = {0, 0};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], GL_FILL) << where;
        for (GLenum offset : {GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_FILL})
            EXPECT_FALSE(glIsEnabled(offset)) << where << " " << offset;
    };
    // Left on purpose in the state that a careless host would leave: the scope must not let a lens
    // inherit it. Inside the scope other settings are changed, so the check afterwards covers what
    // the lens did as well.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_POLYGON_OFFSET_LINE);
    GLRenderContext* cache = GLRenderContext::getCurrent();
    {
        Diorel::Infrastructure::LensExecutionScope scope(*lensContext);
        expectDefaults("on entry");
        EXPECT_TRUE(cache->stateCachingEnabled) << "the cache stands for the state within the scope";
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        glEnable(GL_POLYGON_OFFSET_POINT);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
    expectDefaults("after the scope");
    EXPECT_FALSE(cache->stateCachingEnabled) << "and not outside it";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Clearing the GL resources takes the lenses with it; the same lens used again draws as it did.
TEST_F(CoreManagerTest, ALensUsedAgainAfterTheGLResourcesAreClearedDrawsAsBefore) {
    CameraFrame camera;
    Diorel::Infrastructure::SceneLensDescription square;
    // A default marker draws a magenta square over the centre of the frame, which gives the test
    // something that needs buffers and shaders, not merely a clear colour.
    square.marker = Diorel::Infrastructure::SceneLensMarker{};
    const std::string path = lens("square", square);
    const auto centre = [&] {
        auto output = frame(camera);
        // The centre is column 8 of row 4. Without an output the result is four zero bytes, which
        // differs from the expected magenta and so fails the comparison.
        return output.firstTexture ? readBack(output.firstTexture)[HEIGHT / 2 * WIDTH + WIDTH / 2] : Pixel{};
    };
    core().useComplexEffect(descriptor("square", path));
    const Pixel before = centre();
    ASSERT_EQ(before, (Pixel{255, 0, 255, 255}));
    core().clearOpenGLResources();
    EXPECT_EQ(core().getComplexEffectsCount(), 0u);
    // The clearing took the lens away, so it is loaded again from the same archive. Its resources
    // have to be made anew; anything still cached from before would refer to deleted OpenGL
    // objects.
    core().useComplexEffect(descriptor("square", path));
    EXPECT_EQ(centre(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CoreManagerTest, FrameLimiterWaitsForTheFenceOfTheFrameLimitAgo) {
    CameraFrame camera;
    // A limit of 2 uses two fence places in turn. After the first frame one fence is set and the
    // index is 1; after the second the index is back at 0; the third waits for the fence in place
    // 0, replaces it and moves the index to 1 with two fences in use.
    core(std::make_shared<Experiments>("2"));
    frame(camera);
    EXPECT_EQ(core().getFrameLimiter().fencesInUse(), 1);
    EXPECT_EQ(core().getFrameLimiter().currentIndex(), 1);
    frame(camera);
    frame(camera);
    EXPECT_EQ(core().getFrameLimiter().fencesInUse(), 2);  // the oldest was waited for and removed
    EXPECT_EQ(core().getFrameLimiter().currentIndex(), 1);
    core().clearOpenGLResources();
    EXPECT_EQ(core().getFrameLimiter().fencesInUse(), 0);
    core_.reset();

    // Both 0 and a negative limit run without fences, so nothing is ever waited for.
    for (const char* limit : {"0", "-1"}) {
        core(std::make_shared<Experiments>(limit));
        frame(camera);
        frame(camera);
        EXPECT_EQ(core().getFrameLimiter().fencesInUse(), 0) << limit;
        core_.reset();
    }
}

TEST_F(CoreManagerTest, HostAudioPassesThroughTheLensesEffectChain) {
    CameraFrame camera;
    EXPECT_FALSE(core().hasAudioRequirements());
    core().setAudioParameters({1, 4096, 48000});
    Diorel::Infrastructure::SceneLensDescription description;
    // A gain of 6.0206 decibels is a factor of 2, since 10 to the power of 6.0206 / 20 is 2.0.
    // Samples of 0.25 must come out as 0.5.
    description.audioEffect = Diorel::Infrastructure::SceneLensAudioEffect{{{"AC_OUT_GAIN", 6.0206f}}};
    core().useComplexEffect(descriptor("loud", lens("loud", description)));
    frame(camera);
    EXPECT_TRUE(core().hasAudioRequirements());
    EXPECT_TRUE(core().getComplexEffect()->hasAudioEffects());
    // Longer than the 4096 given in the audio parameters, so the block cannot pass in one piece of
    // that size. The first and the last sample are checked to show that both the start and the
    // remainder were treated.
    std::vector<float> block(5000, 0.25f);
    core().processAudio(block.data(), block.size(), 0);
    EXPECT_NEAR(block.front(), 0.5f, 1e-4);
    EXPECT_NEAR(block.back(), 0.5f, 1e-4);

    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    frame(camera);
    EXPECT_FALSE(core().getComplexEffect()->hasAudioEffects());
}

// A render asked for prediction works on tracking data predicted to its time; the latest
// tracking data then keeps its configuration. Without prediction the latest takes the render's.
TEST_F(CoreManagerTest, ARenderAskingForPredictionLeavesTheLatestTrackingDataAlone) {
    for (const bool predicted : {false, true}) {
        core_.reset();
        CameraFrame camera;
        frame(camera);
        const auto latest = core().getTrackingManagerController()->getTrackingDataPtr();
        // The configuration is compared by pointer. The render below gets a copy with the same
        // contents, so the pointer alone tells whether the latest tracking data was given the
        // render's configuration.
        const auto before = latest->imageProcessingConfig;
        CoreManager::RenderData data;
        data.texture = std::make_shared<TextureOpenGL>(&camera.image);
        data.config = std::make_shared<ImageProcessingConfig>(*camera.config);
        // Later than the frame, which the engine clock stamped with the time since it started.
        data.timestamp = Timestamp{latest->timestamp.seconds + 10.0, true};
        data.usePredictedTrackingData = predicted;
        core().render(data);
        EXPECT_EQ(latest->imageProcessingConfig == before, predicted) << predicted;
    }
}

// The host's targets reach the lenses: without a lens there is no second
// output, so the second target is cleared to transparent black.
TEST_F(CoreManagerTest, ARenderHandsTheHostsTargetsToTheLenses) {
    CameraFrame camera;
    frame(camera);
    // Painted white first, so that transparent black afterwards can only come from the render; a
    // new texture might already hold zeros.
    auto second = std::make_shared<TextureWithTransform>(WIDTH, HEIGHT, Graphics::INativeTexture::Format::RGBA8);
    {
        auto* gl = dynamic_cast<Graphics::IGLTexture*>(second->texture.get());
        ASSERT_NE(gl, nullptr);
        auto frameBuffer = FrameBuffer::createUniquePtr(WIDTH, HEIGHT, false);
        frameBuffer->bind(GL_FRAMEBUFFER);
        frameBuffer->attachColorTexture(gl->getTextureID());
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        frameBuffer->detachColor(GL_FRAMEBUFFER);
        frameBuffer->unbind(GL_FRAMEBUFFER);
    }
    ASSERT_EQ(readBack(second)[0], (Pixel{255, 255, 255, 255}));
    CoreManager::RenderData data;
    data.texture = std::make_shared<TextureOpenGL>(&camera.image);
    data.config = std::make_shared<ImageProcessingConfig>(*camera.config);
    // No lens is loaded, so the core has nothing to draw into this target. It must be cleared all
    // the same, or the host would show what was left there.
    data.secondRenderTarget = Graphics::RenderTarget{second->texture};
    core().render(data);
    EXPECT_EQ(readBack(second)[0], (Pixel{0, 0, 0, 0}));
}

TEST_F(CoreManagerTest, RecordingStateSetLaterReachesTheLensesAtTheNextRender) {
    CameraFrame camera;
    // Reads the state from the trackers' options through the controller, which hands the manager
    // to the function and has run it by the time the call returns.
    auto trackersState = [&] {
        std::uint8_t state = 0;
        core().getTrackingManagerController()->runWithTrackingManager(
            [&](TrackingManager* manager) { state = manager->getTrackerOptions().recordingState; });
        return state;
    };
    core().setRecordingStateAsync(2);
    EXPECT_EQ(trackersState(), 2) << "the trackers learn the state at once";
    EXPECT_EQ(core().getEffectsManager().getRecordingState(), RecordingState::Preview);
    frame(camera);
    EXPECT_EQ(core().getEffectsManager().getRecordingState(), RecordingState::Video);
    // Set by hand to something else than the pending state. If the engine repeated the handover at
    // each frame, the next one would bring Video back.
    core().getEffectsManager().setRecordingState(RecordingState::Preview);
    frame(camera);
    EXPECT_EQ(core().getEffectsManager().getRecordingState(), RecordingState::Preview);  // handed over once
    EXPECT_TRUE(core().getMetadataRecorder().isRecording());
    // State 2 started the metadata recording, as the check above shows, and state 3 ends it. This
    // call is the direct one, so the result can be read without a frame in between.
    core().setRecordingState(3);
    EXPECT_FALSE(core().getMetadataRecorder().isRecording());
    EXPECT_EQ(trackersState(), 3);
}

TEST_F(CoreManagerTest, TheRemoteAssetsDelegateReachesTheTrackersResourceManager) {
    struct Assets : RemoteAssetsDelegate {
        // Notes the request and refuses it at once, from within the call. The resource manager
        // therefore gets its answer before tryGetResource returns, and that returns false.
        void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback callback) override {
            asked.push_back(descriptor.id);
            callback({"", false});
        }
        std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&, bool, AssetType,
                                Common::Callable<void(UploadResponse&&)>) override {
            return {};
        }
        std::vector<std::string> asked;
    };
    auto assets = std::make_shared<Assets>();
    core().setRemoteAssetsDelegate(assets);
    core().getTrackingManagerController()->runWithTrackingManager([](TrackingManager* manager) {
        EXPECT_FALSE(manager->getDeviceDependentResourceManager()->tryGetResource({"face-pipeline"}));
    });
    EXPECT_EQ(assets->asked, std::vector<std::string>{"face-pipeline"});
}

// Stands in for the face tracker: from the given frame on, the frame's tracking data holds one face.
struct FaceFromFrame : TrackingDataConsumer {
    explicit FaceFromFrame(int first) : first(first) {}
    void onTrackingData(TrackingData* data) override {
        // The counter goes up with each frame that has data. With first set to 3, frames 1 and 2
        // get an empty list and frame 3 the first face. Assigning also empties the list of faces
        // left from an earlier frame.
        if (data)
            data->faceTrackingData.faceLandmarks.assign(++frames >= first ? 1 : 0, Landmarks{});
    }
    int first;
    int frames = 0;
};

std::vector<std::string> userLines(const Testing::LogCapture& capture) {
    std::vector<std::string> lines;
    // Entries of type 16 are the lines that scripts print; others are left out. Trailing line
    // breaks are cut. For a text of nothing else the search finds no position, and adding 1 wraps
    // to 0, so an empty line results.
    for (const auto& entry : capture.entries())
        if (entry.type == 16)
            lines.push_back(entry.text.substr(0, entry.text.find_last_not_of('\n') + 1));
    return lines;
}

TEST_F(CoreManagerTest, LensScriptsRunTheirEventsOnEveryFrame) {
    Diorel::Infrastructure::SceneLensScript script{"scripts/main.js",
                                                   R"(// @input float speed = 1.0
var frames = 0;
script.createEvent('UpdateEvent').bind(function () {
    frames += 1;
    print('update ' + frames + ' at ' + script.speed);
    script.sceneObject.getTransform().setLocalPosition(new vec3(frames * script.speed, 0, 0));
});
script.createEvent('TurnOnEvent').bind(function () { print('turn on'); });
var once = script.createEvent('DelayedCallbackEvent');
once.bind(function () { print('delayed'); });
once.reset(0);
script.createEvent('FaceFoundEvent').bind(function () { print('face found'); });
)",
                                                   {{"speed", 2.5f}}};
    auto faces = std::make_shared<FaceFromFrame>(3);
    core().addTrackingDataConsumer(faces);
    // Started before the lens is loaded, because the turn-on event already fires while the
    // blocking load runs.
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    core().useComplexEffect(descriptor("scripted", lens("scripted", {true, glm::vec4(0, 0, 1, 1), {script}, true})));
    CameraFrame camera;
    for (int i = 0; i < 4; ++i)
        frame(camera);
    // The sequence fixes the order within a frame: the delayed call with no delay comes after the
    // first update, and the found face is reported after the update of frame 3, in the same frame
    // in which the tracking data first holds it.
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"turn on", "update 1 at 2.5", "delayed", "update 2 at 2.5",
                                                            "update 3 at 2.5", "face found", "update 4 at 2.5"}));
    // The script moved its object on every frame, at the speed the scene file gave.
    auto* effect = dynamic_cast<Diorel::Infrastructure::DiorelComplexEffect*>(core().getComplexEffect().get());
    ASSERT_NE(effect, nullptr);
    auto object = effect->getHost()->getScene()->find("script0");
    ASSERT_TRUE(object);
    // Four frames at 2.5 give 10. The script's own default of 1.0 would give 4, so this also shows
    // that the value from the scene file won.
    EXPECT_FLOAT_EQ(object->getTransform()->getLocalPosition().x, 10.0f);
}

// An animated lens: the mixer plays its clips on the engine clock of the frames, the
// hierarchy follows them, and the script hears once that the swinging clip ended.
TEST_F(CoreManagerTest, AnAnimatedLensPlaysItsClipsFrameByFrame) {
    Diorel::Infrastructure::SceneLensScript script{"scripts/animation.js",
                                                   R"(
var mixer = null;
for (var i = 0; i < global.scene.getRootObjectsCount(); ++i) {
    var object = global.scene.getRootObject(i);
    if (object.name == 'AnimatedRoot')
        mixer = object.getComponent('Component.AnimationMixer');
}
mixer.startWithCallback('blink', 0, 2, function (name, m) { print('finished ' + name + ' of ' + m.getTypeName()); });
)",
                                                   {}};
    Diorel::Infrastructure::SceneLensDescription description{true, glm::vec4(0, 0, 0, 1), {script}};
    description.animation = Diorel::Infrastructure::SceneLensAnimation{};
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    core().useComplexEffect(descriptor("animated", lens("animated", description)));
    CameraFrame camera;
    auto* effect = dynamic_cast<Diorel::Infrastructure::DiorelComplexEffect*>(core().getComplexEffect().get());
    ASSERT_NE(effect, nullptr);
    double t = 0.0;
    const auto next = [&] {
        // The time is advanced before the frame, so the first call runs at 1/30 of a second. That
        // frame is the zero of the scene's clock, and the 90 calls of the loop end at 3 seconds.
        t += 1.0 / 30.0;
        core().processFrameToTexture(&camera.image, Timestamp{t, true}, true, camera.config);
    };
    next();
    auto scene = effect->getHost()->getScene();
    auto root = scene->find("AnimatedRoot");
    ASSERT_TRUE(root);
    auto mixer =
        std::dynamic_pointer_cast<Diorel::Components::AnimationMixer>(root->getComponent("Component.AnimationMixer"));
    ASSERT_TRUE(mixer);
    // The written lens nests its objects: the root carries the mixer, its child is moved and
    // turned by the clips, and the child's child holds the blend shapes.
    Diorel::SceneObject* arm = root->getChildren().at(0);
    Diorel::SceneObject* hand = arm->getChildren().at(0);
    auto smile =
        std::dynamic_pointer_cast<Diorel::Components::BlendShapes>(hand->getComponent("Component.BlendShapes"));
    ASSERT_TRUE(smile);
    // Each frame shows the clips' times of that frame.
    for (int i = 0; i < 90; ++i) {
        next();
        const float move = mixer->getAnimationLayerTime("move");
        const float blink = mixer->getAnimationLayerTime("blink");
        const glm::vec3 position = arm->getTransform()->getLocalPosition();
        // The clip moves the arm one unit a second, so its x equals the layer's time. In the same
        // way the arm turns 45 degrees a second and the smile grows by a half: at 1 second the
        // values are 1, 45 degrees and 0.5.
        ASSERT_NEAR(position.x, move, 1e-4f) << "frame " << i;
        const glm::quat turn = glm::angleAxis(glm::radians(45.0f) * move, glm::vec3(0, 0, 1));
        // A rotation and its negated quaternion are the same turn, so the absolute value of the
        // dot product is compared with 1.
        ASSERT_NEAR(std::abs(glm::dot(arm->getTransform()->getLocalRotation(), turn)), 1.0f, 1e-5f) << "frame " << i;
        ASSERT_NEAR(smile->getBlendShape("smile"), move / 2.0f, 1e-5f) << "frame " << i;
        // The blink layer switches the arm on for the first half of its one-second clip and off
        // for the second. Once the layer has ended it no longer drives the arm, so the check is
        // limited to the time it plays.
        if (mixer->getLayer("blink")->isPlaying()) {
            ASSERT_EQ(arm->isUserEnabled(), blink < 0.5f) << "frame " << i << " at " << blink;
        }
    }
    EXPECT_NEAR(scene->getTime()->now(), 90.0f / 30.0f, 1e-4f) << "the scene follows the frames' clock from the first";
    EXPECT_FALSE(mixer->getLayer("blink")->isPlaying()) << "two one-second swings end after 2 s";
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"finished blink of Component.AnimationMixer"}));
}

TEST_F(CoreManagerTest, TouchesAndTapsFromTheHostReachLensScriptsAtTheNextFrame) {
    Diorel::Infrastructure::SceneLensScript script{"scripts/touch.js",
                                                   R"(
script.createEvent('TouchStartEvent').bind(function (e) {
    print('start ' + e.getTouchId() + ' at ' + e.getTouchPosition().x.toFixed(2));
});
script.createEvent('TouchEndEvent').bind(function (e) { print('end ' + e.getTouchId()); });
script.createEvent('TapEvent').bind(function (e) { print('tap at ' + e.getTapPosition().y.toFixed(2)); });
)",
                                                   {}};
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    core().useComplexEffect(descriptor("touched", lens("touched", {true, glm::vec4(0, 0, 1, 1), {script}, true})));
    CameraFrame camera;
    // The first frame gets the lens and its script running before any input arrives.
    frame(camera);
    core().processTouchEvent(TouchEvent{{4, Touch{TouchState::Began, 0.25f, 0.5f}}});
    core().processGestureEvent(TapGestureEvent(1, GestureState::Discrete, 0.25f, 0.75f));
    EXPECT_TRUE(userLines(capture).empty()) << "input waits for the lens's next frame";
    frame(camera);
    core().processTouchEvent(TouchEvent{{4, Touch{TouchState::Ended, 0.25f, 0.5f}}});
    frame(camera);
    // An extra frame without input, so that an event delivered twice would add a line and fail the
    // comparison.
    frame(camera);
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"start 4 at 0.25", "tap at 0.75", "end 4"}));
}

TEST_F(CoreManagerTest, EachGestureKindFromTheHostReachesTheLensWithItsOwnValuesAndTouches) {
    Diorel::Infrastructure::SceneLensScript script{"scripts/gestures.js",
                                                   R"(
function at(p) { return p.x.toFixed(2) + ',' + p.y.toFixed(2); }
function touches(e) { return e.getTouches().map(at).join(' '); }
script.createEvent('TapEvent').bind(function (e) { print('tap ' + at(e.getTapPosition())); });
script.createEvent('LongPressStartEvent').bind(function (e) { print('press ' + at(e.getLongPressPosition())); });
script.createEvent('PanGestureStartEvent').bind(function (e) {
    print('pan ' + at(e.getTranslation()) + ' touches ' + touches(e));
});
)",
                                                   {}};
    // Two fingers with four different coordinates, so swapped points or swapped axes show in the
    // record and in the script's text.
    const std::vector<GesturePoint> fingers{{0.1f, 0.6f}, {0.3f, 0.8f}};
    using Queue =
        const Diorel::Input::EventQueue<Diorel::Input::GestureRecord>& (Diorel::Input::TouchDataProvider::*)() const;
    // The record the scene keeps, less the touches (the same in every case).
    struct Seen {
        std::int32_t state;
        glm::vec2 position;
        glm::vec2 translation;
        float scale;
        float rotation;
        std::int32_t touchCount;
    };
    struct Case {
        std::shared_ptr<GestureEvent> event;
        Queue queue;  // where the scene keeps the kind for its readers
        Seen expected;
        std::string line;  // what the lens script prints; pinch and rotate have no script event
    };
    using Provider = Diorel::Input::TouchDataProvider;
    const Case cases[] = {
        {std::make_shared<TapGestureEvent>(1, GestureState::Discrete, 0.25f, 0.75f, fingers),
         &Provider::getTapGestureEventData,
         {4, {0.25f, 0.75f}, {}, 1.0f, 0.0f, 0},
         "tap 0.25,0.75"},
        {std::make_shared<PinchGestureEvent>(2, GestureState::Began, 0.5f, 0.5f, 1.75f, fingers),
         &Provider::getPinchGestureEventData,
         {0, {0.5f, 0.5f}, {}, 1.75f, 0.0f, 0},
         ""},
        {std::make_shared<RotateGestureEvent>(3, GestureState::Changed, 0.5f, 0.5f, 0.5f, fingers),
         &Provider::getRotateGestureEventData,
         {0, {0.5f, 0.5f}, {}, 1.0f, 0.5f, 0},
         ""},
        {std::make_shared<PanGestureEvent>(4, GestureState::Began, 0.5f, 0.5f, GesturePoint{0.25f, -0.5f}, 2, fingers),
         &Provider::getPanGestureEventData,
         {0, {0.5f, 0.5f}, {0.25f, -0.5f}, 1.0f, 0.0f, 2},
         "pan 0.25,-0.50 touches 0.10,0.60 0.30,0.80"},
        {std::make_shared<LongPressGestureEvent>(5, GestureState::Began, 0.75f, 0.25f, fingers),
         &Provider::getLongPressGestureEventData,
         {0, {0.75f, 0.25f}, {}, 1.0f, 0.0f, 0},
         "press 0.75,0.25"},
    };
    core().useComplexEffect(descriptor("gestures", lens("gestures", {true, glm::vec4(0, 0, 1, 1), {script}, true})));
    CameraFrame camera;
    frame(camera);
    auto effect = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(core().getComplexEffect());
    ASSERT_TRUE(effect);
    const Provider* input = effect->getHost()->getScene()->getTouchDataProvider();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->type);
        // A new capture for each case, so its lines can be compared as a whole. Pinch and rotate
        // expect none, which also shows that they don't set off the events of another kind.
        Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
        core().processGestureEvent(*c.event);
        frame(camera);
        // Read after the frame, because the scene takes over the host's input when a frame starts.
        // One record is expected: the queue no longer holds what earlier cases put into it.
        std::vector<Diorel::Input::GestureRecord> read;
        (input->*c.queue)().copyCurrent(read);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].state, c.expected.state);
        EXPECT_EQ(read[0].position, c.expected.position);
        EXPECT_EQ(read[0].touches, (std::vector<glm::vec2>{{0.1f, 0.6f}, {0.3f, 0.8f}}));
        EXPECT_EQ(read[0].scale, c.expected.scale);
        EXPECT_EQ(read[0].rotation, c.expected.rotation);
        EXPECT_EQ(read[0].translation, c.expected.translation);
        EXPECT_EQ(read[0].touchCount, c.expected.touchCount);
        EXPECT_EQ(userLines(capture), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}

TEST_F(CoreManagerTest, LensScriptsHearTheHostsRecordingAndPictures) {
    Diorel::Infrastructure::SceneLensScript script{"scripts/record.js",
                                                   R"(
script.createEvent('QuorImageCaptureEvent').bind(function () { print('picture'); });
script.createEvent('QuorRecordStartEvent').bind(function () { print('record start'); });
script.createEvent('QuorRecordStopEvent').bind(function () { print('record stop'); });
)",
                                                   {}};
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    core().useComplexEffect(descriptor("recording", lens("recording", {true, glm::vec4(0, 0, 1, 1), {script}, true})));
    CameraFrame camera;
    // A picture directly followed by a recording; a recording shorter than a frame is not seen.
    for (std::uint8_t state : {0, 1, 2, 2, 0, 0}) {
        core().setRecordingState(state);
        frame(camera);
    }
    // Both calls come before the same frame, so the state is 0 at the last frame and 0 at this
    // one, and no start or stop is printed.
    core().setRecordingState(2);
    core().setRecordingState(0);
    frame(camera);
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"picture", "record start", "record stop"}));
}

TEST_F(CoreManagerTest, TheTenthFrameLogsTheScenesStatistics) {
    Diorel::Infrastructure::SceneLensScript script{
        "scripts/count.js", "var n = 0;\nscript.createEvent('UpdateEvent').bind(function () { n += 1; });\n", {}};
    core().useComplexEffect(descriptor("counted", lens("counted", {true, glm::vec4(0, 0, 1, 1), {script}, true})));
    // Started after the lens was loaded, so lines written during loading don't shift the positions
    // that are checked below.
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    CameraFrame camera;
    for (int i = 0; i < 10; ++i)
        frame(camera);
    std::vector<std::string> statistics;
    for (const auto& line : capture.lines())
        if (line.rfind("Diorel", 0) == 0 || line.rfind("-----", 0) == 0)
            statistics.push_back(line);
    ASSERT_EQ(statistics.size(), 22u);
    EXPECT_EQ(statistics[1], "Diorel resource usage stats:\n");
    EXPECT_EQ(statistics[11].rfind("Diorel: turnOn time: ", 0), 0u);
    EXPECT_EQ(statistics[17].rfind("Diorel: shaders compiled: ", 0), 0u);

    auto* effect = dynamic_cast<Diorel::Infrastructure::DiorelComplexEffect*>(core().getComplexEffect().get());
    ASSERT_NE(effect, nullptr);
    const auto& record = effect->getHost()->getScene()->getStatistics(false);
    EXPECT_GT(record.lensLoadingTime, 0.0);
    // Reading the file, building the scene and turning it on are parts of the loading time, so
    // their sum can't exceed it. The script update is a part of the scene update in the same way.
    EXPECT_GE(record.lensLoadingTime, record.readBinaryTime + record.deserializationTime + record.turnOnTime);
    EXPECT_LE(record.scriptUpdateTime, record.sceneUpdateCpuTime);
}

TEST_P(CoreManagerRenderTest, AVisualThatAScriptMovesMovesOnScreen) {
    // The camera shows 4 x 2 world units over the 16 x 8 frame: one unit is 4 pixels. The
    // script moves its green square (1 x 2 units) one unit to the right on every frame.
    Diorel::Infrastructure::SceneLensScript script{"scripts/move.js",
                                                   R"(// @input float speed = 0.0
var frames = 0;
script.createEvent('UpdateEvent').bind(function () {
    frames += 1;
    var transform = script.sceneObject.getTransform();
    var at = transform.getLocalPosition();
    transform.setLocalPosition(new vec3(-1.5 + frames * script.speed, 0, at.z));
});
)",
                                                   {{"speed", 1.0f}},
                                                   Diorel::Infrastructure::SceneLensQuad{{0, 1, 0, 1}, {1, 2}}};
    // The script runs before the picture of its frame is drawn. Frame 1 puts the square's centre
    // at -0.5, so it reaches from -1 to 0, and with the left edge of the view at -2 and 4 pixels a
    // unit that is columns 4 to 7. The start value of 0.0 in the script would leave it at the
    // edge.
    Diorel::Infrastructure::SceneLensDescription description{true, glm::vec4(0, 0, 1, 1), {script}, true};
    description.orthographicSize = 2.0f;
    core().useComplexEffect(descriptor("moving", lens("moving", description)));
    CameraFrame camera;
    const Pixel green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    struct Expected {
        int column;
        Pixel first, second;
    };
    std::vector<std::vector<Pixel>> frames;
    for (int i = 0; i < 2; ++i)
        frames.push_back(readBack(frame(camera).firstTexture));
    // Frame 1: the square covers columns 4-7; frame 2: columns 8-11.
    for (const Expected& e : {Expected{1, blue, blue}, Expected{5, green, blue}, Expected{6, green, blue},
                              Expected{9, blue, green}, Expected{10, blue, green}, Expected{14, blue, blue}})
        for (int row : {1, HEIGHT - 2}) {
            EXPECT_EQ(frames[0][row * WIDTH + e.column], e.first) << "frame 1, column " << e.column << ", row " << row;
            EXPECT_EQ(frames[1][row * WIDTH + e.column], e.second) << "frame 2, column " << e.column << ", row " << row;
        }
}

TEST_F(CoreManagerTest, AScriptThatThrowsFailsItsFrameAndLeavesTheOtherScriptsRunning) {
    Diorel::Infrastructure::SceneLensDescription description{true, glm::vec4(0, 0, 1, 1), {}, true};
    description.scripts.push_back({"a.js",
                                   "var n = 0; script.createEvent('UpdateEvent').bind(function () {"
                                   " if (++n == 2) throw new Error('broken on purpose'); print('a ' + n); });",
                                   {}});
    description.scripts.push_back(
        {"b.js", "var n = 0; script.createEvent('UpdateEvent').bind(function () { print('b ' + ++n); });", {}});
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    core().useComplexEffect(descriptor("throwing", lens("throwing", description)));
    CameraFrame camera;
    frame(camera);
    try {
        // The counter reaches 2 in the second frame and the script throws before it prints. The
        // exception comes out of the frame call itself, with the script's message in it.
        frame(camera);
        ADD_FAILURE() << "the script's failure must reach the host";
    } catch (const JavascriptException& e) {
        EXPECT_NE(std::string(e.what()).find("broken on purpose"), std::string::npos) << e.what();
    }
    frame(camera);
    frame(camera);
    auto lines = userLines(capture);
    std::vector<std::string> fromB;
    for (const auto& line : lines) {
        EXPECT_NE(line, "a 3") << "the failing script's component is disabled";
        if (line.rfind("b ", 0) == 0)
            fromB.push_back(line);
    }
    // Of the four frames, the failing one may or may not have reached the second script, so three
    // lines are enough. The last line must carry the number of lines, which shows that no count
    // was skipped.
    ASSERT_GE(fromB.size(), 3u);
    EXPECT_EQ(fromB.back(), "b " + std::to_string(fromB.size())) << "the other script ran on every frame after";
}

TEST_P(CoreManagerRenderTest, AMeshVisualOfALensFileIsDrawnOverTheCameraPicture) {
    // A scene file written by the lens writer: the camera picture as background and a
    // 1 x 1 unit red render-mesh visual at the centre (4 x 4 pixels of the 16 x 8 frame).
    Diorel::Infrastructure::SceneLensScript holder{
        "scripts/holder.js", "// holds the quad\n", {}, Diorel::Infrastructure::SceneLensQuad{{1, 0, 0, 1}, {1, 1}}};
    Diorel::Infrastructure::SceneLensDescription description{true, std::nullopt, {holder}, true};
    description.orthographicSize = 2.0f;
    core().useComplexEffect(descriptor("quad", lens("quad", description)));
    CameraFrame camera;
    const Pixel red{255, 0, 0, 255};
    std::vector<Pixel> first;
    for (int i = 0; i < 2; ++i) {
        auto pixels = readBack(frame(camera).firstTexture);
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
        // The square covers columns 6 to 9 and rows 2 to 5. The four pixels at its centre are
        // looked at, and outside it the corners of the frame and two points that lie two columns
        // beyond its sides.
        for (int y : {3, 4})
            for (int x : {7, 8})
                EXPECT_EQ(pixels[y * WIDTH + x], red) << "inside at " << x << ", " << y;
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{WIDTH - 1, 0}, std::pair{0, HEIGHT - 1},
                                   std::pair{WIDTH - 1, HEIGHT - 1}, std::pair{4, 4}, std::pair{11, 3}})
            EXPECT_EQ(pixels[y * WIDTH + x], camera.at(x, y)) << "camera picture at " << x << ", " << y;
        if (i == 0)
            first = pixels;
        else
            EXPECT_EQ(pixels, first) << "the second frame draws the same";
    }
}

}  // namespace
// Nested screen transforms lay out from the camera's view and the host's preview region,
// and a script's debug line shows over them.
TEST_P(CoreManagerRenderTest, ScreenLayoutFollowsTheHostsRegionsWithDebugLinesOnTop) {
    Diorel::Infrastructure::SceneLensDescription description{true, glm::vec4(0, 0, 1, 1), {}, true};
    description.screenLayout = Diorel::Infrastructure::SceneLensScreenLayout{};
    // The zone is given as left, bottom, right and top in a range from -1 to 1 with y upwards.
    // From -1 to -0.5 is a quarter of each side: columns 0 to 3, and at the bottom rows 6 and 7.
    core().getScreenRegionManager()->updatePlatformZones(
        {{ScreenRegion::PreviewZone, {-1.0f, -1.0f, -0.5f, -0.5f, true}}});
    core().useComplexEffect(descriptor("layout", lens("layout", description)));
    CameraFrame camera;
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, yellow{255, 255, 0, 255}, white{255, 255, 255, 255},
        blue{0, 0, 255, 255};
    frame(camera);
    auto pixels = readBack(frame(camera).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
    struct Spot {
        int x, y;
        Pixel colour;
        const char* what;
    };
    // 16 x 8 output: the panel is columns 4..11 and rows 2..5, its inner quarter columns
    // 8..11 and rows 2..3, the preview region columns 0..3 and rows 6..7; the line is row 3.
    for (const Spot& spot : {Spot{5, 4, red, "panel"}, Spot{11, 5, red, "panel corner"}, Spot{9, 2, green, "inner"},
                             Spot{1, 7, yellow, "pinned"}, Spot{3, 6, yellow, "pinned corner"},
                             Spot{1, 3, white, "line"}, Spot{14, 3, white, "line"}, Spot{6, 3, white, "line"},
                             Spot{14, 6, blue, "clear"}, Spot{4, 7, blue, "clear"}, Spot{12, 1, blue, "clear"}})
        EXPECT_EQ(pixels[spot.y * WIDTH + spot.x], spot.colour) << spot.what << " at " << spot.x << ", " << spot.y;

    // The host moves its preview area; the pinned rectangle follows at the next frame.
    core().getScreenRegionManager()->updatePlatformZones({{ScreenRegion::PreviewZone, {0.5f, 0.5f, 1.0f, 1.0f, true}}});
    pixels = readBack(frame(camera).firstTexture);
    // The new zone is the upper right quarter of each side, columns 12 to 15 and rows 0 and 1. The
    // old place has to be blue again, so the rectangle has moved and was not drawn twice.
    EXPECT_EQ(pixels[0 * WIDTH + 13], yellow);
    EXPECT_EQ(pixels[7 * WIDTH + 1], blue);
}

// A text component with shadow, outline and a red background box, whose text fills a key
// that no data source serves ("H{{i}}" shows "Hi"), on the left; a label drawn from its
// text provider's texture on the right.
TEST_F(CoreManagerTest, TextAndALabelFromItsProviderDrawOverThePicture) {
    Diorel::Infrastructure::SceneLensDescription description{true, std::nullopt, {}, true};
    Diorel::Infrastructure::SceneLensText text;
    text.text = "H{{i}}";
    text.size = 48;
    text.shadow = true;
    text.outline = true;
    text.background = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    text.caption = "Hi";
    description.text = text;
    core().useComplexEffect(descriptor("text", lens("text", description)));
    CameraFrame camera;
    // The first output is not looked at; the counts are made on the second frame.
    frame(camera);
    const auto pixels = readBack(frame(camera).firstTexture);
    ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
    const Pixel red{255, 0, 0, 255};
    int background = 0, leftChanged = 0, rightChanged = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const bool changed = pixels[y * WIDTH + x] != camera.at(x, y);
            (x < WIDTH / 2 ? leftChanged : rightChanged) += changed;
            // A pure red pixel can only come from the box: the camera's own red is the pixel
            // index, at most 127. Red pixels also count as changed, so more changed pixels than
            // red ones on the left means that something was drawn over or around the box.
            background += x < WIDTH / 2 && pixels[y * WIDTH + x] == red;
        }
    EXPECT_GT(background, 0) << "the background box shows around the glyphs";
    EXPECT_GT(leftChanged, background) << "glyphs, outline and shadow over the box";
    EXPECT_GT(rightChanged, 0) << "the label's text";
    EXPECT_LT(rightChanged, WIDTH * HEIGHT / 2) << "the label's texture is transparent around its text";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{WIDTH - 1, HEIGHT - 1}})
        EXPECT_EQ(pixels[y * WIDTH + x], camera.at(x, y)) << x << ", " << y;
}

TEST_P(CoreManagerRenderTest, RenderShapesThroughTheCoreManagerAndTheFullRectangleForUnknownLenses) {
    CameraFrame camera;
    core().useComplexEffect(descriptor("red", lens("red", {true, glm::vec4(1, 0, 0, 1)})));
    EXPECT_EQ(core().getSrcRenderShape("nobody"), RenderShape(Rect<float>{0, 0, 1, 1}));
    EXPECT_EQ(core().getDstRenderShape("nobody"), RenderShape(Rect<float>{0, 0, 1, 1}));
    // Sets the source and the destination shape in one call. The source is the whole picture, the
    // destination the right half, so in the top row column 2 keeps the camera and column 13 is
    // red.
    core().setRenderShapes("red", Rect<float>{0, 0, 1, 1}, Rect<float>{0.5f, 0.0f, 0.5f, 1.0f});
    EXPECT_EQ(core().getDstRenderShape("red"), RenderShape(Rect<float>{0.5f, 0.0f, 0.5f, 1.0f}));
    auto pixels = readBack(frame(camera).firstTexture);
    EXPECT_EQ(pixels[2], camera.at(2, 0));                  // left half: the camera
    EXPECT_EQ(pixels[WIDTH - 3], (Pixel{255, 0, 0, 255}));  // right half: the lens
    core().setClearOutputTextureAlpha(true);
    EXPECT_TRUE(core().getClearOutputTextureAlpha());
}

}  // namespace BV
