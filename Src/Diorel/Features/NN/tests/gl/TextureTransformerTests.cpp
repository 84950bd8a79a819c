// Model inputs drawn from textures on the GL back end (headless llvmpipe).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rect.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/ProxyTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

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
