// The full-screen effects drawn through the OpenGL renderer: the screen-texture
// copies, the Gaussian blur and its kernels, and the masked FXAA composite.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"
#include "Src/Diorel/Rendering/ScreenTextureEffect.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using BV::Testing::Pixel;
using Channel = Components::CameraMaskChannel;

// Channels are only 0 or 255, values that survive the trip through normalized 8-bit colour
// unchanged, so copies can be compared exactly.
const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255},
    BLACK{0, 0, 0, 255};

// Looks at the first pass only. A shader that does not come from a file gives an empty name, in
// which the callers' find() does not return 0, so their check fails instead of dereferencing null.
std::string shaderFile(const Primitives::Material& material) {
    auto* file = dynamic_cast<Resources::FileShaderProvider*>(material.getPasses().at(0)->getRefProvider().get());
    return file ? file->getFileInfo().name : std::string();
}

// The key is the name and value as one string, such as "vl_MultipleRenderTarget 2"; the name alone
// or another value does not match.
bool hasDefine(const Primitives::Material& material, const char* define) {
    return material.getPasses().at(0)->getDefines().count(BV::PooledString(define)) == 1;
}

// A missing parameter is reported by name and yields a default T, because a function with a result
// cannot use a fatal assertion.
template <typename T>
T parameter(const Primitives::Material& material, const char* name) {
    const auto& parameters = material.getPasses().at(0)->getParameters();
    auto found = parameters.find(BV::PooledString(name));
    EXPECT_NE(found, parameters.end()) << name;
    return found == parameters.end() ? T{} : found->second->getValue<T>();
}

bool hasParameter(const Primitives::Material& material, const char* name) {
    return material.getPasses().at(0)->getParameters().count(BV::PooledString(name)) == 1;
}

// --- screen texture effect -------------------------------------------------------------------------------------------

class ScreenTextureEffectTest : public BV::Testing::EffectsTest {};

TEST_F(ScreenTextureEffectTest, OneTargetCopiesThroughItsTransformAndLetsTheTextureGo) {
    const std::vector<Pixel> source = {RED, GREEN, BLUE, WHITE};
    auto input = texture(2, 2, source);
    auto target = texture(2, 2);
    begin(target);
    renderer->drawFullScreenQuad(input, glm::mat3(1.0f), 0);
    end();
    EXPECT_EQ(read(target), source);

    // A transform that flips rows reaches the shader through the proxy.
    const glm::mat3 flip(1, 0, 0, 0, -1, 0, 0, 1, 1);
    // glm takes the nine numbers column by column, so flip maps (u, v) to (u, 1 - v). The row
    // centre 0.25 samples 0.75, and the rows RED GREEN and BLUE WHITE change places.
    begin(target);
    renderer->drawFullScreenQuad(input, flip, 0);
    end();
    EXPECT_EQ(read(target), (std::vector<Pixel>{BLUE, WHITE, RED, GREEN}));

    // Drawn over the shared screen rectangle: its four corners as a strip.
    const auto& rectangle = resources->screenRectangle()->getOrLoadMesh();
    // Fatal, because the next lines dereference the mesh.
    ASSERT_TRUE(rectangle);
    EXPECT_EQ(rectangle->topology, Primitives::Topology::TriangleStrip);
    EXPECT_EQ(rectangle->getTotalVertexCount(), 4u);

    // After the draws the proxy must point at nothing and the test's own handle must be the last
    // owner of the input. A reference kept by the effect would keep the caller's texture alive and
    // raise the use count to 2.
    ScreenTextureEffect& effect = resources->flatTextureEffect();
    EXPECT_EQ(effect.exposedColorTexture(0), nullptr);
    EXPECT_EQ(shaderFile(*effect.getColorMaterial(1)).find("screentexture."), 0u);
    EXPECT_EQ(input.use_count(), 1);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ScreenTextureEffectTest, SeveralTargetsDrawTheirTexturesTintedAtOnce) {
    auto first = texture(2, 1, {WHITE, RED});
    auto second = texture(2, 1, {WHITE, BLUE});
    auto out0 = texture(2, 1), out1 = texture(2, 1);
    // The descriptor is filled by hand because begin() attaches one texture only; end() still
    // closes the target.
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {out0, 0};
    d.colorAttachments[1] = {out1, 0};
    d.colorAttachmentCount = 2;
    d.colorLoadAction = LoadAction::DontCare;
    d.depthLoadAction = LoadAction::DontCare;
    renderer->beginRenderTarget(d);
    renderer->setViewport({0, 0, 2, 1});
    // Entry i is drawn into attachment i. The second tint has no red, so WHITE becomes 0, 255,
    // 255, while BLUE, with no red to lose, comes out as it was.
    const std::vector<ScreenTextureEffect::ColorDescriptor> descriptors = {
        {first, glm::vec4(1, 1, 1, 1), glm::mat3(1.0f), 0}, {second, glm::vec4(0, 1, 1, 1), glm::mat3(1.0f), 0}};
    ScreenTextureEffect& effect = resources->flatTextureEffect();
    effect.mrtRender(renderer, resources->screenRectangle(), descriptors);
    end();
    EXPECT_EQ(read(out0), (std::vector<Pixel>{WHITE, RED}));
    EXPECT_EQ(read(out1), (std::vector<Pixel>{{0, 255, 255, 255}, BLUE}));

    // The material is looked up by the number of targets: two use another shader file than one,
    // with the count compiled in as a define and the second texture bound under its own name.
    const auto& material = *effect.getColorMaterial(2);
    EXPECT_EQ(shaderFile(material).find("screen_texture_mrt."), 0u);
    EXPECT_TRUE(hasDefine(material, "vl_MultipleRenderTarget 2"));
    EXPECT_EQ(material.getPasses()[0]->getTextures().count(BV::PooledString("screenTexture1")), 1u);
    EXPECT_EQ(effect.exposedColorTexture(0), nullptr);
    EXPECT_EQ(effect.exposedColorTexture(1), nullptr);
}

