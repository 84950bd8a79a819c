/*
 * Shows one image, looked up by its key in the ResourceManager, as a single-channel texture.
 * setKey drops the former texture and calls load, which finds the image, makes a texture of its
 * size and copies one byte per pixel into it. The load status is the guard: Loaded makes load
 * return at once, and clear sets it back to Idle. An image that is not there yet leaves the status
 * alone, so a later load tries again.
 */
#include "Src/Diorel/Resources/MaskTextureProvider.h"

#include <cstdint>
#include <vector>

#include "Src/Diorel/Resources/NativeTextureUpload.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/OpenGL/Textures/ResourceManager.h"

namespace BV::Diorel::Resources {

namespace {
// The image's first channel, rows packed: the texture holds one byte per texel whatever
// the image's colour space.
const unsigned char* firstChannel(const ImageObjC& image, std::vector<unsigned char>& storage) {
    if (image.bytesPerPixel <= 1)
        return packedPixels(image, storage);
    // Takes the first byte of each pixel. With 2 x 2 pixels of 4 bytes and 12 bytes per row, the
    // pixel at x 1, y 1 is read from data[12 + 4] and lands in storage[3].
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    storage.resize(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* row = image.data + y * image.bytesPerRow;
        for (std::size_t x = 0; x < width; ++x)
            storage[y * width + x] = row[x * static_cast<std::size_t>(image.bytesPerPixel)];
    }
    return storage.data();
}
}  // namespace

MaskTextureProvider::MaskTextureProvider(Scene* scene) : TextureProvider(scene) { loadStatus_ = LoadStatus::Idle; }

MaskTextureProvider::~MaskTextureProvider() = default;

void MaskTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", typeNameString);
}

void MaskTextureProvider::clear() {
    outputTexture_.reset();
    loadStatus_ = LoadStatus::Idle;
}

void MaskTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void MaskTextureProvider::setKey(const std::string& key) {
    imageKey_ = key;
    // clear has to come before load: with the status still Loaded, load would return and keep the
    // old picture. Setting the same key again therefore copies the image afresh.
    clear();
    load(LoadHint{});
}

void MaskTextureProvider::load(LoadHint) {
    if (loadStatus_ == LoadStatus::Loaded)
        return;
    BV::ResourceManager* resources = imageKey_.empty() ? nullptr : BV::ResourceManager::Instance();
    const std::shared_ptr<ImageObjC> image = resources ? resources->getMappedImage(imageKey_) : nullptr;
    const bool usable = image && image->hasData() && image->width > 0 && image->height > 0;
    if (!outputTexture_ && usable)
        reinitializeTexture(image);
    if (!outputTexture_ || !usable)
        return;
    // A texture made earlier by a direct call of reinitializeTexture may have another size than
    // the image now found under the key.
    if (outputTexture_->getWidth() != static_cast<std::uint32_t>(image->width) ||
        outputTexture_->getHeight() != static_cast<std::uint32_t>(image->height))
        reinitializeTexture(image);
    std::vector<unsigned char> storage;
    outputTexture_->update(firstChannel(*image, storage), 0);
    loadStatus_ = LoadStatus::Loaded;
}

void MaskTextureProvider::reinitializeTexture(const std::shared_ptr<ImageObjC>& image) {
    if (!image)
        return;
    // clear also sets the status to Idle: the texture made below gets no pixels yet, and load
    // marks it Loaded after filling it.
    clear();
    const auto width = static_cast<std::uint32_t>(image->width);
    const auto height = static_cast<std::uint32_t>(image->height);
    TextureProvider::initInternal(width, height, Format::Luminance8, 0, 0);
    outputTexture_ = createNativeTexture(width, height, Format::Luminance8, nullptr, 0, typeNameString);
}

void MaskTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<MaskTextureProvider, TextureProvider>("MaskTextureProvider", INTERNAL);
    binder.addExternalMethod(
        "setKey", [](MaskTextureProvider& self, const std::string& key) { self.setKey(key); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
