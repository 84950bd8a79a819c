#pragma once
// One direction of a separable Gaussian blur as one full-screen pass. The kernel
// (tap weights and texture-coordinate offsets) is built on the CPU, kept for the
// inputs and source size it was built for, and handed to the shader as uniform
// arrays with two defines. The current kernel merges neighbouring taps pairwise
// so one bilinear fetch reads two texels; the compatibility kernel of older
// lenses has one tap per step.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/PooledString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV::Diorel::Primitives {
class Material;
}
namespace BV::Diorel::Resources {
class ProxyTextureProvider;
class RenderObjectProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class IRenderer;

class GaussianBlurEffect {
public:
    static constexpr std::size_t MAX_TAPS = 17;

    GaussianBlurEffect();
    ~GaussianBlurEffect();
    GaussianBlurEffect(const GaussianBlurEffect&) = delete;
    GaussianBlurEffect& operator=(const GaussianBlurEffect&) = delete;

    // Draws one pass of the source into the bound target (whose viewport the caller set).
    void render(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                const std::shared_ptr<Graphics::INativeTexture>& source, float radius, float dispersion, bool vertical,
                std::uint32_t kernelSize, float sigma, float step, bool compatibility);

    // Radius in [1, 16], dispersion in [0, 6] (below 1: derived from the radius).
    static void calculateGaussianFilter(float radius, float dispersion, std::uint32_t width, std::uint32_t height,
                                        bool vertical, std::vector<float>& weights, std::vector<float>& offsets);
    static void calculateGaussianFilterForBackwardCompatibilityUntil_10_41(std::uint32_t kernelSize, float sigma,
                                                                           float step, std::uint32_t width,
                                                                           std::uint32_t height, bool vertical,
                                                                           std::vector<float>& weights,
                                                                           std::vector<float>& offsets);

    const std::vector<float>& getWeights(bool vertical) const { return vertical ? verticalWeights : horizontalWeights; }
    const std::vector<float>& getOffsets(bool vertical) const { return vertical ? verticalOffsets : horizontalOffsets; }
    // How many times a kernel was built (each builds both directions).
    std::uint32_t getKernelBuildCount() const { return kernelBuilds; }
    const std::shared_ptr<Primitives::Material>& getMaterial() const { return material; }

private:
    bool cachedKernelFits(float radius, float dispersion, std::uint32_t kernelSize, float sigma, float step,
                          bool compatibility, std::int32_t width, std::int32_t height) const;

    std::shared_ptr<Primitives::Material> material;
    std::shared_ptr<Resources::ProxyTextureProvider> sourceProxy;
    float cachedRadius = 0.0f;
    float cachedDispersion = 0.0f;
    std::uint32_t cachedKernelSize = 0;
    float cachedSigma = 0.0f;
    float cachedStep = 0.0f;
    bool cachedCompatibility = false;
    bool hasKernel = false;
    std::int32_t cachedWidth = 0;
    std::int32_t cachedHeight = 0;
    std::vector<PooledString> weightNames;
    std::vector<PooledString> offsetNames;
    std::vector<PooledString> lengthDefines;
    std::vector<float> horizontalWeights, horizontalOffsets;
    std::vector<float> verticalWeights, verticalOffsets;
    std::uint32_t kernelBuilds = 0;
};

}  // namespace BV::Diorel::Rendering