TEST_F(ScreenTextureEffectTest, RefusedRequestsPointNoProxyAtTheCallersTexture) {
    ScreenTextureEffect& effect = resources->flatTextureEffect();
    auto color = texture(2, 2);
    begin(color);
    // Both ends of the accepted range 1 to 4 are tried from just outside, and each has its own
    // message.
    EXPECT_EQ(BV_THROWN_MESSAGE(effect.getColorScreenRectMaterial(renderer, 5)),
              "[ScreenTextureEffect] getColorScreenRectMaterial - supported framebuffer color attachment count is 4 "
              "but 5 requested");
    EXPECT_EQ(BV_THROWN_MESSAGE(effect.getColorScreenRectMaterial(renderer, 0)),
              "[ScreenTextureEffect] getColorScreenRectMaterial - framebuffer color attachment count should not be "
              "less than 1");
    ScreenTextureEffect::DepthDescriptor depth;
    // A texture made with the default RGBA8 format, so depthRender has to refuse it for its
    // format.
    auto notDepth = texture(2, 2);
    depth.texture = notDepth;
    EXPECT_EQ(BV_THROWN_MESSAGE(effect.depthRender(renderer, resources->screenRectangle(), depth)),
              "[ScreenTextureEffect] depthRender - texture format is not D24_UNORM_S8_UINT");
    end();
    // The descriptor is itself an owner. It must let go first, or the count below would be 2 even
    // if the effect kept nothing.
    depth.texture.reset();
    EXPECT_EQ(effect.exposedColorTexture(0), nullptr);
    EXPECT_EQ(notDepth.use_count(), 1);
}

// --- Gaussian blur ---------------------------------------------------------------------------------------------------

struct KernelCase {
    float radius;
    // Entries expected on one side of the symmetric kernel, the centre included. Radius 16 has the
    // centre and 16 side taps merged into 8 pairs, so 9.
    std::size_t taps;
    // Offsets of the entries in texels (the source is 256 wide).
    std::vector<float> texelOffsets;
};

