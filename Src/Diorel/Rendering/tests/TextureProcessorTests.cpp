// The GPU texture processors through the OpenGL renderer: the screen-texture
// processor, the gray and depth guided filters and the grayscale converter.

#include "Src/Common/DeviceProperties.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/DepthGuidedFilterGPU.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/Effects/GrayscaleConverter.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using BV::Testing::Pixel;
using Format = BV::Graphics::INativeTexture::Format;

// Channels are red, green, blue, alpha from 0 to 255. BLACK is opaque, so a check on alpha can
// tell it from a cleared or transparent texel.
const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255},
    BLACK{0, 0, 0, 255};

class TextureProcessorTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        // A skip in the base only returns from the base's own SetUp, so it has to be asked for
        // here before a scene is made.
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the scene goes while the base fixture's
        // renderer is still there.
        scene.reset();
        EffectsTest::TearDown();
    }
    // A script texture of the scene over a native texture.
    std::shared_ptr<Primitives::Texture> scriptTexture(const std::shared_ptr<BV::Graphics::INativeTexture>& native) {
        // The proxy wraps an existing native texture, so a test can keep the native one for
        // reading back and pass the script texture to the processors.
        auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
        proxy->update(native);
        return std::make_shared<Primitives::Texture>(scene.get(), proxy);
    }
    std::unique_ptr<Scene> scene;
};

// --- screen-texture processor ----------------------------------------------------------------------------------------

TEST(ScreenTextureProcess, TheWarpTransformMapsClipMovesIntoTextureCoordinates) {
    EXPECT_EQ(ScreenTextureProcessGPU::warpScreenTransform(glm::mat3(1.0f), glm::mat3(1.0f)), glm::mat3(1.0f));
    glm::mat3 moveRight(1.0f);
    moveRight[2] = glm::vec3(1.0f, 0.0f, 1.0f);  // by (1, 0) in clip space
    // Clip space is 2 wide and texture space 1, so a move of 1 becomes 1 / 2 = 0.5. The scale part
    // stays 1. Matrices are indexed by column first, so r[2] holds the translation.
    const glm::mat3 r = ScreenTextureProcessGPU::warpScreenTransform(glm::mat3(1.0f), moveRight);
    EXPECT_NEAR(r[2][0], 0.5f, 1e-6f);
    EXPECT_NEAR(r[2][1], 0.0f, 1e-6f);
    EXPECT_NEAR(r[0][0], 1.0f, 1e-6f);
}

TEST(TextureFormats, ConversionsFollowTheirTables) {
    EXPECT_EQ(toBVColorspace(Format::R8), BV::ColorSpace::Red);
    EXPECT_EQ(toBVColorspace(Format::Depth24Stencil8), BV::ColorSpace::DepthStencil);
    EXPECT_EQ(toBVColorspace(Format::RGB10A2), BV::ColorSpace::RGBA);
    // Formats without an uncompressed colour space throw, while the other direction falls back:
    // YCbCr and the number 7 cast to a compressed format both give RGBA8 instead of an exception.
    EXPECT_EQ(BV_THROWN_MESSAGE(toBVColorspace(Format::ETC1_RGB8)), "unknown format");
    EXPECT_EQ(BV_THROWN_MESSAGE(toBVColorspace(Format::Unknown)), "unknown format");
    EXPECT_EQ(toRenderingFormat(BV::ColorSpace::Grayscale), Format::Luminance8);
    EXPECT_EQ(toRenderingFormat(BV::ColorSpace::YCbCr), Format::RGBA8);
    EXPECT_EQ(toRenderingFormat(BV::ImageCompressedFormat::ETC2_SRGB8_ALPHA8_EAC), Format::ETC2_SRGB8_ALPHA8_EAC);
    EXPECT_EQ(toRenderingFormat(static_cast<BV::ImageCompressedFormat>(7)), Format::RGBA8);
}

