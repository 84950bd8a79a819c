/*
 * Turns an emoji symbol into a texture: the emoji system supplies a picture, its pixels are packed
 * and uploaded, and a proxy provider around the new texture becomes the chained provider. The
 * provider hands out no native texture of its own, so the picture is reached through that chain.
 * Its own transform turns the picture upright.
 */
#include "Src/Diorel/Resources/EmojiTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/internal/SystemImageTexture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

namespace {
// The columns are listed one by one, so this maps (u, v) to (u, 1 - v): v = 0.25 becomes 0.75.
const glm::mat3 VERTICAL_FLIP{{1, 0, 0}, {0, -1, 0}, {0, 1, 1}};

// Falls back to one shared default system when there is no scene or the scene has none. It is
// static, so the returned reference stays valid after the call.
const Infrastructure::EmojiSystem& emojiSystemOf(Scene* scene) {
    static const Infrastructure::EmojiSystem SCENELESS{};
    const Infrastructure::EmojiSystem* emoji =
        scene ? servicesOf(scene)->getSystem<Infrastructure::EmojiSystem>() : nullptr;
    return emoji ? *emoji : SCENELESS;
}

constexpr const char* NOT_RGBA = "EmojiTextureProvider: the emoji picture is not an RGBA image";
}  // namespace

// Setting the same symbol again draws and uploads it anew.
void EmojiTextureProvider::setUnicodeSymbol(const std::string& symbol) {
    unicodeSymbol_ = symbol;
    const std::shared_ptr<ImageObjC> image = emojiSystemOf(getScene()).getImageSync(symbol);
    if (!image)
        throw Exception("EmojiTextureProvider: no picture of the symbol");
    if (image->colorSpace != ColorSpace::RGBA)
        throw Exception(NOT_RGBA);
    const std::vector<uint8_t> pixels = packedRgbaPixels(*image, NOT_RGBA);
    std::shared_ptr<Graphics::INativeTexture> texture =
        createRgbaTexture(static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height), pixels.data());
    if (!texture)
        throw Exception("EmojiTextureProvider: the back end made no texture");
    auto proxy = std::make_shared<ProxyTextureProvider>(getScene());
    proxy->update(std::move(texture));
    // Replaced only after the last check that can throw, which is what keeps the earlier picture
    // on a failure.
    chainedProvider = std::move(proxy);
    // The new picture may differ in size from the one before, so the earlier initialization no
    // longer counts.
    initialized_ = false;
}

const glm::mat3& EmojiTextureProvider::getTransform() { return VERTICAL_FLIP; }

void EmojiTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void EmojiTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<EmojiTextureProvider, TextureProvider>("EmojiTextureProvider", INTERNAL);
    binder.addExternalMethod(
        "setUnicodeSymbol", [](EmojiTextureProvider& p, std::string symbol) { p.setUnicodeSymbol(symbol); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