TEST(GaussianKernel, TapsMergePairwiseAndSumToOne) {
    const std::vector<KernelCase> cases = {
        {1.0f, 2, {0.0f, 1.0f}},  // radius below 2 keeps its raw taps
        {2.0f, 2, {}},            // taps 1 and 2 merge
        {3.0f, 3, {}},            // centre, the pair (1, 2), tap 3 alone
        {16.0f, 9, {}},
    };
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.radius);
        std::vector<float> weights, offsets;
        GaussianBlurEffect::calculateGaussianFilter(c.radius, 0.0f, 256, 128, false, weights, offsets);
        // Weights and offsets are parallel lists indexed together below, so a wrong length has to
        // stop the test here.
        ASSERT_EQ(weights.size(), c.taps);
        ASSERT_EQ(offsets.size(), c.taps);
        // The kernel stores one side only: the centre counts once and each other entry twice, for
        // its mirror image.
        float sum = weights[0];
        for (std::size_t i = 1; i < weights.size(); ++i)
            sum += 2.0f * weights[i];
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        EXPECT_EQ(offsets[0], 0.0f);
        // An empty list in the table means no exact offsets are checked for that radius.
        for (std::size_t i = 0; i < c.texelOffsets.size(); ++i)
            EXPECT_FLOAT_EQ(offsets[i] * 256.0f, c.texelOffsets[i]);
        // A merged tap lies between its two texels, here 1 and 2, so that one linearly filtered
        // fetch can stand for both. Tap 3 has no partner and stays on its texel.
        if (c.radius == 3.0f) {
            EXPECT_GT(offsets[1] * 256.0f, 1.0f);
            EXPECT_LT(offsets[1] * 256.0f, 2.0f);
            EXPECT_FLOAT_EQ(offsets[2] * 256.0f, 3.0f);
        }
        // The vertical kernel steps in rows of the source.
        std::vector<float> vw, vo;
        // Offsets are fractions of the source's size along the blur. For radius 3 the last one is
        // 3/256 across and 3/128 down, and each times its own dimension gives 3 texels.
        GaussianBlurEffect::calculateGaussianFilter(c.radius, 0.0f, 256, 128, true, vw, vo);
        EXPECT_FLOAT_EQ(vo.back() * 128.0f, offsets.back() * 256.0f);
    }
}

TEST(GaussianKernel, OutOfRangeSettingsAreRefusedRadiusFirst) {
    std::vector<float> weights{1.0f}, offsets{0.0f};
    // Gives back the text of the refusal; the 8 x 8 size plays no part in these cases.
    const auto message = [&](float radius, float dispersion) {
        return BV_THROWN_MESSAGE(
            GaussianBlurEffect::calculateGaussianFilter(radius, dispersion, 8, 8, false, weights, offsets));
    };
    const std::string radius = "[GaussianBlurEffect] Blur radius should be in [1..16] inclusive";
    const std::string dispersion = "[GaussianBlurEffect] Blur dispersion should be in [0..6] inclusive";
    EXPECT_EQ(message(16.5f, 1.0f), radius);
    EXPECT_EQ(message(0.5f, 1.0f), radius);
    EXPECT_EQ(message(2.1e9f, 1.0f), radius);
    // Comparisons with NaN are false, so a check written as "below 1 or above 16" would let it
    // through. It must be refused like any value out of range.
    EXPECT_EQ(message(NAN, 1.0f), radius);
    // Both settings are wrong here, and the radius is the one named.
    EXPECT_EQ(message(0.5f, 6.5f), radius);
    EXPECT_EQ(message(2.0f, 6.5f), dispersion);
    EXPECT_EQ(message(2.0f, NAN), dispersion);
}

TEST(GaussianKernel, CompatibilityKernelClampsItsSettings) {
    std::vector<float> weights, offsets;
    // Size counts the full width of the kernel: 5 gives three entries, the centre and two on a
    // side. At that rate 40 would give 21, so 17 shows the size being capped.
    GaussianBlurEffect::calculateGaussianFilterForBackwardCompatibilityUntil_10_41(40, 2.0f, 1.0f, 64, 64, false,
                                                                                   weights, offsets);
    EXPECT_EQ(weights.size(), 17u);
    // Sizes 0 and 1 both come down to the centre tap with weight 1, which leaves a picture
    // unchanged.
    for (std::uint32_t size : {0u, 1u}) {
        GaussianBlurEffect::calculateGaussianFilterForBackwardCompatibilityUntil_10_41(size, 2.0f, 1.0f, 64, 64, false,
                                                                                       weights, offsets);
        ASSERT_EQ(weights.size(), 1u);
        EXPECT_FLOAT_EQ(weights[0], 1.0f);
    }
    // A step below one is one texel; sigma 0 is 0.1, so the side taps vanish.
    GaussianBlurEffect::calculateGaussianFilterForBackwardCompatibilityUntil_10_41(5, 0.0f, 0.5f, 64, 64, false,
                                                                                   weights, offsets);
    // The last of three unmerged taps sits at 2 texels; an unclamped step of 0.5 would put it at
    // 1. With sigma 0.1 a neighbour weighs exp(-50) against the centre, so the centre holds
    // practically the whole sum.
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_FLOAT_EQ(offsets[2] * 64.0f, 2.0f);
    EXPECT_NEAR(weights[0], 1.0f, 1e-6f);
}