// The quad's corners are in clip space and its texture coordinates follow them:
// a quad over the left half draws the left half of the source there.
TEST_F(TextureProcessorTest, AQuadOfChosenCornersDrawsTheSourceWhereItCovers) {
    // Texels are listed row by row: the top row is red, green, white, white and the second starts
    // with blue. Index 4 is therefore the first texel of the second row, and the three colours on
    // the left show a flip in either direction.
    auto source = scriptTexture(texture(4, 2, {RED, GREEN, WHITE, WHITE, BLUE, WHITE, WHITE, WHITE}));
    auto target = texture(4, 2, std::vector<Pixel>(8, BLACK));
    ScreenTextureProcessGPU processor;
    // The left half of the target, the rest kept.
    const QuadCorners left = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(0, 1), glm::vec2(0, -1)};
    processor.process(renderer, source, target, left, glm::mat3(1.0f), Primitives::BlendMode::Disabled, false);
    const auto out = read(target);
    EXPECT_EQ(out[0], RED);
    EXPECT_EQ(out[1], GREEN);
    EXPECT_EQ(out[4], BLUE);
    EXPECT_EQ(out[5], WHITE);
    EXPECT_EQ(out[3], BLACK) << "loaded, not discarded";
    EXPECT_EQ(out[6], BLACK);

    // A clear colour clears the rest.
    processor.processNoEndRenderTarget(renderer, source, target, left, glm::mat3(1.0f), Primitives::BlendMode::Disabled,
                                       glm::vec4(0, 0, 1, 1), false);
    // The call before leaves its render target open, so it must be ended here before the target is
    // read. Texel 3 lies outside the quad and shows the clear colour, where the first draw had
    // kept it black.
    InputTextureProcessGPU::endRenderTarget(renderer);
    EXPECT_EQ(read(target)[3], BLUE);
}

TEST_F(TextureProcessorTest, EachWarpSettingKeepsItsOwnDefines) {
    // Alpha is 0, so the screen texture has to show through. Each texture is of one colour, which
    // makes the result independent of where the warp moves the lookup.
    auto input = scriptTexture(texture(2, 2, std::vector<Pixel>(4, {255, 0, 0, 0})));
    auto screen = scriptTexture(texture(2, 2, std::vector<Pixel>(4, GREEN)));
    auto warp = scriptTexture(texture(2, 2, std::vector<Pixel>(4, {128, 128, 0, 255})));
    auto target = texture(2, 2);
    ScreenTextureProcessGPU processor;
    const QuadCorners full = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, 1), glm::vec2(1, -1)};
    processor.processWarp(renderer, input, glm::vec2(0.0f), warp, false, screen, target, full, glm::mat3(1.0f),
                          Primitives::BlendMode::Disabled, true);
    EXPECT_EQ(read(target)[0], GREEN) << "a transparent input shows the screen";
    processor.processWarp(renderer, input, glm::vec2(0.0f), nullptr, false, screen, target, full, glm::mat3(1.0f),
                          Primitives::BlendMode::Disabled, true);
    // Both materials are fetched after both draws. If the two settings shared one material, the
    // draw without a warp would have changed the defines of the first, and one of the two checks
    // below would fail.
    const auto& withWarp = processor.getWarpMaterial(true, false);
    const auto& without = processor.getWarpMaterial(false, false);
    ASSERT_TRUE(withWarp);
    ASSERT_TRUE(without);
    EXPECT_EQ(withWarp->getPasses()[0]->getDefines().count(BV::PooledString("ENABLE_WARP")), 1u);
    EXPECT_TRUE(without->getPasses()[0]->getDefines().empty());
    EXPECT_EQ(read(target)[0], GREEN);
}

// --- gray guided filter ----------------------------------------------------------------------------------------------

TEST(GuidedFilterSettings, EpsilonDefinesAndTheDeviceClassGate) {
    GuidedFilterParams params;
    params.enabled = false;
    EXPECT_FALSE(params.isEnabled());
    params.enabled = true;
    // The gate is a minimum: a device of exactly this class passes, and raising the minimum by one
    // shuts the same device out although `enabled` is still true.
    params.minOtherDeviceClass = BV::DeviceProperties::getTargetDeviceClass();
    EXPECT_TRUE(params.isEnabled());
    params.minOtherDeviceClass += 1;
    EXPECT_FALSE(params.isEnabled());

    Primitives::Pass::DefineSet defines{BV::PooledString("OTHER")};
    FlatPass pass;
    // The pass only points at the set, so both calls edit `defines` in place. The comparison is of
    // the whole set: OTHER survives, the smooth step is added and the scale call leaves no define
    // of its own.
    pass.defines = &defines;
    GuidedFilterGrayGPU::setScaleDefine(pass);
    GuidedFilterGrayGPU::setSmoothStepDefine(pass);
    EXPECT_EQ(defines, (Primitives::Pass::DefineSet{BV::PooledString("OTHER"),
                                                    BV::PooledString("MASK_PROCESSING_SMOOTH_STEP")}));
}

