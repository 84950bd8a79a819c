#pragma once
// The render targets one render chain draws into: up to four colour targets
// with their providers and an optional depth-stencil target. Turns the
// renderer's pass requests into render-target descriptors and begin, end,
// blit and full-screen draws, and presents finished work by exchanging each
// target's presented and render textures.

#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <span>

namespace BV::Diorel::Resources {
class RenderTargetProvider;
class DepthStencilRenderTargetProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class ForwardRenderer;
class ForwardRendererRenderTarget;
class IRenderer;

enum class SwapOptions : std::uint8_t { ColorAndDepth = 0, ColorOnly = 1, DepthOnly = 2 };

class FrameBufferAttachments {
public:
    static constexpr std::size_t MAX_COLOR = 4;
    struct ColorEntry {
        ForwardRendererRenderTarget* target = nullptr;
        Resources::RenderTargetProvider* provider = nullptr;
        bool operator==(const ColorEntry&) const = default;
    };

    virtual ~FrameBufferAttachments() = default;

    void clear();
    bool isEmpty() const { return colorCount == 0 && !depthProvider; }
    void addColor(ForwardRendererRenderTarget* target, Resources::RenderTargetProvider* provider);
    // Same colour providers slot by slot and the same depth provider.
    bool sameTargets(const FrameBufferAttachments& other) const;

    void beginRenderTarget(IRenderer& renderer, std::int32_t level, bool msaa, bool depth, bool clearColor,
                           std::span<const glm::vec4> clearColors, bool clearDepth, float clearDepthValue);
    // Continues a pass on the same targets, keeping their multisampling and depth.
    void beginRenderTarget(IRenderer& renderer, std::int32_t level);
    void endRenderTarget(IRenderer& renderer);
    RenderTargetDescriptor createRenderTargetDescriptor(bool msaa, bool depth, std::int32_t level);
    // "[FrameBufferAttachments] swap - color attachment index out of range" past the colour count.
    void swap(std::size_t colorIndex);
    void swap(SwapOptions options);
    void currentToResolved(IRenderer& renderer, std::int32_t level, bool allLevels);
    // True when the multisampling of the running pass changed.
    bool switchMsaa(ForwardRenderer* renderer, std::int32_t level, bool msaa, bool depth);

    std::array<ColorEntry, MAX_COLOR> colors{};
    std::size_t colorCount = 0;
    ForwardRendererRenderTarget* depthTarget = nullptr;
    Resources::DepthStencilRenderTargetProvider* depthProvider = nullptr;
    std::int32_t mipLevel = -1;
};

}  // namespace BV::Diorel::Rendering