class GaussianBlurTest : public BV::Testing::EffectsTest {};

// One bright texel blurred along x spreads as the kernel's raw weights.
TEST_F(GaussianBlurTest, ABrightTexelSpreadsAsTheKernelsWeights) {
    // Places the bright texel at 16 with 16 dark ones on either side, so neither the kernel's
    // reach of 3 nor the checked distance of 5 comes near an edge.
    constexpr std::uint32_t WIDTH = 33;
    std::vector<Pixel> line(WIDTH, {0, 0, 0, 0});
    line[16] = {255, 255, 255, 255};
    auto source = texture(WIDTH, 1, line);
    auto target = texture(WIDTH, 1);
    GaussianBlurEffect& effect = resources->gaussianBlurEffect();
    const float radius = 3.0f;
    begin(target);
    // The dispersion of 0 is within the allowed range and makes the effect derive one from the
    // radius, which the formula below repeats.
    effect.render(renderer, resources->screenRectangle(), source, radius, 0.0f, false, 0, 0.0f, 0.0f, false);
    end();
    const auto out = read(target);

    // The unmerged weights, from the Gaussian the radius gives.
    const float dispersion = 1.0f + 5.0f * (radius / 16.0f) * (radius / 16.0f);
    // For radius 3 the dispersion is about 1.176 and sigma about 1.247. The raw weights are then
    // 1, 0.725, 0.276 and 0.055, which sum to about 3.114 with both sides counted.
    const float sigma = std::sqrt(radius * radius / 8.0f) * dispersion;
    std::vector<double> raw;
    double sum = 0.0;
    for (int x = 0; x <= 3; ++x) {
        raw.push_back(std::exp(-x * x / (2.0 * sigma * sigma)));
        sum += x == 0 ? raw.back() : 2.0 * raw.back();
    }
    for (int d = -5; d <= 5; ++d) {
        // The expected reds are about 82, 59, 23 and 4.5 at distances 0 to 3, and 0 beyond. The
        // tolerance of 3 leaves room for 8-bit rounding and filtering precision, yet still tells
        // distance 3 from black.
        const double expected = std::abs(d) <= 3 ? 255.0 * raw[static_cast<std::size_t>(std::abs(d))] / sum : 0.0;
        EXPECT_NEAR(out[16 + d][0], expected, 3.0) << "distance " << d;
    }
    // Three is the number of merged entries for radius 3: centre, pair and single tap. The
    // shader's array length must follow the kernel's.
    EXPECT_TRUE(hasDefine(*effect.getMaterial(), "vl_GaussianFilterDataLength 3"));
    EXPECT_FALSE(hasDefine(*effect.getMaterial(), "vl_GaussianFilterVerticalPass"));
    EXPECT_EQ(source.use_count(), 1);
}