// Guide: black left of column 32, white from it. Mask: an 8 x 8 step at the same
// place, which the statistics sample bilinearly into a ramp eight columns wide.
// The refined mask steps where the guide does.
TEST_F(TextureProcessorTest, TheGrayFilterSharpensACoarseMaskAlongTheGuidesEdge) {
    // One mask texel covers 64 / 8 = 8 columns. The texels on either side of the step have their
    // centres at columns 28 and 36, so the bilinear ramp runs between them, around the guide's
    // edge at 32.
    constexpr std::uint32_t SIZE = 64, COARSE = 8;
    std::vector<Pixel> guidePixels, maskPixels;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x)
            guidePixels.push_back(x < SIZE / 2 ? BLACK : WHITE);
    for (std::uint32_t y = 0; y < COARSE; ++y)
        for (std::uint32_t x = 0; x < COARSE; ++x)
            maskPixels.push_back(x < COARSE / 2 ? BLACK : WHITE);
    auto guide = scriptTexture(texture(SIZE, SIZE, guidePixels));
    auto mask = scriptTexture(texture(COARSE, COARSE, maskPixels));
    auto target = texture(SIZE, SIZE);
    GuidedFilterGrayGPU filter(false);
    // The filter keeps the square of epsilon. Its starting value 0.01 matches an epsilon of 0.1,
    // which is what the setter is given next, so the run below uses the same strength as the
    // default.
    EXPECT_FLOAT_EQ(filter.getEpsilonSq(), 0.01f);
    filter.setEpsilon(0.1f);
    EXPECT_FLOAT_EQ(filter.getEpsilonSq(), 0.1f * 0.1f);
    filter.process(scene.get(), renderer, guide, mask, target, glm::mat3(1.0f), true, SIZE, SIZE, 1.0f);
    const auto out = read(target);
    std::string row;
    int soft = 0;
    for (std::uint32_t x = 0; x < SIZE; ++x) {
        const int v = out[(SIZE / 2) * SIZE + x][0];
        row += std::to_string(v) + " ";
        // Counts columns that are neither dark nor bright. The bare ramp at column x is about 255
        // * (x + 0.5 - 28) / 8, which gives 80, 112, 143 and 175 for columns 30 to 33: four soft
        // columns. A limit of two therefore fails for a mask that was merely enlarged.
        soft += v > 64 && v < 191;
    }
    SCOPED_TRACE(row);
    EXPECT_LE(soft, 2) << "the ramp of the sampled mask collapses onto the guide's edge";
    EXPECT_LT(out[(SIZE / 2) * SIZE + 29][0], 64);
    EXPECT_GT(out[(SIZE / 2) * SIZE + 34][0], 191);
    // Well away from the edge the filter must not lift black or dim white at all, so these two are
    // exact.
    EXPECT_EQ(out[(SIZE / 2) * SIZE + 2][0], 0);
    EXPECT_EQ(out[(SIZE / 2) * SIZE + SIZE - 3][0], 255);
    // The statistics are at least the minimum size and kept for later calls.
    auto* stats = filter.getStatisticsTexture().get();
    // This call asks for at least 128 x 128, yet the same texture object is found afterwards with
    // its width still 64: the first call settled the size.
    filter.process(scene.get(), renderer, guide, mask, target, glm::mat3(1.0f), true, 128, 128, 1.0f);
    EXPECT_EQ(filter.getStatisticsTexture().get(), stats);
    EXPECT_EQ(dynamic_cast<Resources::TextureProvider*>(stats->getProvider().get())->getWidth(), SIZE);
}

TEST_F(TextureProcessorTest, TheStatisticsTakeTheMinimumSizeForASmallMask) {
    auto guide = scriptTexture(texture(4, 4, std::vector<Pixel>(16, WHITE)));
    auto mask = scriptTexture(texture(64, 64, std::vector<Pixel>(64 * 64, WHITE)));
    auto target = texture(4, 4);
    GuidedFilterGrayGPU filter(true);
    // The mask is 64 x 64 and the minimum 96 x 168, so both dimensions are raised. Unequal
    // minimums show that width and height are each taken from their own argument.
    filter.process(scene.get(), renderer, guide, mask, target, glm::mat3(1.0f), true, 96, 168, 1.0f);
    auto* provider = dynamic_cast<Resources::TextureProvider*>(filter.getStatisticsTexture()->getProvider().get());
    EXPECT_EQ(provider->getWidth(), 96u);
    EXPECT_EQ(provider->getHeight(), 168u);
}

