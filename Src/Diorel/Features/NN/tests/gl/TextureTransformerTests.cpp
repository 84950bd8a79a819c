// Model inputs drawn from textures on the GL back end (headless llvmpipe).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Graphics/IReadableTexture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Features::NN::Primitives;
using BV::Testing::Pixel;
using Features::NN::Providers::CropTextureProvider;

const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255};

class TextureTransformerTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        transformer = std::make_unique<TextureTransformer>();
        // Seen upright: red top left, green top right, blue bottom left, white bottom right
        // (texture rows go up from the first).
        std::vector<Pixel> pixels;
        for (int row = 0; row < 64; ++row)
            for (int column = 0; column < 64; ++column)
                pixels.push_back(row < 32 ? (column < 32 ? BLUE : WHITE) : (column < 32 ? RED : GREEN));
        auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
        proxy->update(texture(64, 64, pixels));
        quadrants = std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), proxy);
    }
    void TearDown() override {
        transformer.reset();
        quadrants.reset();
        scene.reset();
        EffectsTest::TearDown();
    }

    std::shared_ptr<InputPlaceholder> input(glm::vec3 shape, std::shared_ptr<BV::Diorel::Primitives::Texture> source) {
        auto placeholder = std::make_shared<InputPlaceholder>();
        placeholder->setShape(shape);
        placeholder->init(scene.get());
        placeholder->setTexture(std::move(source));
        return placeholder;
    }
    // Channel values of the tensor at a row (top first) and column.
    static std::vector<float> at(const InputPlaceholder& placeholder, int row, int column) {
        const cv::Mat& mat = placeholder.getMat();
        const float* p = mat.ptr<float>(row) + column * mat.channels();
        return std::vector<float>(p, p + mat.channels());
    }
    static std::vector<float> rgb(const Pixel& p) {
        return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<BV::Diorel::Primitives::Texture> quadrants;
    // Made once the GL back end is up: its pass loads its shader then.
    std::unique_ptr<TextureTransformer> transformer;
};

TEST_F(TextureTransformerTest, DrawsTheTextureUprightIntoTheTensor) {
    auto placeholder = input({32, 32, 3}, quadrants);
    const float* memory = placeholder->getSharedBuffer()->data();
    ASSERT_TRUE(transformer->transformTexture(placeholder, renderer, &placeholder->getMat()));
    EXPECT_EQ(reinterpret_cast<float*>(placeholder->getMat().data), memory) << "written in place";
    EXPECT_EQ(at(*placeholder, 4, 4), rgb(RED));
    EXPECT_EQ(at(*placeholder, 4, 27), rgb(GREEN));
    EXPECT_EQ(at(*placeholder, 27, 4), rgb(BLUE));
    EXPECT_EQ(at(*placeholder, 27, 27), rgb(WHITE));

    // Mirrored in x and stretched over a wide input.
    auto wide = input({64, 32, 4}, quadrants);
    wide->setTransformer(std::make_shared<Transformer>(BV::uid()));
    wide->getTransformer()->setFlipX(true);
    wide->getTransformer()->setUseStretch(true);
    ASSERT_TRUE(transformer->transformTexture(wide, renderer, &wide->getMat()));
    EXPECT_EQ(at(*wide, 4, 4), (std::vector<float>{0, 255, 0, 255}));
    EXPECT_EQ(at(*wide, 4, 60), (std::vector<float>{255, 0, 0, 255}));

    // Fitted: the square picture covers the middle half of the wide input, the fill colour the rest.
    wide->getTransformer()->setFlipX(false);
    wide->getTransformer()->setUseStretch(false);
    wide->getTransformer()->setFillColor({1, 0, 1, 1});
    ASSERT_TRUE(transformer->transformTexture(wide, renderer, &wide->getMat()));
    EXPECT_EQ(at(*wide, 4, 2), (std::vector<float>{255, 0, 255, 255}));
    EXPECT_EQ(at(*wide, 4, 20), (std::vector<float>{255, 0, 0, 255}));
    EXPECT_EQ(at(*wide, 4, 61), (std::vector<float>{255, 0, 255, 255}));

    // One channel receives the grey of each colour.
    auto grey = input({16, 16, 1}, quadrants);
    ASSERT_TRUE(transformer->transformTexture(grey, renderer, &grey->getMat()));
    EXPECT_NEAR(at(*grey, 2, 2)[0], 76.0f, 1.0f);
    EXPECT_NEAR(at(*grey, 13, 13)[0], 255.0f, 1.0f);
}

