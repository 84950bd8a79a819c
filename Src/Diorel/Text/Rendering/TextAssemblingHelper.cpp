/*
 * Collects glyph quads as lists of clip-space corners, atlas coordinates and indices, then packs
 * them into meshes for the renderer. Sizes must be set before quads are added, because points are
 * converted on arrival and not revisited. Drawing cuts the lists into batches, renders each with
 * the one assembling material and leaves the lists empty for the next pass. The atlas sits behind
 * a proxy provider, so its native texture can change while the texture object stays the same.
 */
#include "Src/Diorel/Text/Rendering/TextAssemblingHelper.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cstring>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

namespace BV::Diorel::Rendering {

TextAssemblingHelper::TextAssemblingHelper()
    : assemblingMaterial_(Primitives::Material::makeSinglePass(
          nullptr, "GeneratedTextAssemblingMaterial", "GeneratedTextAssemblingPass", "textassemble.glsl", true)) {
    Primitives::Pass& pass = *assemblingMaterial_->getPasses().front();
    // The quads are flat copies into the target, so neither their winding nor the depth already
    // there may reject them.
    pass.setTwoSided(true);
    pass.setDepthTest(false);
    pass.setBlendMode(Primitives::BlendMode::Normal);
    pass.setColorMask(glm::bvec4(true));
}

TextAssemblingHelper::~TextAssemblingHelper() = default;

void TextAssemblingHelper::setAtlas(const std::shared_ptr<Graphics::INativeTexture>& texture) {
    if (atlasTexture_) {
        // The first call creates the proxy even for a null texture, so later calls end up here and
        // holders of the texture object see the new atlas.
        if (auto proxy = std::dynamic_pointer_cast<Resources::ProxyTextureProvider>(atlasTexture_->getProvider()))
            proxy->update(texture);
        return;
    }
    auto provider = std::make_shared<Resources::ProxyTextureProvider>(nullptr, texture);
    atlasTexture_ = std::make_shared<Primitives::Texture>(nullptr, provider);
}

// Both sizes are divisors in the conversions below, so their components must be non-zero. Quads
// already added keep the scale they were converted with.
void TextAssemblingHelper::setSourceAndTargetSize(const glm::vec2& source, const glm::vec2& target) {
    sourceSize_ = source;
    targetSize_ = target;
}

// Maps 0 to the target size onto -1 to 1 on each axis: with a width of 100, x = 10 gives 0.1,
// doubled 0.2, minus one -0.8.
glm::vec2 TextAssemblingHelper::transformPointToVert(BVPoint<int> point) const {
    glm::vec2 q(static_cast<float>(point.x) / targetSize_.x, static_cast<float>(point.y) / targetSize_.y);
    q = q + q;
    return q + -1.0f;
}

glm::vec2 TextAssemblingHelper::transformPointToUV(BVPoint<int> point) const {
    return {static_cast<float>(point.x) / sourceSize_.x, static_cast<float>(point.y) / sourceSize_.y};
}

void TextAssemblingHelper::addGlyph(const Rect<float>& rect, const RectTransform::Rotation& rotation,
                                    const Rect<int>& region) {
    // Indices restart in every batch of a draw, so they count within the batch.
    const auto base = static_cast<uint16_t>(positions_.size() % (TextAssemblingConsts::MAX_QUADS_PER_DRAW * 4));
    // The edges are summed as floats and only then cut to whole pixels, so the drawn width can
    // differ from the rect's: x 10.7 and width 5.9 end at 16.6, which gives 10 to 16.
    const float right = rect.x + rect.width;
    const float top = rect.y + rect.height;
    const auto corner = [](float x, float y) { return BVPoint<int>{static_cast<int32_t>(x), static_cast<int32_t>(y)}; };
    // Corner order is left-top, left-bottom, right-bottom, right-top; the atlas coordinates below
    // must be pushed in the same order, since drawBatch pairs the two lists by position.
    positions_.push_back(transformPointToVert(corner(rect.x, top)));
    positions_.push_back(transformPointToVert(corner(rect.x, rect.y)));
    positions_.push_back(transformPointToVert(corner(right, rect.y)));
    positions_.push_back(transformPointToVert(corner(right, top)));
    // Two triangles share the diagonal from the first to the third corner. The last quad of a full
    // batch has base 65532 and so reaches 65535, the largest 16-bit value.
    for (uint16_t offset : {0, 1, 2, 0, 2, 3})
        indices_.push_back(static_cast<uint16_t>(base + offset));
    const BVPoint<int> a{region.x, region.y};
    const BVPoint<int> b{region.x + region.width, region.y + region.height};
    // For a turned region each corner takes the coordinate that the corner before it has in the
    // upright case, so left-top reads (b.x, a.y) instead of (a.x, a.y).
    if (rotation == RectTransform::Rotation::QuarterTurn) {
        uvs_.push_back(transformPointToUV({b.x, a.y}));
        uvs_.push_back(transformPointToUV({a.x, a.y}));
        uvs_.push_back(transformPointToUV({a.x, b.y}));
        uvs_.push_back(transformPointToUV({b.x, b.y}));
    } else {
        uvs_.push_back(transformPointToUV({a.x, a.y}));
        uvs_.push_back(transformPointToUV({a.x, b.y}));
        uvs_.push_back(transformPointToUV({b.x, b.y}));
        uvs_.push_back(transformPointToUV({b.x, a.y}));
    }
}

// The indices are copied without rebasing, so firstQuad must be a multiple of MAX_QUADS_PER_DRAW,
// where addGlyph restarted them at 0.
void TextAssemblingHelper::drawBatch(IRenderer& renderer, std::size_t firstQuad, std::size_t quadCount) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPosition2DAttribute(), Primitives::defaultTexture0Attribute()};
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
    provider->setVertexBufferDrawUsage(DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(DrawUsage::DynamicDraw);
    const std::size_t vertexCount = quadCount * 4;
    mesh->resizeVertices(vertexCount);
    mesh->resizeIndices(quadCount * 6);
    const uint32_t stride = mesh->layout.getVertexSize();
    const auto* position = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Position);
    const auto* texture = mesh->layout.getAttribute(Primitives::PredefinedAttribute::Texture0);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        // Position and coordinate are interleaved per vertex at the layout's offsets; 8 bytes are
        // the two floats of a glm::vec2.
        std::memcpy(mesh->vertices.data() + v * stride + position->offset, &positions_[firstQuad * 4 + v], 8);
        std::memcpy(mesh->vertices.data() + v * stride + texture->offset, &uvs_[firstQuad * 4 + v], 8);
    }
    std::memcpy(mesh->indices.data(), indices_.data() + firstQuad * 6, quadCount * 6 * sizeof(uint16_t));
    provider->update(mesh);
    const FlatPassId pass = renderer.getFlatContent().findOrAddMaterialPasses(*assemblingMaterial_);
    renderer.render(provider.get(), pass, glm::mat4(1.0f));
}

void TextAssemblingHelper::draw(IRenderer* renderer) {
    if (positions_.empty())
        return;
    // A failed draw must not leave its quads to be drawn again with the next pass's.
    struct Empty {
        TextAssemblingHelper& helper;
        ~Empty() {
            helper.positions_.clear();
            helper.uvs_.clear();
            helper.indices_.clear();
        }
    } empty{*this};
    // This check comes after the guard is set up, so a null renderer drops the pending quads too.
    if (!renderer)
        return;
    const std::size_t quads = positions_.size() / 4;
    // The last batch takes what is left: 20,000 quads give batches of 16,384 and 3,616.
    for (std::size_t first = 0; first < quads; first += TextAssemblingConsts::MAX_QUADS_PER_DRAW)
        drawBatch(*renderer, first, std::min(TextAssemblingConsts::MAX_QUADS_PER_DRAW, quads - first));
}

}  // namespace BV::Diorel::Rendering