TEST_F(GaussianBlurTest, TheKernelIsBuiltOncePerSettingsAndSizeAndARefusedOneIsNotKept) {
    auto small = texture(8, 8), large = texture(16, 8), target = texture(16, 8);
    GaussianBlurEffect& effect = resources->gaussianBlurEffect();
    // Draws once and closes the target even if render throws; otherwise the next begin() would
    // start with this one still open. The exception is passed on for the caller to inspect.
    const auto draw = [&](const std::shared_ptr<BV::Graphics::INativeTexture>& source, float radius, bool vertical) {
        begin(target);
        try {
            effect.render(renderer, resources->screenRectangle(), source, radius, 0.0f, vertical, 0, 0, 0, false);
        } catch (...) {
            end();
            throw;
        }
        end();
    };
    draw(small, 2.0f, false);
    draw(small, 2.0f, true);
    // One build covers both directions, so changing only the direction selects other offsets and
    // another define but does not count as a new kernel.
    EXPECT_EQ(effect.getKernelBuildCount(), 1u);
    EXPECT_TRUE(hasDefine(*effect.getMaterial(), "vl_GaussianFilterVerticalPass"));
    // Same radius, but the source is now 16 wide. Offsets are fractions of the size, so the old
    // kernel would step too far and must be rebuilt.
    draw(large, 2.0f, false);
    EXPECT_EQ(effect.getKernelBuildCount(), 2u);
    EXPECT_FLOAT_EQ(effect.getOffsets(false).back() * 16.0f, effect.getOffsets(true).back() * 8.0f);

    // A refused radius is refused every time and leaves the last kernel in place.
    const std::vector<float> before = effect.getWeights(false);
    // Asked twice on purpose: if the refused settings were remembered as current, the second call
    // would pass for a repeat and draw with the old kernel.
    EXPECT_NE(BV_THROWN_MESSAGE(draw(large, 20.0f, false)), "");
    EXPECT_NE(BV_THROWN_MESSAGE(draw(large, 20.0f, false)), "");
    EXPECT_EQ(effect.getWeights(false), before);
    EXPECT_EQ(effect.getKernelBuildCount(), 2u);
}

// --- masked FXAA ----------------------------------------------------------------------------------------------------

class FXAAMaskedEffectTest : public BV::Testing::EffectsTest {
protected:
    static constexpr std::uint32_t SIZE = 16;
    // White above a shallow diagonal, black below: a hard staircase edge of two-texel steps.
    static std::vector<Pixel> diagonal() {
        // The white part begins at x = 2y + 1. Row 0 is white from 1, row 7 only at 15, and rows 8
        // to 15 are black, so the edge crosses eight rows.
        std::vector<Pixel> pixels;
        for (std::uint32_t y = 0; y < SIZE; ++y)
            for (std::uint32_t x = 0; x < SIZE; ++x)
                pixels.push_back(x > 2 * y ? WHITE : BLACK);
        return pixels;
    }
    // Red alone is enough for a grey picture. The margins of 8 keep values close to pure black or
    // white from counting as smoothed.
    static bool isIntermediate(const Pixel& p) { return p[0] > 8 && p[0] < 247; }
};

TEST_F(FXAAMaskedEffectTest, FXAASoftensAHardEdgeAndAZeroMaskShowsTheBackInstead) {
    auto source = texture(SIZE, SIZE, diagonal());
    // Mask red: 1 on the left half, 0 on the right.
    std::vector<Pixel> maskPixels;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x)
            maskPixels.push_back(x < SIZE / 2 ? WHITE : Pixel{0, 0, 0, 255});
    auto mask = texture(SIZE, SIZE, maskPixels);
    auto back = texture(1, 1, {BLUE});
    auto target = texture(SIZE, SIZE);
    FXAAMaskedEffect& effect = resources->fxaaMaskedEffect();
    const glm::vec2 size(SIZE, SIZE);

    begin(target);
    // Null mask and back select the variant with FXAA alone, so what changes in the picture comes
    // from the smoothing.
    effect.render(renderer, true, source, nullptr, nullptr, glm::vec4(1.0f), size, glm::mat3(1.0f), glm::mat3(1.0f),
                  glm::mat3(1.0f), Channel::UseR);
    end();
    const auto softened = read(target);
    int intermediate = 0;
    for (const Pixel& p : softened)
        intermediate += isIntermediate(p);
    // SIZE / 2 is 8, the number of rows that hold both black and white, so this asks for at least
    // one softened pixel per such row on average.
    EXPECT_GE(intermediate, static_cast<int>(SIZE / 2)) << "each row the edge crosses is smoothed";
    EXPECT_EQ(softened[SIZE - 1], WHITE) << "far from the edge the picture stays";
    EXPECT_EQ(softened[(SIZE - 1) * SIZE], BLACK);
    // The scale is one texel of the 16-wide input, 1/16 = 0.0625 on both axes.
    EXPECT_EQ(parameter<glm::vec2>(*effect.materialFor(true, false, Channel::UseR), "inputTextureScale"),
              glm::vec2(1.0f / SIZE));

    begin(target);
    effect.render(renderer, true, source, mask, back, glm::vec4(1.0f), size, glm::mat3(1.0f), glm::mat3(1.0f),
                  glm::mat3(1.0f), Channel::UseR);
    end();
    const auto masked = read(target);
    int leftIntermediate = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            const Pixel& p = masked[y * SIZE + x];
            // Columns 7 and 8, where the mask changes, are left out, so the result does not hang
            // on how the mask is sampled at its border. From 9 on only the back may show; up to 6
            // the smoothed picture is counted.
            if (x >= SIZE / 2 + 1)
                EXPECT_EQ(p, BLUE) << x << "," << y;
            else if (x + 1 < SIZE / 2)
                leftIntermediate += isIntermediate(p);
        }
    // In columns 0 to 6 only rows 0, 1 and 2 have both sides of their step, at 0|1, 2|3 and 4|5,
    // which gives the bound of three.
    EXPECT_GE(leftIntermediate, 3);
    EXPECT_FALSE(effect.holdsTextures());
    EXPECT_EQ(source.use_count(), 1);
    EXPECT_EQ(mask.use_count(), 1);

    // A channel past the three has no material: refused, and nothing is left exposed.
    begin(target);
    EXPECT_THROW(effect.render(renderer, true, source, mask, back, glm::vec4(1.0f), size, glm::mat3(1.0f),
                               glm::mat3(1.0f), glm::mat3(1.0f), static_cast<Channel>(3)),
                 BV::Exception);
    // The throw leaves the target open, so the test closes it before asking what the effect still
    // holds.
    end();
    EXPECT_FALSE(effect.holdsTextures());
}

