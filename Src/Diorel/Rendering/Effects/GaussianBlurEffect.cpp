/*
 * Blurs a texture along one axis per call, so a full blur takes two render calls, the second
 * reading what the first drew. render asks cachedKernelFits whether the stored tables still match,
 * rebuilds both directions through one of the two static builders if not, then writes the chosen
 * table into the material's flat pass and draws the quad. The builders fill vectors passed to them
 * and touch no member, while the tables, the cache keys and the source proxy are state that render
 * changes in place.
 */
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>

namespace BV::Diorel::Rendering {

namespace {
constexpr float PI = 3.1415927f;

const PooledString& verticalDefine() {
    static const PooledString name("vl_GaussianFilterVerticalPass");
    return name;
}
const PooledString& targetTextureName() {
    static const PooledString name("targetTexture");
    return name;
}

// A normal density with its constants worked out once: sigma 1 gives twoSigmaSquared 2 and norm
// about 0.399. twoSigmaSquared must stay declared before norm, because members are initialised in
// declaration order and norm reads it.
struct Gaussian {
    float twoSigmaSquared;
    float norm;
    explicit Gaussian(float sigma)
        : twoSigmaSquared(2.0f * sigma * sigma), norm(1.0f / std::sqrt(PI * twoSigmaSquared)) {}
    float operator()(float x) const { return std::exp(-(x * x) / twoSigmaSquared) * norm; }
};

// Every tap but the centre stands for two samples.
void normalise(std::vector<float>& weights) {
    // Only the centre and one side are stored, so side weights count twice: {2, 1} sums to 4 and
    // becomes {0.5, 0.25}, and 0.5 + 2 * 0.25 is 1.
    float sum = 0.0f;
    for (std::size_t i = 0; i < weights.size(); ++i)
        sum += i == 0 ? weights[i] : 2.0f * weights[i];
    for (float& weight : weights)
        weight /= sum;
}
}  // namespace

GaussianBlurEffect::GaussianBlurEffect() : sourceProxy(std::make_shared<Resources::ProxyTextureProvider>()) {
    material = Primitives::Material::makeSinglePass(nullptr, "GeneratedGaussianBlurMaterial",
                                                    "GeneratedGaussianBlurPass", "gaussian_blur_sampler_1D.glsl", true);
    Primitives::Pass& pass = *material->getPasses().at(0);
    setPassDefaults(&pass);
    // The pass is bound to the proxy once, and render swaps the texture behind it. Merged taps lie
    // between two texels and rely on the bilinear filter to mix them.
    pass.setTexture(targetTextureName(), std::make_shared<Primitives::Texture>(nullptr, sourceProxy),
                    Primitives::Sampler::BilinearClamp(), Primitives::DataType::Texture2D);
    for (std::size_t i = 0; i < MAX_TAPS; ++i) {
        weightNames.emplace_back("gaussianFilterWeights[" + std::to_string(i) + "]");
        offsetNames.emplace_back("gaussianFilterOffsets[" + std::to_string(i) + "]");
    }
    // Indexed directly by tap count, hence one more entry than MAX_TAPS.
    for (std::size_t i = 0; i <= MAX_TAPS; ++i)
        lengthDefines.emplace_back("vl_GaussianFilterDataLength " + std::to_string(i));
}

GaussianBlurEffect::~GaussianBlurEffect() = default;

void GaussianBlurEffect::calculateGaussianFilterForBackwardCompatibilityUntil_10_41(
    std::uint32_t kernelSize, float sigma, float step, std::uint32_t width, std::uint32_t height, bool vertical,
    std::vector<float>& weights, std::vector<float>& offsets) {
    // kernelSize counts both sides and the centre: 9 gives n = 4 and five stored taps, while 0 or
    // 1 leaves a lone centre tap of weight 1. The cap of 33 gives n = 16, so the n + 1 taps just
    // fill MAX_TAPS.
    const std::uint32_t n = std::min<std::uint32_t>(kernelSize, 33) / 2;
    // Non-finite settings take the smallest usable value rather than poisoning the kernel.
    step = std::isfinite(step) ? std::max(step, 1.0f) : 1.0f;
    const Gaussian gaussian(std::isfinite(sigma) ? std::max(sigma, 0.1f) : 0.1f);
    const auto dimension = static_cast<float>(vertical ? height : width);
    weights.resize(n + 1);
    offsets.resize(n + 1);
    for (std::uint32_t k = 0; k <= n; ++k) {
        // The weight uses the distance in texels, the offset the same distance as a share of the
        // texture: k = 3 with step 2 at width 100 is 6 texels, or 0.06.
        const float x = static_cast<float>(k) * step;
        weights[k] = gaussian(x);
        offsets[k] = x / dimension;
    }
    normalise(weights);
}

void GaussianBlurEffect::calculateGaussianFilter(float radius, float dispersion, std::uint32_t width,
                                                 std::uint32_t height, bool vertical, std::vector<float>& weights,
                                                 std::vector<float>& offsets) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(radius >= 1.0f && radius <= 16.0f))
        throw Exception("[GaussianBlurEffect] Blur radius should be in [1..16] inclusive");
    if (!(dispersion >= 0.0f && dispersion <= 6.0f))
        throw Exception("[GaussianBlurEffect] Blur dispersion should be in [0..6] inclusive");
    // Kept as a guard for the kernel loop below, which needs at least one tap on each side.
    if (radius < 1.0f)
        throw Exception("[GaussianBlurEffect] Gaussian blur not allowed for zero radius");
    // Grows with the square of the radius: 8 gives 1 + 5 * 0.25 = 2.25, and 16 gives 6, the
    // largest value a caller may pass.
    if (dispersion < 1.0f)
        dispersion = 1.0f + 5.0f * (0.0625f * radius) * (0.0625f * radius);
    const auto n = static_cast<std::uint32_t>(std::floor(radius));
    const std::uint32_t size = n * 2 + 1;
    const Gaussian gaussian(std::sqrt(radius * radius / static_cast<float>(size + 1)) * dispersion);
    const auto dimension = static_cast<float>(vertical ? height : width);
    std::vector<float> rawWeights(n + 1), rawOffsets(n + 1);
    for (std::uint32_t x = 0; x <= n; ++x) {
        rawWeights[x] = gaussian(static_cast<float>(x));
        rawOffsets[x] = static_cast<float>(x) / dimension;
    }
    // Done before merging: a merged weight is the sum of its pair, so the total of 1 survives the
    // merge.
    normalise(rawWeights);
    if (size == 3) {
        weights = std::move(rawWeights);
        offsets = std::move(rawOffsets);
        return;
    }
    // Pairs need an even number of side taps. For n = 5, merged is 4 and count is 4: centre, pair
    // (1, 2), pair (3, 4) and the single tap 5.
    const std::uint32_t merged = n % 2 == 0 ? n : n - 1;
    const std::uint32_t count = (n + 1) / 2 + 1;
    weights.assign(count, 0.0f);
    offsets.assign(count, 0.0f);
    weights[0] = rawWeights[0];
    offsets[0] = rawOffsets[0];
    std::uint32_t out = 1;
    for (std::uint32_t a = 1; a + 1 <= merged; a += 2, ++out) {
        const std::uint32_t b = a + 1;
        // The fetch goes to the weighted mean position of the pair. Weights 0.3 and 0.1 at texels
        // 1 and 2 give w = 0.4 at 1.25, where the bilinear filter returns 0.75 of the first and
        // 0.25 of the second; times 0.4 that is 0.3 and 0.1 again.
        const float w = rawWeights[a] + rawWeights[b];
        weights[out] = w;
        offsets[out] = (rawOffsets[a] * rawWeights[a] + rawOffsets[b] * rawWeights[b]) / w;
    }
    if (n % 2 == 1) {
        weights[out] = rawWeights[n];
        offsets[out] = rawOffsets[n];
    }
}