// The GPU placement of a picture agrees with a CPU warp of the same picture through the
// transformer's matrix, within one code, and the fill colour covers what the picture leaves.
TEST_F(TextureTransformerTest, PlacementMatchesACpuWarpOfThePicture) {
    // A picture whose three channels are different planes, so any misplacement shows.
    constexpr int SOURCE_WIDTH = 40, SOURCE_HEIGHT = 24;
    cv::Mat picture(SOURCE_HEIGHT, SOURCE_WIDTH, CV_8UC4);  // rows in texture order
    std::vector<Pixel> pixels;
    for (int y = 0; y < SOURCE_HEIGHT; ++y)
        for (int x = 0; x < SOURCE_WIDTH; ++x) {
            const Pixel p{3 * x + 20, 4 * y + 10, 230 - 2 * x - 3 * y, 255};
            pixels.push_back(p);
            picture.at<cv::Vec4b>(y, x) =
                cv::Vec4b(static_cast<uchar>(p[0]), static_cast<uchar>(p[1]), static_cast<uchar>(p[2]), 255);
        }
    auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
    proxy->update(texture(SOURCE_WIDTH, SOURCE_HEIGHT, pixels));
    auto source = std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), proxy);

    struct Case {
        const char* name;
        glm::vec3 shape;
        bool placed;  // with a transformer
        TransformerRotation rotation;
        bool flipX, flipY, stretch;
    };
    const Case cases[] = {
        {"plain, half size", {20, 12, 3}, false, TransformerRotation::None, false, false, false},
        {"quarter turn, mirrored", {12, 20, 3}, true, TransformerRotation::Rotate90, true, false, false},
        {"fitted into a wider input", {32, 12, 3}, true, TransformerRotation::None, false, false, false},
        {"fitted into a taller input", {16, 20, 3}, true, TransformerRotation::Rotate270, false, true, false},
        {"half turn, stretched", {16, 16, 3}, true, TransformerRotation::Rotate180, false, true, true},
    };
    const glm::vec4 fill{0.25f, 0.5f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto placeholder = input(c.shape, source);
        glm::mat3 placement(1.0f);
        if (c.placed) {
            auto t = std::make_shared<Transformer>(BV::uid());
            t->setRotation(c.rotation);
            t->setFlipX(c.flipX);
            t->setFlipY(c.flipY);
            t->setUseStretch(c.stretch);
            t->setFillColor(fill);
            placeholder->setTransformer(t);
        }
        ASSERT_TRUE(transformer->transformTexture(placeholder, renderer, &placeholder->getMat()));
        if (c.placed)
            placement = placeholder->getTransformer()->getTransform();

        // Tensor pixel -> the target's clip space (row 0 at the bottom of the drawn target)
        // -> the picture's clip space (through the placement and the pass's vertical flip)
        // -> picture pixels: one affine map, as the CPU warp takes it.
        const int width = static_cast<int>(c.shape.x), height = static_cast<int>(c.shape.y);
        glm::mat3 toClip(1.0f);
        toClip[0][0] = 2.0f / static_cast<float>(width);
        toClip[1][1] = 2.0f / static_cast<float>(height);
        toClip[2] = glm::vec3(1.0f / static_cast<float>(width) - 1.0f, 1.0f / static_cast<float>(height) - 1.0f, 1.0f);
        glm::mat3 flip(1.0f);
        flip[1][1] = -1.0f;
        const glm::mat3 toSource = glm::inverse(placement * flip);
        glm::mat3 toPixels(1.0f);
        toPixels[0][0] = SOURCE_WIDTH / 2.0f;
        toPixels[1][1] = SOURCE_HEIGHT / 2.0f;
        toPixels[2] = glm::vec3(SOURCE_WIDTH / 2.0f - 0.5f, SOURCE_HEIGHT / 2.0f - 0.5f, 1.0f);
        const glm::mat3 sourceClip = toSource * toClip;
        const glm::mat3 map = toPixels * sourceClip;
        const cv::Mat affine =
            (cv::Mat_<double>(2, 3) << map[0][0], map[1][0], map[2][0], map[0][1], map[1][1], map[2][1]);
        cv::Mat reference;
        cv::warpAffine(picture, reference, affine, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);

        const auto inside = [&](int column, int row) {
            const glm::vec3 p = sourceClip * glm::vec3(static_cast<float>(column), static_cast<float>(row), 1.0f);
            return std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 1.0f;
        };
        int compared = 0, filled = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const bool in = inside(column, row);
                // Pixels the picture's edge crosses are partly covered: left out.
                if (in != inside(column - 1, row) || in != inside(column + 1, row) || in != inside(column, row - 1) ||
                    in != inside(column, row + 1))
                    continue;
                const std::vector<float> got = at(*placeholder, row, column);
                for (int k = 0; k < 3; ++k) {
                    const float expected =
                        in ? static_cast<float>(reference.at<cv::Vec4b>(row, column)[k]) : fill[k] * 255.0f;
                    ASSERT_NEAR(got[k], expected, 1.0f) << "row " << row << " column " << column << " channel " << k;
                }
                ++(in ? compared : filled);
            }
        EXPECT_GT(compared, width * height / 3);
        if (std::string(c.name).find("fitted") != std::string::npos) {
            EXPECT_GT(filled, 0) << "the fit leaves room for the fill colour";
        }
    }
}