TEST_F(FXAAMaskedEffectTest, WithoutFXAATheMaskMixesTheUntouchedPicture) {
    auto source = texture(SIZE, SIZE, diagonal());
    // One pixel serves both draws: read through alpha it keeps the picture, read through red it
    // shows the back. Only the channel argument differs between them.
    auto mask = texture(1, 1, {{0, 0, 0, 255}});  // alpha 1 everywhere, red 0
    auto back = texture(1, 1, {WHITE});
    auto target = texture(SIZE, SIZE);
    FXAAMaskedEffect& effect = resources->fxaaMaskedEffect();
    begin(target);
    // The white back times the colour (1, 0, 0, 1) is RED, so any of it leaking into this alpha
    // draw would break the exact match with the black and white picture.
    effect.render(renderer, false, source, mask, back, glm::vec4(1, 0, 0, 1), glm::vec2(SIZE), glm::mat3(1.0f),
                  glm::mat3(1.0f), glm::mat3(1.0f), Channel::UseA);
    end();
    EXPECT_EQ(read(target), diagonal()) << "alpha 1 keeps the hard picture";
    begin(target);
    effect.render(renderer, false, source, mask, back, glm::vec4(1, 0, 0, 1), glm::vec2(SIZE), glm::mat3(1.0f),
                  glm::mat3(1.0f), glm::mat3(1.0f), Channel::UseR);
    end();
    for (const Pixel& p : read(target))
        EXPECT_EQ(p, RED) << "red 0 shows the back times its colour";

    // The channel is compiled into the material, 2 for alpha and 0 for red, so each channel needs
    // its own variant. The texel scale is present only where FXAA is.
    const auto& maskOnly = *effect.materialFor(false, true, Channel::UseA);
    EXPECT_TRUE(hasDefine(maskOnly, "MASK_CHANNEL 2"));
    EXPECT_FALSE(hasDefine(maskOnly, "FXAA"));
    EXPECT_FALSE(hasParameter(maskOnly, "inputTextureScale"));
    EXPECT_TRUE(hasDefine(*effect.materialFor(true, true, Channel::UseR), "MASK_CHANNEL 0"));
    EXPECT_TRUE(hasDefine(*effect.materialFor(true, true, Channel::UseR), "FXAA"));
    // With FXAA off and no mask there is no variant to draw with. No target is begun here, since
    // the call is expected to throw.
    EXPECT_EQ(
        BV_THROWN_MESSAGE(effect.render(renderer, false, source, nullptr, nullptr, glm::vec4(1.0f), glm::vec2(SIZE),
                                        glm::mat3(1.0f), glm::mat3(1.0f), glm::mat3(1.0f), Channel::UseR)),
        "FXAA and MASK must not be false and null at this point");
}

}  // namespace
