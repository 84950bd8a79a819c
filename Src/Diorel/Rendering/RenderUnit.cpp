/*
 * Builds, orders and prints the draw units of a camera. The builder turns a visual's materials
 * into one unit per pass, with the depth and the opaque and colour flags fixed at construction;
 * the comparator reads those fields, and the merge sort applies it to a list of indices, leaving
 * the units where they are. Separately, a clear from a texture is reduced to a colour clear or to
 * none when the texture is a known one.
 */
#include "Src/Diorel/Rendering/RenderUnit.h"

#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

#include <glm/geometric.hpp>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace BV::Diorel::Rendering {

namespace {
using Primitives::BlendMode;

// Modes sorted with the opaque units; units in any other mode are depth-sorted.
bool blendsLikeOpaque(BlendMode mode) {
    return mode == BlendMode::AlphaToCoverage || mode == BlendMode::Disabled || mode == BlendMode::AlphaTest;
}

// A visual marked to sort as transparent is not counted here even without a pass, so it keeps its
// place among the depth-sorted units.
bool isPassless(const RenderUnit& unit) { return unit.passId.isNone() && !unit.sortAsTransparent; }
}  // namespace

// Without a pass the last two arguments have no effect: the unit counts as writing colour, and as
// opaque unless it is transparent. A transparent unit is never opaque and always counts as writing
// colour, whatever its blend mode and mask say.
RenderUnit::RenderUnit(FlatVisualId visual, FlatPassId pass, std::int32_t order, std::int32_t internalOrder,
                       float depth, bool transparent, FlatCameraId camera, VisualType type, bool opaqueBlend,
                       bool writesRgb)
    : visualId(visual),
      passId(pass),
      cameraId(camera),
      visualType(type),
      renderOrder(order),
      internalRenderOrder(internalOrder),
      cameraDepth(depth),
      sortAsTransparent(transparent),
      isOpaque((opaqueBlend || pass.isNone()) && !transparent),
      writesColor(pass.isNone() || transparent || writesRgb) {}

std::string RenderUnit::toString() const {
    char buffer[512];
    // The depth goes in as text: "%f" would follow the process's decimal separator.
    const std::string depth = NumberText::fixed(static_cast<double>(cameraDepth));
    std::snprintf(buffer, sizeof buffer,
                  "===renderUnit fields===\nthis: %p\nvisualId: %d\npassId: %d\nvisualType: %d\nrenderOrder: "
                  "%d:%d\ncameraDepth: %s\nusesDepthBuffer: %d\nusesMSAA: %d\nusesDepthTest: %d\nusesDepthWrite: "
                  "%d\nrendererPlugin: %p\ncameraId: %u\nbatched size: %lu \n",
                  static_cast<const void*>(this), visualId.value, passId.value, static_cast<int>(visualType),
                  renderOrder, internalRenderOrder, depth.c_str(), usesDepthBuffer ? 1 : 0, usesMSAA ? 1 : 0,
                  usesDepthTest ? 1 : 0, usesDepthWrite ? 1 : 0, static_cast<const void*>(rendererPlugin),
                  static_cast<unsigned>(cameraId.value), static_cast<unsigned long>(batched.size()));
    std::string text = buffer;
    // Batched units print themselves in turn, each after a line with the address of its parent.
    for (const RenderUnit& child : batched) {
        std::snprintf(buffer, sizeof buffer, "==child of: %p==\n", static_cast<const void*>(this));
        text += buffer;
        text += child.toString();
    }
    return text;
}

// Keys are tried from strongest to weakest, and the first difference decides. The two explicit
// orders therefore override everything below them.
bool RenderUnitComparator::operator()(const RenderUnit& a, const RenderUnit& b) const {
    if (a.renderOrder != b.renderOrder)
        return a.renderOrder < b.renderOrder;
    if (a.internalRenderOrder != b.internalRenderOrder)
        return a.internalRenderOrder < b.internalRenderOrder;
    // Within one order, Liquify units are drawn after all others.
    const bool liquifyA = a.visualType == RenderUnit::VisualType::Liquify;
    const bool liquifyB = b.visualType == RenderUnit::VisualType::Liquify;
    if (liquifyA != liquifyB)
        return liquifyB;
    const bool passlessA = isPassless(a), passlessB = isPassless(b);
    if (passlessA != passlessB)
        return passlessA;
    if (a.isOpaque != b.isOpaque)
        return a.isOpaque;
    // Units that leave colour untouched, such as depth-only ones, go ahead of those that write it.
    if (a.writesColor != b.writesColor)
        return !a.writesColor;
    // Transparent units go back to front; a NaN difference counts as equal.
    if (!a.isOpaque && std::fabs(a.cameraDepth - b.cameraDepth) >= FLT_EPSILON)
        return a.cameraDepth > b.cameraDepth;
    // The sequence numbers restart for each call that adds a visual's units, so they are compared
    // only within one visual. Otherwise the pass id breaks the tie.
    if (a.visualId == b.visualId && a.passSequence != b.passSequence)
        return a.passSequence < b.passSequence;
    return a.passId.value < b.passId.value;
}

