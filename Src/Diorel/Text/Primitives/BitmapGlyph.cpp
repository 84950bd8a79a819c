/*
 * Holds a glyph cut from a packed atlas and hands its picture on as pixels, as a builder for an
 * extruded mesh or as a texture. The constructor derives the box from the region; readPixels
 * fetches the image through the scene's graphics service, and getMeshBuilder builds on that image.
 * The region is held by shared pointer, while the scene is a raw pointer that must stay valid as
 * long as the glyph uses it.
 */
#include "Src/Diorel/Text/Primitives/BitmapGlyph.h"

#include <utility>

#include "Src/Diorel/Text/Primitives/ExtrudedMeshBuilder.h"
#include "Src/Diorel/Text/Primitives/TextureMeshBuilder.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

BitmapGlyph::BitmapGlyph(Scene* scene, std::string text, int32_t glyphIndex, Region region, glm::vec2 offset,
                         int32_t ascent, int32_t descent)
    : Glyph(std::move(text), glyphIndex),
      ascent_(ascent),
      descent_(descent),
      scene_(scene),
      packedTexture_(std::move(region)) {
    // A 20 by 30 region at offset (2, -5) gives a box from 2 to 22 and from -5 to 25. Without a
    // region the box stays as the base class left it.
    if (packedTexture_) {
        boundingBox.xMin = offset.x;
        boundingBox.xMax = static_cast<float>(packedTexture_->region.width) + offset.x;
        boundingBox.yMin = offset.y;
        boundingBox.yMax = static_cast<float>(packedTexture_->region.height) + offset.y;
    }
}

BitmapGlyph::~BitmapGlyph() = default;

bool BitmapGlyph::isOfType(std::string_view name) const { return name == "BitmapGlyph" || Glyph::isOfType(name); }

void BitmapGlyph::matchAscent(int32_t targetAscent) {
    if (ascent_ == 0)
        return;
    // Works on the current box, so calls multiply: ascent 20 and target 10 halve it, and a second
    // such call leaves a quarter.
    const float scale = static_cast<float>(targetAscent) / static_cast<float>(ascent_);
    boundingBox.xMin *= scale;
    boundingBox.yMin *= scale;
    boundingBox.xMax *= scale;
    boundingBox.yMax *= scale;
}

std::shared_ptr<ImageObjC> BitmapGlyph::readPixels() const {
    if (!packedTexture_ || !scene_)
        return {};
    // The region refers to its atlas weakly; the lock keeps the atlas alive until the read
    // returns.
    const std::shared_ptr<Graphics::INativeTexture> atlas = packedTexture_->atlasTexture.lock();
    Rendering::IGraphics* graphics = servicesOf(scene_)->getGraphics();
    if (!atlas || !graphics)
        return {};
    int32_t width = packedTexture_->region.width;
    int32_t height = packedTexture_->region.height;
    if (packedTexture_->rotated)
        std::swap(width, height);
    return graphics->read(*atlas, width, height, packedTexture_->getTransform(), false);
}

std::shared_ptr<ExtrudedMeshBuilder> BitmapGlyph::getMeshBuilder() {
    std::shared_ptr<ImageObjC> image = readPixels();
    if (!image)
        return {};
    // An image implies a region, so no second check is needed. The swap must match the one in
    // readPixels.
    int32_t width = packedTexture_->region.width;
    int32_t height = packedTexture_->region.height;
    if (packedTexture_->rotated)
        std::swap(width, height);
    return std::make_shared<TextureMeshBuilder>(std::move(image), width, height);
}

std::shared_ptr<Texture> BitmapGlyph::createTexture() const {
    auto provider = std::make_shared<Resources::ProxyTextureProvider>(scene_, packedTexture_);
    return std::make_shared<Texture>(scene_, std::move(provider));
}

void BitmapGlyph::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<BitmapGlyph, Glyph>("BitmapGlyph", INTERNAL);
    binder.addMethod("createTexture", &BitmapGlyph::createTexture, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