// --- depth guided filter ---------------------------------------------------------------------------------------------

// Colour: red left of column 16, blue from it. Depth: a ramp. The filtered depth
// steps where the colour does; eleven passes per call.
TEST_F(TextureProcessorTest, TheDepthFilterFollowsTheColourEdgesAtTheColourSize) {
    constexpr std::uint32_t COLOR = 32, DEPTH = 16;
    std::vector<Pixel> colorPixels, depthPixels;
    for (std::uint32_t y = 0; y < COLOR; ++y)
        for (std::uint32_t x = 0; x < COLOR; ++x)
            colorPixels.push_back(x < COLOR / 2 ? RED : BLUE);
    for (std::uint32_t y = 0; y < DEPTH; ++y)
        for (std::uint32_t x = 0; x < DEPTH; ++x) {
            // Each depth texel climbs 255 / 15 = 17 levels. The colour image is twice as wide, so
            // a plain enlargement climbs about 8.5 per colour column. The floating-point 255.0
            // keeps the division from being done in integers.
            const int ramp = static_cast<int>(std::lround(255.0 * x / (DEPTH - 1)));
            depthPixels.push_back({ramp, 0, 0, 255});
        }
    auto color = scriptTexture(texture(COLOR, COLOR, colorPixels));
    auto depth = scriptTexture(texture(DEPTH, DEPTH, depthPixels));
    DepthGuidedFilterGPU filter(scene.get(), true);
    // The counter is static and shared by all filters, so only its difference across the call
    // means anything.
    const std::uint32_t before = DepthGuidedFilterGPU::passCount();
    auto result = filter.render(renderer, color, depth, 1.0f);
    EXPECT_EQ(DepthGuidedFilterGPU::passCount() - before, 11u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getWidth(), COLOR);
    const auto out = read(result);
    const auto at = [&](std::uint32_t x) { return out[(COLOR / 2) * COLOR + x][0]; };
    std::string row;
    for (std::uint32_t x = 0; x < COLOR; ++x)
        row += std::to_string(at(x)) + " ";
    SCOPED_TRACE(row);
    // The depth ramp climbs a few levels per colour column; at the colour's edge it jumps.
    EXPECT_GT(at(16) - at(15), 20);
    // Columns away from both the colour edge and the borders, where the climb must stay near 8.5;
    // 12 leaves room for rounding and smoothing.
    for (std::uint32_t x : {4u, 8u, 12u, 20u, 24u})
        EXPECT_LT(std::abs(at(x + 1) - at(x)), 12) << x;
    // The filter was constructed with `true`, and this define on the resampling material is the
    // trace that choice leaves.
    EXPECT_EQ(
        filter.getRyGy().getResampleMaterial()->getPasses()[0]->getDefines().count(BV::PooledString("OMBRELS_MATTING")),
        1u);
}