// Targets are pooled single-level RGBA pixel buffers: read back synchronously, blue first,
// and handed out again for the next input of the same size.
TEST_F(TextureTransformerTest, TargetsAreReusedReadablePixelBuffers) {
    using BV::Graphics::INativeTexture;
    INativeTexture* first = nullptr;
    {
        const auto target = transformer->getTmpTexture(8, 4);
        ASSERT_TRUE(target);
        first = target.get();
        EXPECT_EQ(target->getWidth(), 8u);
        EXPECT_EQ(target->getHeight(), 4u);
        EXPECT_EQ(target->getFormat(), INativeTexture::Format::RGBA8);
        EXPECT_EQ(target->getMipmapMode(), INativeTexture::MipmapMode::Single);
        auto* readable = dynamic_cast<BV::Graphics::IReadableTexture*>(target.get());
        ASSERT_NE(readable, nullptr);
        std::shared_ptr<BV::ImageObjC> image;
        readable->readToImageSync(image);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->colorSpace, BV::ColorSpace::BGRA);
        EXPECT_EQ(image->width, 8);
    }
    EXPECT_EQ(transformer->getTmpTexture(8, 4).get(), first);

    // The BGRA read-back reaches the tensor in RGBA order.
    auto placeholder = input({8, 4, 4}, quadrants);
    ASSERT_TRUE(transformer->transformTexture(placeholder, renderer, &placeholder->getMat()));
    EXPECT_EQ(at(*placeholder, 0, 0), (std::vector<float>{255, 0, 0, 255})) << "red stays first";
}

