#include "Src/Diorel/Resources/EmojiTextureProvider.h"

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Infrastructure/EmojiSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Resolver.h"
#include "Src/Diorel/Rendering/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/IResourceProviderVisitor.h"
#include "Src/Diorel/Resources/ProxyTextureProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

namespace {
const glm::mat3 VERTICAL_FLIP{{1, 0, 0}, {0, -1, 0}, {0, 1, 1}};

const Infrastructure::EmojiSystem& emojiSystemOf(Scene* scene) {
    static const Infrastructure::EmojiSystem SCENELESS;
    if (scene)
        for (const auto& system : scene->getSystems())
            if (auto* emoji = dynamic_cast<const Infrastructure::EmojiSystem*>(system.get()))
                return *emoji;
    return SCENELESS;
}

// Tightly packed RGBA rows of the picture, whatever its stride.
std::vector<uint8_t> rgbaPixels(const ImageObjC& image) {
    if (!image.hasData() || image.width <= 0 || image.height <= 0 || image.colorSpace != ColorSpace::RGBA ||
        image.bytesPerRow < uint64_t(image.width) * 4)
        throw Exception("EmojiTextureProvider: the emoji picture is not an RGBA image");
    const std::size_t row = std::size_t(image.width) * 4;
    std::vector<uint8_t> pixels(row * image.height);
    for (int32_t y = 0; y < image.height; ++y)
        std::copy_n(image.data + std::size_t(y) * image.bytesPerRow, row, pixels.data() + y * row);
    return pixels;
}
}  // namespace

void EmojiTextureProvider::setUnicodeSymbol(const std::string& symbol) {
    unicodeSymbol_ = symbol;
    const std::shared_ptr<ImageObjC> image = emojiSystemOf(getScene()).getImageSync(symbol);
    if (!image)
        throw Exception("EmojiTextureProvider: no picture of the symbol");
    const std::vector<uint8_t> pixels = rgbaPixels(*image);
    Resolver* resolver = Infrastructure::SharedResources::current().getResolver();
    if (!resolver)
        throw Exception("resolver cannot be nullptr");
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = static_cast<uint32_t>(image->width);
    descriptor.height = static_cast<uint32_t>(image->height);
    descriptor.format = Format::RGBA8;
    descriptor.data = pixels.data();
    std::shared_ptr<Graphics::INativeTexture> texture(resolver->createPlatformTexture(descriptor));
    if (!texture)
        throw Exception("EmojiTextureProvider: the back end made no texture");
    auto proxy = std::make_shared<ProxyTextureProvider>(getScene());
    proxy->update(std::move(texture));
    chainedProvider = std::move(proxy);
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
