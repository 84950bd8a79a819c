#include <gtest/gtest.h>

#include "Src/Effects/MultiEffectRenderStrategy.h"

namespace BV {
namespace {

TextureWithTransformPtr picture() { return std::make_shared<TextureWithTransform>(nullptr, glm::mat3(1.0f)); }

TEST(MultiEffectRenderStrategy, ALensOutputGoesOnWithoutItsSecondTexture) {
    const TextureWithTransformPtr given = picture();
    auto config = std::make_shared<ImageProcessingConfig>();
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    config->outputSize = {4, 4};
    EffectInput input(given, config);
    input.firstRenderTarget = Graphics::RenderTarget{};
    MultiEffectRenderStrategy strategy{input, input, nullptr};

    MultipleTextureOutput output{picture(), picture(), picture(), false};
    strategy.takeOutput(output);
    EXPECT_EQ(strategy.currentInput.backgroundTexture, output.firstTexture);
    EXPECT_EQ(strategy.currentInput.cameraTexture, output.firstTexture);
    EXPECT_EQ(strategy.currentInput.extraTexture, output.extraTexture);
    EXPECT_FALSE(strategy.currentInput.isDirty);
    EXPECT_TRUE(strategy.currentInput.firstRenderTarget.has_value());

    // Dirty once, dirty for the rest of the frame; the given input stays as it was.
    output.isDirty = true;
    strategy.takeOutput(output);
    output = {picture(), nullptr, nullptr, false};
    strategy.takeOutput(output);
    EXPECT_TRUE(strategy.currentInput.isDirty);
    EXPECT_EQ(strategy.currentInput.extraTexture, nullptr);
    EXPECT_EQ(strategy.givenInput.backgroundTexture, given);
    EXPECT_FALSE(strategy.givenInput.isDirty);
}

}  // namespace
}  // namespace BV
