// The device texture processors on a headless context: which processor a
// configuration gets, the sizes each works at, what their passes draw, and
// the transforms and lookup tables they hand on.
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/CoreManager/TextureProcessors/internal/DistortionTextureProcessor.h"
#include "Src/CoreManager/TextureProcessors/internal/SolvaneTextureProcessor.h"
#include "Src/CoreManager/TextureProcessors/TextureProcessorProvider.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/gl/GLTestContext.h"
#include "testing/gl/OpenGLShaderFolders.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>

namespace BV {
namespace {

using Rgba = std::array<unsigned char, 4>;
// Each channel is 0 or 255, so a sample inside a uniform area reads back exactly and the tests can
// compare for equality.
constexpr Rgba RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255};

// Each test gets its own fixture object and so its own GL context. Textures and processors that
// are locals of a test body are destroyed before the fixture, while the context still exists.
class TextureProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
        context = std::make_unique<Testing::GLTestContext>();
    }

    // Row 0 is the texture's bottom row (v = 0).
    static SharedTexture textureOf(int width, int height, const std::function<Rgba(int, int)>& colour) {
        ImageObjC image(width, height, ColorSpace::RGBA, false);
        // Rows are stepped by bytesPerRow rather than width * 4, since a row may be padded.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(image.data + y * image.bytesPerRow + x * 4, colour(x, y).data(), 4);
        // The image is a local, so the texture must have taken its pixels by the time the
        // constructor returns.
        return std::make_shared<TextureOpenGL>(&image);
    }

    // Reads one pixel back by attaching the texture to a temporary frame buffer; width and height
    // are the texture's own. glReadPixels counts y from the bottom, which matches the rows of
    // textureOf. The pixel starts as all zeros, so a read that writes nothing equals none of the
    // test colours, whose alpha is 255.
    static Rgba pixelAt(unsigned texture, int width, int height, int x, int y) {
        auto frameBuffer = FrameBuffer::createUniquePtr(width, height, false);
        frameBuffer->bind(GL_FRAMEBUFFER);
        frameBuffer->attachColorTexture(texture);
        Rgba pixel{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        frameBuffer->unbind(GL_FRAMEBUFFER);
        return pixel;
    }

    // Fields not set here keep the config's defaults; the tests that need a certain eye, table or
    // stereo mode set it afterwards.
    static ImageProcessingConfig device(std::int32_t specsVer, Size<int> input, Size<int> output = {640, 360}) {
        ImageProcessingConfig config;
        config.specsVer = specsVer;
        config.inputSize = input;
        config.outputSize = output;
        return config;
    }

    // No scene framework runs here to name the back end's shader folders.
    Testing::OpenGLShaderFolders folders;
    std::unique_ptr<Testing::GLTestContext> context;
};

// Quadrant colours: lower left red, lower right green, upper left blue, upper right white.
Rgba quadrant(int x, int y, int width, int height) {
    // The middle column and row belong to the right and upper side: in a 64 by 32 image (31, 15)
    // is red, (32, 15) green, (31, 16) blue and (32, 16) white.
    const bool right = x >= width / 2, upper = y >= height / 2;
    return upper ? (right ? WHITE : BLUE) : (right ? GREEN : RED);
}

TEST_F(TextureProcessorTest, OrdinaryCamerasShareOneProcessorThatHandsInputsBack) {
    TextureProcessorProvider first, second;
    ImageProcessingConfig webcam;
    TextureProcessor* noOp = first.getTextureProcessor(webcam);
    // The input size is a key field and the second provider is a separate object, yet the pointer
    // must be the same: the shared processor depends on neither. The size of 0 below shows it is
    // not stored either.
    webcam.inputSize = {1280, 720};
    EXPECT_EQ(second.getTextureProcessor(webcam), noOp);
    EXPECT_EQ(first.size(), 0u);

    SharedTexture input = textureOf(4, 4, [](int, int) { return RED; });
    auto wrapped = std::make_shared<TextureWithTransform>(input);
    // Shared pointers compare by address, so a copy with equal content would fail here.
    EXPECT_EQ(noOp->preprocess(input, webcam), input);
    EXPECT_EQ(noOp->postprocess(wrapped, webcam), wrapped);
}