// Each value in order must be a valid index into units. The caller's scratch buffer is resized to
// match and can be reused between calls.
void stableSortUnits(std::span<const RenderUnit> units, std::vector<std::uint64_t>& order,
                     std::vector<std::uint64_t>& scratch) {
    const std::size_t n = order.size();
    if (n < 2)
        return;
    const RenderUnitComparator before;
    scratch.resize(n);
    // Bottom-up merge: runs of width 1, 2, 4 ... ; a right element moves ahead of a
    // left one only when it is strictly before it, which keeps ties in place.
    std::uint64_t* from = order.data();
    std::uint64_t* to = scratch.data();
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            // Clamping to n handles the short run at the end: with n = 5 and width 2, the last run
            // has left 4 and middle and right 5, so it is simply copied.
            const std::size_t middle = std::min(left + width, n);
            const std::size_t right = std::min(left + 2 * width, n);
            std::size_t i = left, j = middle, k = left;
            while (i < middle && j < right)
                to[k++] = before(units[from[j]], units[from[i]]) ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < right)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in scratch. Five elements take three passes
    // (widths 1, 2 and 4), so they are copied back; four take two and are already in place.
    if (from != order.data())
        std::copy(from, from + n, order.data());
}

// Appends to units, which must be set beforehand along with cameraId, cameraAxis and depthOffset.
void RenderUnitListBuilderBase::addRenderUnitsForMaterials(const FlatContent& content, FlatVisualId visual,
                                                           RenderUnit::VisualType type, bool takeDepthFromPass,
                                                           std::span<const FlatPassId> materials) {
    const FlatVisualSrc& record = content.getSrc().visuals.at(visual.index());
    // The comparator draws larger values first. With axis (0, 0, 1) and offset 10, a centre at z =
    // 4 gets depth 6 and is drawn before one at z = 7 with depth 3.
    const float depth = depthOffset - glm::dot(cameraAxis, record.worldCenter);
    const bool transparent = record.flags & FlatVisualSrc::SortAsTransparent;
    std::uint8_t sequence = 0;
    bool added = false;
    for (FlatPassId first : materials) {
        if (first.isNone())
            continue;
        const std::uint8_t count = content.getPass(first).passCount;
        // A material names its first pass, and the others follow at consecutive indices.
        for (std::uint8_t k = 0; k < count; ++k) {
            const FlatPassId id(first.index() + k);
            const FlatPass& pass = content.getPass(id);
            RenderUnit& unit = units->emplace_back(
                visual, id, record.renderOrder, record.internalRenderOrder, depth, transparent, cameraId, type,
                blendsLikeOpaque(pass.blendState.blendMode), (pass.colorMask & 7) != 0);
            if (takeDepthFromPass) {
                unit.usesDepthTest = pass.flags & FlatPass::DepthTest;
                unit.usesDepthWrite = pass.flags & FlatPass::DepthWrite;
            }
            // Counts on across materials: one with two passes followed by one with a single pass
            // yields 0, 1, 2, which keeps them in list order when sorted.
            unit.passSequence = sequence++;
            added = true;
        }
    }
    // An empty list, or one holding only empty ids, still yields one unit without a pass, so the
    // visual keeps its place in the draw order.
    if (!added) {
        RenderUnit& unit = units->emplace_back(visual, FlatPassId{}, record.renderOrder, record.internalRenderOrder,
                                               depth, transparent, cameraId, type, false, false);
        unit.usesDepthTest = takeDepthFromPass;
        unit.usesDepthWrite = takeDepthFromPass;
    }
}

ClearColorOptionInputsOptimization::Result ClearColorOptionInputsOptimization::optimizeClearColorOption(
    Resources::TextureProvider* input, std::uint8_t option, Resources::RenderTargetProvider* target) {
    using Option = Resources::RenderTargetProvider::ClearColorOption;
    Result result;
    if (!input)
        return result;
    // From here on, an unchanged result hands back the caller's own option and input.
    result.option = option;
    result.inputTexture = input;
    if (option != static_cast<std::uint8_t>(Option::Background) &&
        option != static_cast<std::uint8_t>(Option::CustomTexture) &&
        option != static_cast<std::uint8_t>(Option::EnableLegacy))
        return result;
    auto acquired = input->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        return result;
    Graphics::INativeTexture* texture = acquired.resource;
    if (auto* resources = Infrastructure::SharedResources::currentOrNull()) {
        using Predefined = Infrastructure::PredefinedTexture;
        const std::pair<Predefined, glm::vec4> solids[] = {{Predefined::TransparentBlack, glm::vec4(0, 0, 0, 0)},
                                                           {Predefined::SolidBlack, glm::vec4(0, 0, 0, 1)},
                                                           {Predefined::TransparentWhite, glm::vec4(1, 1, 1, 0)},
                                                           {Predefined::SolidWhite, glm::vec4(1, 1, 1, 1)}};
        for (const auto& [index, colour] : solids) {
            // Matches by identity, not by pixels: another texture of the same solid colour is left
            // alone.
            if (resources->getPredefinedNativeTexture(index).get() == texture)
                return {true, static_cast<std::uint8_t>(Option::CustomColor), colour, nullptr};
        }
    }
    // Clearing a target from its own texture would put back what it already holds, so the clear is
    // dropped. This is tried only with MSAA off.
    if (target && !target->useMSAA()) {
        auto* renderTarget = target->getRenderTarget();
        if (renderTarget && renderTarget->getNativeTexture().get() == texture)
            return {true, static_cast<std::uint8_t>(Option::None), glm::vec4(0.0f), nullptr};
    }
    return result;
}

}  // namespace BV::Diorel::Rendering
