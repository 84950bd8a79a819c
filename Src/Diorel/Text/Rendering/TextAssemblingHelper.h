#pragma once
// Copies rectangles of a glyph atlas into rectangles of the current render target: one
// textured quad per glyph, all drawn at once with the helper's own one-pass material.

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Common/Geometry/BVPoint.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/RectTransform.h"

namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {

class IRenderer;

namespace TextAssemblingConsts {
// 16-bit indices reach 65,536 vertices: four per quad.
inline constexpr std::size_t MAX_QUADS_PER_DRAW = 16384;
}  // namespace TextAssemblingConsts

class TextAssemblingHelper {
public:
    TextAssemblingHelper();
    ~TextAssemblingHelper();
    TextAssemblingHelper(const TextAssemblingHelper&) = delete;
    TextAssemblingHelper& operator=(const TextAssemblingHelper&) = delete;

    // Points the atlas texture at `texture`; the texture object is made once, then kept.
    void setAtlas(const std::shared_ptr<Graphics::INativeTexture>& texture);
    void setSourceAndTargetSize(const glm::vec2& source, const glm::vec2& target);
    // `rect` in target pixels, `region` in atlas pixels. Only QuarterTurn is looked at: the
    // atlas stores the region turned; any other rotation reads it as it stands.
    void addGlyph(const Rect<float>& rect, const RectTransform::Rotation& rotation, const Rect<int>& region);
    glm::vec2 transformPointToVert(BVPoint<int> point) const;
    glm::vec2 transformPointToUV(BVPoint<int> point) const;
    // Draws the quads added since the last draw, in batches the 16-bit indices can
    // address, and empties the lists (also when the renderer throws).
    void draw(IRenderer* renderer);

    const std::shared_ptr<Primitives::Texture>& getAtlasTexture() const { return atlasTexture_; }
    const std::shared_ptr<Primitives::Material>& getMaterial() const { return assemblingMaterial_; }
    const std::vector<glm::vec2>& positions() const { return positions_; }
    const std::vector<glm::vec2>& uvs() const { return uvs_; }
    const std::vector<uint16_t>& indices() const { return indices_; }

private:
    void drawBatch(IRenderer& renderer, std::size_t firstQuad, std::size_t quadCount);

    std::shared_ptr<Primitives::Texture> atlasTexture_;
    std::shared_ptr<Primitives::Material> assemblingMaterial_;
    glm::vec2 sourceSize_{0.0f};
    glm::vec2 targetSize_{1.0f};
    std::vector<glm::vec2> positions_;
    std::vector<glm::vec2> uvs_;
    std::vector<uint16_t> indices_;
};

}  // namespace BV::Diorel::Rendering