TEST_F(TextureProcessorTest, ProcessorsAreKeptPerKeyAndUnknownGenerationsFail) {
    TextureProcessorProvider provider;
    ImageProcessingConfig a = device(ImageProcessingConfig::PEMBRIN, {64, 32});
    TextureProcessor* pembrin = provider.getTextureProcessor(a);
    EXPECT_NE(dynamic_cast<PembrinTextureProcessor*>(pembrin), nullptr);

    // Cameras, matrices and texts are not part of the key.
    ImageProcessingConfig b = a;
    b.imageCameras = {std::make_shared<CameraInfo>(), std::make_shared<CameraInfo>()};
    b.stabilizationTransform[2][0] = 0.25f;
    b.leftAlignmentComp[0][0] = 2.0f;
    b.deviceTexts[0] = "other";
    b.deviceFlag = 1;
    EXPECT_EQ(provider.getTextureProcessor(b), pembrin);

    // Every key field tells processors apart.
    const std::vector<std::function<void(ImageProcessingConfig&)>> changes = {
        [](auto& c) { c.inputSize.height = 33; },   [](auto& c) { c.outputSize.width = 1; },
        [](auto& c) { c.forceTrackerOption = 1; },  [](auto& c) { c.singleFrameMode = 1; },
        [](auto& c) { c.frameIndex = 1; },          [](auto& c) { c.leftLutTextureId = 3; },
        [](auto& c) { c.rightLutTextureId = 3; },   [](auto& c) { c.stereoMode = 0; },
        [](auto& c) { c.alternateDistortion = 1; }, [](auto& c) { c.specsVer = ImageProcessingConfig::CORVESSA; },
    };
    // The provider keeps each processor alive, so no address can be reused and a repeated pointer
    // means a shared processor. insert reports false in that case.
    std::set<TextureProcessor*> seen{pembrin};
    for (const auto& change : changes) {
        // Starting from a fresh copy of a makes each configuration differ from it in a single
        // field.
        ImageProcessingConfig changed = a;
        change(changed);
        EXPECT_TRUE(seen.insert(provider.getTextureProcessor(changed)).second);
    }
    // Ten changes plus the original configuration give 11 stored processors; the lookup with b
    // added none.
    EXPECT_EQ(provider.size(), changes.size() + 1);

    ImageProcessingConfig unknown = device(4, {64, 32});
    // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                provider.getTextureProcessor(unknown);
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Unhandled case");
                throw;
            }
        },
        Exception);
    // The failed request must leave no empty entry behind, or a second lookup would find a null
    // processor.
    EXPECT_EQ(provider.size(), changes.size() + 1);
}

TEST_F(TextureProcessorTest, ProcessingSizesFollowTheDevice) {
    struct Case {
        std::int32_t specsVer;
        Size<int> input;
        std::int32_t stereoMode;
        Size<int> pre, post;
    };
    // The Tarnwick rows show the effect of the stereo mode: at -1 the 1440 rows are halved to 720,
    // at 0 they are kept. Both of their sizes ignore the 640 by 360 output that device() sets,
    // whereas the other two generations take it as their postprocess size.
    const Case cases[] = {
        {ImageProcessingConfig::PEMBRIN, {1280, 720}, -1, {1690, 951}, {640, 360}},
        {ImageProcessingConfig::CORVESSA, {1280, 720}, -1, {1508, 849}, {640, 360}},
        {ImageProcessingConfig::TARNWICK, {1280, 1440}, -1, {1280, 720}, {1280, 720}},
        {ImageProcessingConfig::TARNWICK, {1280, 1440}, 0, {1280, 1440}, {1280, 1440}},
    };
    TextureProcessorProvider provider;
    for (const Case& c : cases) {
        ImageProcessingConfig config = device(c.specsVer, c.input);
        config.stereoMode = c.stereoMode;
        // The size getters belong to the distortion base class, not to the TextureProcessor
        // interface the provider returns.
        auto* processor = dynamic_cast<DistortionTextureProcessor*>(provider.getTextureProcessor(config));
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->getPreprocessSize(), c.pre) << c.specsVer;
        EXPECT_EQ(processor->getPostprocessSize(), c.post) << c.specsVer;
    }
}