// The depth filter's two blurs spread a one-texel impulse by binomial weights in
// both directions: 1 4 6 4 1 (over 16) and 1 6 15 20 15 6 1 (over 64).
TEST_F(TextureProcessorTest, TheDepthFilterBlursSpreadAnImpulseByBinomialWeights) {
    struct Case {
        const char* shader;
        std::vector<double> weights;
    };
    const Case cases[] = {{"depth/gaussian_blur_2d.glsl", {1, 4, 6, 4, 1}},
                          {"depth/ombrels_blur_2d.glsl", {1, 6, 15, 20, 15, 6, 1}}};
    // The wider blur reaches 3 texels from the centre, columns 1 to 7 of 0 to 8, so clamping at
    // the border plays no part in the result.
    constexpr int SIDE = 9, CENTRE = 4;
    std::vector<Pixel> pixels(SIDE * SIDE, BLACK);
    pixels[CENTRE * SIDE + CENTRE] = WHITE;
    auto impulse = scriptTexture(texture(SIDE, SIDE, pixels));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        double total = 0;
        for (double w : c.weights)
            total += w;
        const int radius = static_cast<int>(c.weights.size() / 2);
        // Offsets run from -radius to radius and are shifted to index from 0; beyond the radius
        // the weight is 0, so texels the blur must not touch are checked too. For five weights,
        // offset -2 reads entry 0 and gives 1 / 16.
        const auto weight = [&](int offset) {
            return std::abs(offset) > radius ? 0.0 : c.weights[static_cast<std::size_t>(offset + radius)] / total;
        };
        auto material = DepthGuidedFilterGPU::createDepthGuidedFilterMaterial(scene.get(), c.shader, nullptr);
        FlatContent& content = renderer->getFlatContent();
        const FlatPassId pass = content.findOrAddMaterialPasses(*material);
        // The texture is set on the frame's copy of the pass, which exists only after
        // `findOrAddMaterialPasses` has returned its id; the draw below names that same id.
        content.getWritablePass(pass).setTexture(
            BV::PooledString("mainTexture"), dynamic_cast<Resources::TextureProvider*>(impulse->getProvider().get()),
            Primitives::Sampler::BilinearClamp());
        auto native = texture(SIDE, SIDE);
        DepthGuidedFilterGPU::renderPassToTexture(renderer, pass, getScreenRectangle(), scriptTexture(native));
        const auto out = read(native);
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                const Pixel& p = out[static_cast<std::size_t>(y * SIDE + x)];
                // The two directions multiply. At the centre the first blur leaves 255 * (6 /
                // 16)^2, about 35.9, and the second 255 * (20 / 64)^2, about 24.9. The tolerance
                // of one level covers the rounding to eight bits.
                const double expected = 255.0 * weight(x - CENTRE) * weight(y - CENTRE);
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(p[channel], expected, 1.0) << x << ", " << y << " channel " << channel;
                // Impulse and background are both opaque, so weights that sum to 1 leave alpha at
                // 255 everywhere.
                EXPECT_EQ(p[3], 255) << x << ", " << y;
            }
    }
}

// --- grayscale converter ---------------------------------------------------------------------------------------------

struct GrayCase {
    // A source size and the size asked of the converter. The pixels are made from the first, the
    // buffer from the second.
    const char* name;
    std::uint32_t width, height;
    BV::Size<int> requested;
};

TEST_F(TextureProcessorTest, TexturesReadBackGrayAtTheRequestedSizeOnBothPaths) {
    // One converter serves all three cases in turn, so whatever it keeps from one size must not
    // disturb the next.
    GrayscaleConverter& shared = resources->grayscaleConverter();
    for (const GrayCase& c : {GrayCase{"cpu, same size", 8, 4, {8, 4}}, GrayCase{"cpu, resized", 8, 4, {4, 2}},
                              GrayCase{"gpu", 130, 10, {13, 2}}}) {
        SCOPED_TRACE(c.name);
        // Top half white, bottom half red: gray 255 and about 76.
        std::vector<Pixel> pixels;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                pixels.push_back(y < c.height / 2 ? WHITE : RED);
        auto source = scriptTexture(texture(c.width, c.height, pixels));
        // One byte longer than needed and filled with 7, so a write past the last gray value shows
        // in `back()`.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.requested.width * c.requested.height) + 1, 7);
        shared.readToBuffer(renderer, source, c.requested, buffer);
        const int w = c.requested.width;
        EXPECT_NEAR(buffer[0], 255, 2);
        // The last byte of the last row, from the red half: 0.299 * 255 is about 76. Together with
        // the white first byte it fixes the row order, top row first.
        EXPECT_NEAR(buffer[(c.requested.height - 1) * w + w - 1], 76, 3);
        EXPECT_EQ(buffer.back(), 7) << "nothing written past width x height";
        // One byte short is already refused, so the size check is exact and does not merely catch
        // empty buffers.
        std::vector<std::uint8_t> small(static_cast<std::size_t>(c.requested.width * c.requested.height) - 1);
        EXPECT_EQ(BV_THROWN_MESSAGE(shared.readToBuffer(renderer, source, c.requested, small)),
                  "[GrayscaleConverter::readToBuffer] buffer to small");
    }
    // Four bytes are enough for 2 x 2, so the size check passes and the two errors below come from
    // the texture itself.
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(BV_THROWN_MESSAGE(shared.readToBuffer(renderer, nullptr, {2, 2}, buffer)),
              "[GrayscaleConverter::readToBuffer] texture cannot be nullptr");
    // At this size the CPU path is taken, as the message shows, and it is that path which refuses
    // floating-point texels.
    auto floating = scriptTexture(texture(2, 2, {}, Format::RGBA32F));
    EXPECT_EQ(BV_THROWN_MESSAGE(shared.readToBuffer(renderer, floating, {2, 2}, buffer)),
              "[GrayscaleConverter::readToBufferCPU]: Unsupported texture format");
}

}  // namespace