TEST_F(TextureTransformerTest, ACropDrawsItsWindow) {
    auto crop = std::make_shared<CropTextureProvider>(scene.get());
    auto cropped = std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), crop);
    auto placeholder = input({16, 16, 3}, cropped);
    EXPECT_EQ(placeholder->getProvider(), crop);
    EXPECT_EQ(BV_THROWN_MESSAGE(transformer->transformTexture(placeholder, renderer, &placeholder->getMat())),
              "TextureTransformer provider is empty or provider's input texture is empty\n");

    crop->setInputTexture(quadrants);
    *crop->getCropInfo().cropRect = Rect(0, 0, 1, 1);  // the upper right quarter
    ASSERT_TRUE(transformer->transformTexture(placeholder, renderer, &placeholder->getMat()));
    for (const auto& [row, column] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{8, 3}})
        EXPECT_EQ(at(*placeholder, row, column), rgb(GREEN)) << row << "," << column;

    // Inputs of two channels are refused before anything is drawn.
    auto two = input({8, 8, 2}, quadrants);
    EXPECT_EQ(BV_THROWN_MESSAGE(transformer->transformTexture(two, renderer, &two->getMat())),
              "MLComponent texture input must have 1, 3 or 4 channels");
}

// Texture-mode outputs publish their values as saturated 8-bit pixels; one channel is
// shown grey where the context keeps no one- or two-channel textures.
TEST_F(TextureTransformerTest, OutputsPublishTheirValuesAsPixels) {
    auto output = std::make_shared<OutputPlaceholder>();
    output->setName("mask");
    output->setShape(glm::vec3(2, 1, 4));
    output->setOutputMode(OutputMode::Texture);
    output->init(scene.get());
    ASSERT_TRUE(output->getTexture());
    const std::vector<float> values{300, -5, 127.6f, 255, 0, 64, 128, 255};
    output->updateMat(values.data());
    output->updateTexture();
    auto* proxy = dynamic_cast<Resources::ProxyTextureProvider*>(output->getTexture()->getProvider().get());
    ASSERT_NE(proxy, nullptr);
    const auto pixels = read(proxy->getTexture());
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0], (Pixel{255, 0, 128, 255}));
    EXPECT_EQ(pixels[1], (Pixel{0, 64, 128, 255}));

    // One channel: grey pixels where the context keeps no one- or two-channel textures.
    auto mask = std::make_shared<OutputPlaceholder>();
    mask->setShape(glm::vec3(3, 1, 1));
    mask->setOutputMode(OutputMode::Texture);
    mask->init(scene.get());
    const std::vector<float> grey{10, 300, 99.6f};
    mask->updateMat(grey.data());
    mask->updateTexture();
    auto* maskProxy = dynamic_cast<Resources::ProxyTextureProvider*>(mask->getTexture()->getProvider().get());
    ASSERT_NE(maskProxy, nullptr);
    const bool rgTextures = BV::OpenGL::checkGlExtension("GL_EXT_texture_rg") || BV::OpenGL::getGLESVersion() >= 3000;
    EXPECT_EQ(mask->getTextureChannels(), rgTextures ? 1 : 4);
    if (!rgTextures) {
        EXPECT_EQ(read(maskProxy->getTexture()),
                  (std::vector<Pixel>{{10, 10, 10, 255}, {255, 255, 255, 255}, {100, 100, 100, 255}}));
    }

    // A fitted input's placement is undone: the output reports the picture's share of it.
    auto source = input({16, 16, 3}, quadrants);
    source->setTransformer(std::make_shared<Transformer>(BV::uid()));
    auto shaped = std::make_shared<OutputPlaceholder>();
    shaped->setShape(glm::vec3(16, 16, 4));
    shaped->setOutputMode(OutputMode::Texture);
    shaped->setTransformer(source->getTransformer());
    ASSERT_TRUE(source->getTransformer()->buildTransformMatrix(2.0f, 1.0f));
    shaped->init(scene.get());
    EXPECT_EQ(shaped->getTexture()->getWidth(), 16u);
    EXPECT_EQ(shaped->getTexture()->getHeight(), 8u);
}

}  // namespace