TEST_F(TextureProcessorTest, UndistortionDrawsIntoOneKeptCanvas) {
    TextureProcessorProvider provider;
    for (std::int32_t generation : {ImageProcessingConfig::PEMBRIN, ImageProcessingConfig::CORVESSA}) {
        SCOPED_TRACE(generation);
        ImageProcessingConfig config = device(generation, {64, 32});
        auto* processor = dynamic_cast<DistortionTextureProcessor*>(provider.getTextureProcessor(config));
        ASSERT_NE(processor, nullptr);
        SharedTexture input = textureOf(64, 32, [](int x, int y) { return quadrant(x, y, 64, 32); });
        SharedTexture canvas = processor->preprocess(input, config);
        ASSERT_TRUE(canvas);
        const Size<int> size = processor->getPreprocessSize();
        EXPECT_EQ(canvas->getWidth(), size.width);
        EXPECT_EQ(canvas->getHeight(), size.height);
        // The frame's centre stays at the canvas centre: each quadrant lands in its own.
        const int w = size.width, h = size.height;
        // Offsets of 4 across and 3 up or down stay off the lines between quadrants, where
        // filtering can mix neighbouring colours.
        EXPECT_EQ(pixelAt(canvas->getTextureId(), w, h, w / 2 - 4, h / 2 - 3), RED);
        EXPECT_EQ(pixelAt(canvas->getTextureId(), w, h, w / 2 + 4, h / 2 - 3), GREEN);
        EXPECT_EQ(pixelAt(canvas->getTextureId(), w, h, w / 2 - 4, h / 2 + 3), BLUE);
        EXPECT_EQ(pixelAt(canvas->getTextureId(), w, h, w / 2 + 4, h / 2 + 3), WHITE);

        // A second frame of another colour must come back in the same texture with the old content
        // replaced, so a caller that keeps the canvas sees it change.
        SharedTexture again = processor->preprocess(textureOf(64, 32, [](int, int) { return GREEN; }), config);
        EXPECT_EQ(again, canvas);
        EXPECT_EQ(pixelAt(canvas->getTextureId(), w, h, w / 2, h / 2), GREEN);
        // GL holds an error until it is read, so one check at the end covers both draws of this
        // round.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(TextureProcessorTest, DistortionGivesAFrameOfTheOutputSizeAndCarriesAnUndrawnTransform) {
    TextureProcessorProvider provider;
    ImageProcessingConfig config = device(ImageProcessingConfig::PEMBRIN, {64, 32}, {48, 24});
    auto* processor = provider.getTextureProcessor(config);
    auto lensOutput = std::make_shared<TextureWithTransform>(textureOf(85, 43, [](int, int) { return BLUE; }));
    // glm takes the values column by column, so this maps u to 1 - u and leaves v alone: u = 0.25
    // becomes 0.75. The image is plain blue, so only the transform comparison below can notice the
    // mirroring.
    lensOutput->transform = glm::mat3(-1, 0, 0, 0, 1, 0, 1, 0, 1);  // mirrored

    auto first = processor->postprocess(lensOutput, config);
    auto second = processor->postprocess(lensOutput, config);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->texture, second->texture);  // a pooled texture per frame
    EXPECT_EQ(first->texture->getWidth(), 48u);
    EXPECT_EQ(first->texture->getHeight(), 24u);
    EXPECT_EQ(pixelAt(first->getTextureID(), 48, 24, 24, 12), BLUE);
    // The Pembrin distortion pass does not apply the transform: it travels on.
    EXPECT_EQ(first->transform, lensOutput->transform);

    // Wraps a null native texture, an input with no GL texture to draw from.
    auto notGL = std::make_shared<TextureWithTransform>(std::shared_ptr<Graphics::INativeTexture>(), glm::mat3(1.0f));
    // The exception ends the try block before ADD_FAILURE; reaching that line means nothing was
    // thrown.
    try {
        processor->postprocess(notGL, config);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "DistortionTextureProcessor::postprocess expects GLTexture");
    }
}

