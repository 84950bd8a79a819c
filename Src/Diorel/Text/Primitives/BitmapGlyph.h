#pragma once
// The glyph of a colour bitmap font: a region of a packed glyph atlas, with the ascent and
// descent of the strike it came from. Its box is the region placed at the bitmap's offset;
// it has no font and no advances.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Infrastructure/TexturePacker.h"
#include "Src/Diorel/Text/Primitives/Glyph.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Primitives {

class Texture;

class BitmapGlyph : public Glyph {
public:
    using Region = std::shared_ptr<Infrastructure::TexturePacker::PackedTextureRef>;

    BitmapGlyph(Scene* scene, std::string characters, int32_t index, Region region, glm::vec2 offset, int32_t ascent,
                int32_t descent);
    ~BitmapGlyph() override;

    bool isOfType(std::string_view name) const override;

    // Scales the box by target / ascent (nothing for an ascent of 0); the ascent stays.
    void matchAscent(int32_t targetAscent);
    int32_t getAscent() const { return ascent_; }
    int32_t getDescent() const { return descent_; }

    // The region's pixels read back from the atlas, upright (a rotated region comes back
    // with its width and height swapped); null when the atlas is gone or there is no
    // graphics service.
    std::shared_ptr<ImageObjC> readPixels() const;
    // A silhouette builder over readPixels(), read back anew on every call; null when
    // readPixels() is.
    std::shared_ptr<ExtrudedMeshBuilder> getMeshBuilder() override;
    // A new texture over a new proxy provider that shows the region.
    std::shared_ptr<Texture> createTexture() const;

    // The class "BitmapGlyph".
    static void bindScript(Scripting::Binder& binder);

private:
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    Scene* scene_ = nullptr;
    Region packedTexture_;
};

}  // namespace BV::Diorel::Primitives
