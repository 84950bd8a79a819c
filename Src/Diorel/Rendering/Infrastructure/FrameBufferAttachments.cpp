/*
 * Turns a list of colour targets and an optional depth target into render passes. The longer
 * beginRenderTarget stores the multisample and depth switches on the targets, and later calls read
 * them back from the first colour target, so it has to run before them.
 * createRenderTargetDescriptor picks the surfaces for a pass, and swap presents what was drawn.
 * currentToResolved and switchMsaa are called inside an open pass; when they end it they also open
 * the next one, so the caller still has a pass to close.
 */
#include "Src/Diorel/Rendering/Infrastructure/FrameBufferAttachments.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"

#include <algorithm>
#include <vector>

namespace BV::Diorel::Rendering {

namespace {
constexpr int MAX_SAMPLES = 4;

// Negative mip levels are treated as level 0: -1 gives 0, 2 stays 2.
unsigned level(std::int32_t mipLevel) { return static_cast<unsigned>(std::max(mipLevel, 0)); }
}  // namespace

// Resets the list, but not the multisample, depth and sample settings already written to the
// targets.
void FrameBufferAttachments::clear() {
    colors = {};
    colorCount = 0;
    depthTarget = nullptr;
    depthProvider = nullptr;
    mipLevel = 0;
}

// Order matters: the target at index 0 supplies the switches that later calls read, and the
// auxiliary depth buffer when no depth target is set.
void FrameBufferAttachments::addColor(ForwardRendererRenderTarget* target, Resources::RenderTargetProvider* provider) {
    if (colorCount >= MAX_COLOR)
        throw Exception("A render chain has at most four colour attachments");
    colors[colorCount++] = {target, provider};
}

// Compares providers position by position, so the same ones added in another order count as
// different.
bool FrameBufferAttachments::sameTargets(const FrameBufferAttachments& other) const {
    if (colorCount != other.colorCount || depthProvider != other.depthProvider)
        return false;
    for (std::size_t i = 0; i < colorCount; ++i)
        if (colors[i].provider != other.colors[i].provider)
            return false;
    return true;
}

// Not a plain query: the getters create missing textures and may exchange a held one for a spare.
// It therefore has to run after samples is set on the targets, and again for each pass. The load
// actions and clear values are defaults that callers override.
RenderTargetDescriptor FrameBufferAttachments::createRenderTargetDescriptor(bool msaa, bool depth, std::int32_t mip) {
    RenderTargetDescriptor d;
    d.colorLoadAction = LoadAction::Clear;
    d.depthLoadAction = LoadAction::Clear;
    d.clearColorCount = 0;
    d.clearDepth = 1.0f;
    d.clearStencil = 0;
    const unsigned l = level(mip);
    for (std::size_t i = 0; i < colorCount; ++i) {
        ForwardRendererRenderTarget* target = colors[i].target;
        const auto& single = target->getNonMsaaTarget();
        if (msaa) {
            // A multisampled level is a texture of its own, hence attachment level 0, while the
            // single-sampled surface is addressed by level. For mip 2 the pass draws into level 0
            // of getMsaaTarget(2) and resolves into level 2 of the render surface.
            d.colorAttachments[d.colorAttachmentCount++] = {target->getMsaaTarget(l), 0};
            d.resolveAttachments[d.resolveAttachmentCount++] = {single, l};
        } else {
            d.colorAttachments[d.colorAttachmentCount++] = {single, l};
        }
    }
    // Without a depth target the buffer is borrowed from the first colour target; with neither, no
    // depth is attached even if asked for.
    if (depth && (depthTarget || colorCount > 0)) {
        const auto& single =
            depthTarget ? depthTarget->getNonMsaaTarget() : colors[0].target->getAuxNonMsaaDepthStencilTarget(l);
        if (msaa) {
            d.depthStencilAttachment = {
                depthTarget ? depthTarget->getMsaaTarget(l) : colors[0].target->getAuxMsaaDepthStencilTarget(l), 0};
            d.depthStencilResolveAttachment = {single, 0};
        } else {
            d.depthStencilAttachment = {single, 0};
        }
    }
    return d;
}

void FrameBufferAttachments::beginRenderTarget(IRenderer& renderer, std::int32_t mip, bool msaa, bool depth,
                                               bool clearColor, std::span<const glm::vec4> clearColors, bool clearDepth,
                                               float clearDepthValue) {
    // A renderer that supports 8 samples gives 4 here, one that supports 2 gives 2. With 1 or less
    // the pass is single-sampled even when msaa is requested, and the targets store a count of 1.
    const int samples = std::min(renderer.getMaxSamplesSupported(), MAX_SAMPLES);
    const bool multisampled = msaa && samples > 1;
    mipLevel = mip;
    // Must precede the descriptor, because getMsaaTarget compares its texture with samples and
    // rebuilds it when they differ.
    for (std::size_t i = 0; i < colorCount; ++i) {
        colors[i].target->msaaEnabled = multisampled;
        colors[i].target->depthEnabled = depth;
        colors[i].target->samples = static_cast<unsigned>(std::max(samples, 1));
    }
    if (depthTarget) {
        depthTarget->msaaEnabled = multisampled;
        depthTarget->samples = static_cast<unsigned>(std::max(samples, 1));
    }
    RenderTargetDescriptor d = createRenderTargetDescriptor(multisampled, depth, mip);
    // Bounded by the size of the descriptor's array, so surplus clear colours are ignored instead
    // of being copied past its end.
    d.clearColorCount = static_cast<std::uint32_t>(
        std::min<std::size_t>(clearColors.size(), RenderTargetDescriptor::MAX_COLOR_ATTACHMENTS));
    std::copy_n(clearColors.begin(), d.clearColorCount, d.clearColors.begin());
    d.colorLoadAction = clearColor ? LoadAction::Clear : LoadAction::Load;
    if (depth) {
        d.clearDepth = clearDepthValue;
        d.clearStencil = 0;
        d.depthLoadAction = clearDepth ? LoadAction::Clear : LoadAction::Load;
    } else {
        d.depthLoadAction = LoadAction::DontCare;
    }
    renderer.beginRenderTarget(d);
}

// Reopens a pass with the switches the longer overload left on the first target. Colour starts
// undefined, so pixels that the pass does not write have no dependable content.
void FrameBufferAttachments::beginRenderTarget(IRenderer& renderer, std::int32_t mip) {
    const bool msaa = colorCount > 0 && colors[0].target->isMsaaEnabled();
    const bool depth = colorCount > 0 && colors[0].target->isDepthEnabled();
    mipLevel = mip;
    RenderTargetDescriptor d = createRenderTargetDescriptor(msaa, depth, mip);
    d.colorLoadAction = LoadAction::DontCare;
    d.depthLoadAction = depth ? LoadAction::Load : LoadAction::DontCare;
    renderer.beginRenderTarget(d);
}

// Reads the same switches the pass was opened with; changing them on the target before this call
// would select the wrong store action.
void FrameBufferAttachments::endRenderTarget(IRenderer& renderer) {
    const bool msaa = colorCount > 0 && colors[0].target->isMsaaEnabled();
    const bool depth = colorCount > 0 && colors[0].target->isDepthEnabled();
    const StoreAction store = msaa ? StoreAction::MultisampleResolve : StoreAction::Store;
    renderer.endRenderTarget(store, depth ? store : StoreAction::DontCare);
}

void FrameBufferAttachments::swap(std::size_t colorIndex) {
    if (colorIndex >= colorCount)
        fail("[FrameBufferAttachments] swap - color attachment index out of range");
    ForwardRendererRenderTarget* target = colors[colorIndex].target;
    // Both getters run first so that neither slot is empty when the pointers change places; an
    // empty render slot would leave the target with nothing presented.
    target->getOrCreateResolvedTarget();
    target->getNonMsaaTarget();
    target->swapPresentedAndRenderSurface();
}

// The two tests are independent, so an option that is neither DepthOnly nor ColorOnly swaps colour
// and depth.
void FrameBufferAttachments::swap(SwapOptions options) {
    if (options != SwapOptions::DepthOnly)
        for (std::size_t i = 0; i < colorCount; ++i)
            swap(i);
    if (options != SwapOptions::ColorOnly && depthTarget) {
        depthTarget->getOrCreateResolvedTarget();
        depthTarget->getNonMsaaTarget();
        depthTarget->swapPresentedAndRenderSurface();
    }
}

// Publishes what has been drawn so far and lets drawing go on: the pass is ended, its result moved
// or copied to the presented textures, and a new pass opened that loads the earlier content.
void FrameBufferAttachments::currentToResolved(IRenderer& renderer, std::int32_t mip, bool allLevels) {
    const bool msaa = colorCount > 0 && colors[0].target->isMsaaEnabled();
    const bool depth = colorCount > 0 && colors[0].target->isDepthEnabled();
    // Resolving alone would not do: the reopened pass loads the multisampled surface, so its
    // samples have to be stored as well.
    const StoreAction store = msaa ? StoreAction::StoreAndMultisampleResolve : StoreAction::Store;
    renderer.endRenderTarget(store, depth ? store : StoreAction::DontCare);
    const unsigned l = level(mip);
    for (std::size_t i = 0; i < colorCount; ++i) {
        ForwardRendererRenderTarget* target = colors[i].target;
        // A swap is enough here, since drawing continues in the multisampled texture and the
        // resolved copy can be given away.
        if (msaa && !allLevels) {
            swap(i);
        } else if (!allLevels) {
            // Without multisampling the render surface is the one still being drawn into, so it
            // must stay in its slot and its content is copied.
            renderer.blit(target->getNonMsaaTarget(), l, target->getResolvedTargetForDrawing(), l);
        } else {
            for (unsigned each = 0; each < target->getLevelCount(); ++each)
                renderer.blit(target->getNonMsaaTarget(), each, target->getResolvedTargetForDrawing(), each);
        }
    }
    if (depthTarget && depthTarget->getNonMsaaTarget()) {
        if (msaa)
            depthTarget->swapPresentedAndRenderSurface();
        else
            renderer.blit(depthTarget->getNonMsaaTarget(), l, depthTarget->getOrCreateResolvedTarget(), l);
    }
    // Built only now because a swap or an exchange may have put other textures in the slots.
    RenderTargetDescriptor d = createRenderTargetDescriptor(msaa, depth, mip);
    d.colorLoadAction = LoadAction::Load;
    d.depthLoadAction = depth ? LoadAction::Load : LoadAction::DontCare;
    renderer.beginRenderTarget(d);
}

// Changes the multisample or depth switch in the middle of a pass while keeping the colour
// content. Returns true if the multisample mode changed; a change of depth alone still restarts
// the pass but returns false.
bool FrameBufferAttachments::switchMsaa(ForwardRenderer* renderer, std::int32_t mip, bool msaa, bool depth) {
    if (colorCount == 0 || !renderer)
        return false;
    ForwardRendererRenderTarget* first = colors[0].target;
    // If the pass was begun with a sample count of 1, a request for multisampling counts as no
    // change.
    const bool wantedMsaa = msaa && first->samples > 1;
    if (first->isMsaaEnabled() == wantedMsaa && first->isDepthEnabled() == depth)
        return false;
    const bool wasMsaa = first->isMsaaEnabled();
    const bool msaaChanged = wasMsaa != wantedMsaa;
    bool copyBack = false;
    if (msaaChanged) {
        // The first target's count is written to every attachment, so that all surfaces of the new
        // pass agree.
        const unsigned samples = first->samples;
        const StoreAction store = wasMsaa ? StoreAction::MultisampleResolve : StoreAction::Store;
        renderer->endRenderTarget(store, store);
        for (std::size_t i = 0; i < colorCount; ++i) {
            colors[i].target->msaaEnabled = wantedMsaa;
            colors[i].target->samples = samples;
        }
        if (depthTarget) {
            depthTarget->msaaEnabled = wantedMsaa;
            depthTarget->samples = samples;
        }
        // Going from single to multisampled, the new surface starts without the picture, so it has
        // to be redrawn. In the other direction the resolve has already put it into the render
        // surface, which the new pass loads.
        copyBack = !wasMsaa;
    } else {
        renderer->endRenderTarget(StoreAction::Store, depth ? StoreAction::Store : StoreAction::DontCare);
    }
    const unsigned l = level(mip);
    std::vector<ScreenTextureEffect::ColorDescriptor> copies;
    for (std::size_t i = 0; i < colorCount; ++i) {
        colors[i].target->depthEnabled = depth;
        // The swap must come before the copy is recorded: it moves the picture just drawn into the
        // presented slot, from which the quad reads while the pass resolves into the other
        // texture.
        if (copyBack)
            swap(i);
        copies.push_back({colors[i].target->getOrCreateResolvedTarget(), glm::vec4(1.0f), glm::mat3(1.0f), l});
    }
    // Depth content does not survive a switch: only a pass that keeps its depth buffer
    // presents the depth-stencil target.
    if (copyBack && depth && depthTarget)
        swap(SwapOptions::DepthOnly);
    RenderTargetDescriptor d = createRenderTargetDescriptor(wantedMsaa, depth, mip);
    // The quad replaces the colour content when copying back, so loading is needed only in the
    // other cases.
    d.colorLoadAction = copyBack ? LoadAction::DontCare : LoadAction::Load;
    d.depthLoadAction = depth ? LoadAction::Clear : LoadAction::DontCare;
    d.clearDepth = 1.0f;
    renderer->beginRenderTarget(d);
    // Has to follow beginRenderTarget, since the quad is drawn into the newly opened pass.
    if (copyBack)
        renderer->drawFullScreenQuad(copies);
    return msaaChanged;
}

}  // namespace BV::Diorel::Rendering