TEST_F(TextureProcessorTest, TarnwickPassesLookupTablesEyeAndStabilisation) {
    struct Case {
        std::uint32_t left, right;
        std::uint32_t expectedLeft, expectedRight;
    };
    // A missing table, id 0, is replaced by the other eye's: {0, 9} becomes 9 for both and {5, 0}
    // becomes 5 for both. With neither given both stay 0, and with two given each eye keeps its
    // own.
    const Case cases[] = {{0, 0, 0, 0}, {0, 9, 9, 9}, {5, 0, 5, 5}, {5, 9, 5, 9}};
    for (const Case& c : cases) {
        ImageProcessingConfig config = device(ImageProcessingConfig::TARNWICK, {32, 32});
        config.leftLutTextureId = c.left;
        config.rightLutTextureId = c.right;
        config.frameIndex = 1;
        TarnwickTextureProcessor processor(config.inputSize, config.frameIndex, c.left, c.right, config.stereoMode,
                                           false);
        // The shader getters report what the last frame set, so a frame has to be processed before
        // they are read.
        processor.preprocess(textureOf(32, 32, [](int, int) { return RED; }), config);
        ASSERT_NE(processor.lutShader(), nullptr);
        EXPECT_EQ(processor.lutShader()->leftLutTextureId(), c.expectedLeft);
        EXPECT_EQ(processor.lutShader()->rightLutTextureId(), c.expectedRight);
        EXPECT_EQ(processor.lutShader()->frameIndex(), 1);
    }

    ImageProcessingConfig config = device(ImageProcessingConfig::TARNWICK, {32, 32});
    TarnwickTextureProcessor processor(config.inputSize, 0, 0, 0, -1, false);
    config.frameIndex = 2;
    // Built for index 0 but handed a config with index 2, preprocess has to throw. The config
    // keeps that index for the calls below, which must succeed.
    EXPECT_THROW(processor.preprocess(textureOf(32, 32, [](int, int) { return RED; }), config), Exception);

    // The two transforms shift along different axes, 0.5 in x here and 0.25 in y for the wrapped
    // texture, so handing on the wrong one would show.
    config.stabilizationTransform[2][0] = 0.5f;
    auto wrapped = std::make_shared<TextureWithTransform>(textureOf(32, 16, [](int, int) { return GREEN; }));
    wrapped->transform[2][1] = 0.25f;
    auto out = processor.postprocess(wrapped, config);
    EXPECT_EQ(processor.distortionShader()->stabilizationTransform(), config.stabilizationTransform);
    EXPECT_TRUE(TextureWithTransform::isIdentity(out->transform));  // applied by the draw

    // The alternate variant has no undistortion: the input comes back.
    TarnwickTextureProcessor alternate(config.inputSize, 0, 0, 0, -1, true);
    // The config still holds the index that made the other processor throw; this variant must
    // return the same pointer regardless.
    SharedTexture input = textureOf(32, 32, [](int, int) { return RED; });
    EXPECT_EQ(alternate.preprocess(input, config), input);
    EXPECT_EQ(alternate.lutShader(), nullptr);
}

TEST_F(TextureProcessorTest, TarnwickUndistortsTheEyesHalfThroughItsLookupTable) {
    // Every table texel points at the middle of the eye's frame; the mono frame
    // holds both eyes stacked, eye 0 below (red), eye 1 above (blue).
    SharedTexture lut = textureOf(8, 8, [](int, int) { return Rgba{128, 128, 0, 255}; });
    // A table value of 128 is 128 / 255, about 0.502. Within the lower half that is v = 0.251,
    // near row 16 of 64 and red; within the upper half it is v = 0.751, near row 48 and blue. Both
    // are far from the border at row 32.
    SharedTexture stacked = textureOf(32, 64, [](int, int y) { return y < 32 ? RED : BLUE; });
    for (std::uint64_t eye : {0u, 1u}) {
        ImageProcessingConfig config = device(ImageProcessingConfig::TARNWICK, {32, 64});
        config.frameIndex = eye;
        // Only the left table is given, so eye 1 relies on the fallback to the other eye's table.
        config.leftLutTextureId = lut->getTextureId();
        TarnwickTextureProcessor processor(config.inputSize, eye, config.leftLutTextureId, 0, -1, false);
        SharedTexture canvas = processor.preprocess(stacked, config);
        ASSERT_EQ(canvas->getHeight(), 32);
        EXPECT_EQ(pixelAt(canvas->getTextureId(), 32, 32, 16, 16), eye == 0 ? RED : BLUE) << eye;
    }
}

TEST_F(TextureProcessorTest, SolvaneSetsStackedViewsSideBySideInModeOneOnly) {
    ImageProcessingConfig config = device(ImageProcessingConfig::SOLVANE, {32, 32}, {64, 16});
    SharedTexture input = textureOf(32, 32, [](int, int y) { return y < 16 ? BLUE : RED; });  // lower half blue
    auto wrapped = std::make_shared<TextureWithTransform>(input);

    // In mode 0 both steps must return the very pointer they were given.
    SolvaneTextureProcessor mono(config.outputSize, 0);
    EXPECT_EQ(mono.preprocess(input, config), input);
    EXPECT_EQ(mono.postprocess(wrapped, config), wrapped);

    SolvaneTextureProcessor stereo(config.outputSize, 1);
    auto out = stereo.postprocess(wrapped, config);
    ASSERT_NE(out, wrapped);
    EXPECT_EQ(out->texture->getWidth(), 64u);
    // Pixel (8, 8) has its centre at (8.5, 8.5), which samples u = 8.5 / 32 = 0.266 and v = 0.5 *
    // 8.5 / 16 = 0.266, in the blue lower half. Pixel (56, 8) is 24.5 pixels into the right
    // rectangle and samples u = 0.766 and v = 0.766, in the red upper half.
    EXPECT_EQ(pixelAt(out->getTextureID(), 64, 16, 8, 8), BLUE);
    EXPECT_EQ(pixelAt(out->getTextureID(), 64, 16, 56, 8), RED);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace BV