// Direction is not compared because both are built together. Only the settings of the active mode
// count, so a new radius in compatibility mode causes no rebuild.
bool GaussianBlurEffect::cachedKernelFits(float radius, float dispersion, std::uint32_t kernelSize, float sigma,
                                          float step, bool compatibility, std::int32_t width,
                                          std::int32_t height) const {
    if (!hasKernel || cachedCompatibility != compatibility || width != cachedWidth || height != cachedHeight)
        return false;
    if (compatibility)
        return kernelSize == cachedKernelSize && sigma == cachedSigma && step == cachedStep;
    return radius == cachedRadius && dispersion == cachedDispersion;
}

void GaussianBlurEffect::render(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                                const std::shared_ptr<Graphics::INativeTexture>& source, float radius, float dispersion,
                                bool vertical, std::uint32_t kernelSize, float sigma, float step, bool compatibility) {
    if (!source)
        throw std::bad_weak_ptr();
    const auto width = static_cast<std::int32_t>(source->getWidth());
    const auto height = static_cast<std::int32_t>(source->getHeight());
    if (!cachedKernelFits(radius, dispersion, kernelSize, sigma, step, compatibility, width, height)) {
        // Built into scratch tables first: a refused input keeps the last good kernel and
        // is not recorded, so it is refused again rather than drawn with stale taps.
        std::vector<float> hw, ho, vw, vo;
        if (compatibility) {
            calculateGaussianFilterForBackwardCompatibilityUntil_10_41(kernelSize, sigma, step, width, height, false,
                                                                       hw, ho);
            calculateGaussianFilterForBackwardCompatibilityUntil_10_41(kernelSize, sigma, step, width, height, true, vw,
                                                                       vo);
        } else {
            calculateGaussianFilter(radius, dispersion, width, height, false, hw, ho);
            calculateGaussianFilter(radius, dispersion, width, height, true, vw, vo);
        }
        // Reached only when both directions were built, so the tables and the keys below change
        // together.
        horizontalWeights = std::move(hw);
        horizontalOffsets = std::move(ho);
        verticalWeights = std::move(vw);
        verticalOffsets = std::move(vo);
        cachedRadius = radius;
        cachedDispersion = dispersion;
        cachedKernelSize = kernelSize;
        cachedSigma = sigma;
        cachedStep = step;
        cachedCompatibility = compatibility;
        cachedWidth = width;
        cachedHeight = height;
        hasKernel = true;
        ++kernelBuilds;
    }
    const std::vector<float>& weights = vertical ? verticalWeights : horizontalWeights;
    const std::vector<float>& offsets = vertical ? verticalOffsets : horizontalOffsets;
    const std::size_t taps = std::min(weights.size(), MAX_TAPS);

    PooledStringSet defines{lengthDefines[taps]};
    if (vertical)
        defines.insert(verticalDefine());
    FlatContent& content = renderer->getFlatContent();
    const FlatPassId id = content.findOrAddMaterialPasses(*material);
    FlatPass& pass = content.getWritablePass(id);
    // Both directions share one material, so the pass may still carry the defines of an earlier
    // draw. Replacing the whole set also drops the vertical define for a horizontal pass.
    if (pass.defines && *pass.defines != defines)
        *pass.defines = defines;
    sourceProxy->update(source);
    // Resets the proxy on each way out from here, exceptions included, but only after the draw at
    // the end, which still needs the source.
    struct Reset {
        Resources::ProxyTextureProvider& proxy;
        ~Reset() { proxy.resetProxy(); }
    } reset{*sourceProxy};
    for (std::size_t i = 0; i < taps; ++i) {
        pass.setScalarParameter(weightNames[i], weights[i]);
        pass.setScalarParameter(offsetNames[i], offsets[i]);
    }
    renderer->render(quad, id, glm::mat4(1.0f));
}

}  // namespace BV::Diorel::Rendering
