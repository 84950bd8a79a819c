/*
 * Moves pixels between callers, a GPU texture and an optional CPU copy. Script calls enter through
 * the typed array methods, which match the element type to the format, and go on to setPixelsRaw()
 * or getPixelsRaw(), which check the region. Writes go to the GPU texture and then to cpuCopy_ if
 * it exists; reads are served from cpuCopy_, which sync() fills from the GPU when it is absent.
 * Replay support, copying from another texture and the script binding build on the same
 * constructor and state.
 */
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

ProceduralTextureProvider::ProceduralTextureProvider(Scene* scene, uint32_t width, uint32_t height, Format format,
                                                     bool zeroFill)
    : TextureProvider(scene) {
    // The base name must be spelled out: this class's own empty initInternal() hides the overload
    // with five arguments. It also has to come before setZero(), which sizes its buffer from
    // width_, height_ and format_.
    TextureProvider::initInternal(width, height, format, 0, 0);
    Resolver* resolver = &Infrastructure::SharedResources::currentResolver();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.format = format;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::Single;
    // The shared pointer takes ownership of the raw pointer. A null result does not throw here:
    // setZero() skips its upload, and the first non-typed access through setPixelsRaw() or
    // getPixelsRaw() reports "No native texture".
    nativeTexture_.reset(resolver->createPlatformTexture(descriptor));
    if (zeroFill)
        setZero();
}

void ProceduralTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void ProceduralTextureProvider::checkRegion(const PixelRegion& region, std::size_t byteCount) const {
    // The sums are made in 64 bits so that they cannot wrap: x = 4294967295 with width 2 would
    // become 1 in 32 bits and pass. A region may touch the edge: on a texture 8 wide, x = 6 with
    // width 2 gives 8 and is accepted, while width 3 is refused.
    if (uint64_t{region.x} + region.width > width_ || uint64_t{region.y} + region.height > height_)
        throw Exception("Update region is out of bounds");
    // The byte count must match exactly, so a larger buffer is refused too. With 4 bytes per
    // texel, a region of 3 by 2 needs 24. As the bounds were checked first, the product never
    // exceeds the size of the whole texture.
    const uint64_t required = uint64_t{region.width} * region.height * bytesPerPixel(format_);
    if (byteCount != required)
        throw Exception("Amount of texture data provided is not the same as amount of data required");
}

void ProceduralTextureProvider::setPixelsRaw(const PixelRegion& region, const void* data, std::size_t byteCount) {
    if (!nativeTexture_)
        throw Exception("No native texture");
    // An empty region returns before checkRegion(), so its position and byte count are not looked
    // at. The product needs 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass for empty,
    // whereas here it goes on to the bounds check.
    if (uint64_t{region.width} * region.height == 0)
        return;
    checkRegion(region, byteCount);
    setPixelsRawInternal(region, data);
}

// Relies on its caller: the region must have passed checkRegion() and nativeTexture_ must be set,
// as neither is tested again.
void ProceduralTextureProvider::setPixelsRawInternal(const PixelRegion& region, const void* data) {
    nativeTexture_->update(region.x, region.y, 0, region.width, region.height, 0, data, 0);
    if (!cpuCopy_)
        return;
    const std::size_t bpp = bytesPerPixel(format_);
    const std::size_t sourceRow = static_cast<std::size_t>(region.width) * bpp;
    const auto* source = static_cast<const uint8_t*>(data);
    // The source is packed to the region's width, the copy to the texture's. For a texture 8 wide
    // with 4 bytes per texel, rowBytes() is 32; the region x 2, y 1, 3 by 2 puts source bytes 0 to
    // 11 at offset 40 and bytes 12 to 23 at offset 72.
    for (uint32_t row = 0; row < region.height; ++row)
        std::memcpy(cpuCopy_->data() + (region.y + row) * rowBytes() + region.x * bpp, source + row * sourceRow,
                    sourceRow);
}

// The first read pays for a whole read-back even when the region is a single texel. Every check
// and the read-back come before the first byte is written, so a call that throws leaves the
// destination untouched.
void ProceduralTextureProvider::getPixelsRaw(const PixelRegion& region, void* destination, std::size_t byteCount) {
    if (!nativeTexture_)
        throw Exception("No native texture");
    if (uint64_t{region.width} * region.height == 0)
        return;
    checkRegion(region, byteCount);
    // sync() either fills cpuCopy_ or throws, which is why the copy is used below without another
    // test.
    if (!cpuCopy_)
        sync();
    const std::size_t bpp = bytesPerPixel(format_);
    const std::size_t destinationRow = static_cast<std::size_t>(region.width) * bpp;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t row = 0; row < region.height; ++row)
        std::memcpy(out + row * destinationRow, cpuCopy_->data() + (region.y + row) * rowBytes() + region.x * bpp,
                    destinationRow);
}

// Needs a scene for its graphics, so a provider made without one can be written but not read.
// Calling it directly replaces a copy that already exists, which picks up content that reached the
// texture by a render or a texture copy since the last read-back.
void ProceduralTextureProvider::sync() {
    Scene* scene = getScene();
    if (!scene)
        throw Exception("[ProceduralTextureProvider] can't get pixels, because scene is nullptr!");
    auto acquired = acquire(NoArgs(), true);
    if (acquired.status != LoadStatus::Loaded || !acquired.resource)
        throw Exception("[ProceduralTextureProvider] texture should be loaded");
    // The old copy goes before the read-back, so if a later step throws, the next read tries again
    // and does not return outdated pixels. The throws above this line leave the old copy in place.
    cpuCopy_.reset();
    // glm takes columns, so this matrix sends (u, v, 1) to (u, 1 - v, 1): v = 0.25 becomes 0.75.
    // In the product below it stands on the left and therefore acts after getTransform().
    const glm::mat3 flip(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 1, 1));
    std::shared_ptr<ImageObjC> image = Primitives::requireGraphics(scene).read(
        *acquired.resource, static_cast<int32_t>(width_), static_cast<int32_t>(height_), flip * getTransform(), true);
    // Counted before the image is examined, so a read-back that returns an unusable image is
    // included.
    ++readBacks_;
    if (!image || !image->data || image->width != static_cast<int32_t>(width_) ||
        image->height != static_cast<int32_t>(height_))
        throw Exception("[ProceduralTextureProvider] texture read back failed");
    // The read-back may hold more channels than the texture (one- and two-channel
    // textures come back as four): each texel keeps its own leading bytes.
    const std::size_t bpp = bytesPerPixel(format_);
    // The clamp matters because of the unsigned cast: a value of -1 would turn into a huge size
    // and pass the test below.
    const std::size_t imageBpp = static_cast<std::size_t>(std::max(image->bytesPerPixel, 1));
    if (imageBpp < bpp)
        throw Exception("[ProceduralTextureProvider] texture read back failed");
    // Filled as a local and moved into cpuCopy_ at the very end, so the member never holds a
    // partly converted image.
    std::vector<uint8_t> copy(rowBytes() * height_);
    for (uint32_t y = 0; y < height_; ++y) {
        // Source rows advance by the image's own bytesPerRow, which may be larger than the pixels
        // need; the copy's rows are packed. Hence the work goes row by row even when the texel
        // sizes agree.
        const uint8_t* source = image->data + y * image->bytesPerRow;
        uint8_t* row = copy.data() + y * rowBytes();
        if (imageBpp == bpp) {
            std::memcpy(row, source, rowBytes());
            continue;
        }
        // With 1 byte per texel kept out of 4, texel x = 3 takes source byte 12 and stores it at
        // byte 3 of the row.
        for (uint32_t x = 0; x < width_; ++x)
            std::memcpy(row + x * bpp, source + x * imageBpp, bpp);
    }
    cpuCopy_ = std::move(copy);
}

// The memory copy is patched only when a read made it: until then a read must see what
// reached the texture by other ways too (a copy, a render), so it reads back.
void ProceduralTextureProvider::setZero() {
    // A texture with a zero side, or a format of zero bytes per texel, gives an empty buffer, and
    // the upload is then skipped.
    const std::vector<uint8_t> zeros(rowBytes() * height_, 0);
    if (nativeTexture_ && !zeros.empty())
        nativeTexture_->update(0, 0, 0, width_, height_, 0, zeros.data(), 0);
    // An existing copy is cleared in place and stays usable, so the next read needs no read-back.
    if (cpuCopy_)
        std::fill(cpuCopy_->begin(), cpuCopy_->end(), uint8_t{0});
}

namespace {
// Both range tests depend on the numeric order of Format: 1 to 3 go with uint8_t arrays, 4 to 6
// with float arrays, and a value outside both ranges, such as 0, is refused by either kind of
// call. Renumbering the enum or adding a format means revisiting them.
bool isByteFormat(Graphics::INativeTexture::Format format) {
    const auto value = static_cast<int>(format);
    return value >= 1 && value <= 3;
}
bool isFloatFormat(Graphics::INativeTexture::Format format) {
    const auto value = static_cast<int>(format);
    return value >= 4 && value <= 6;
}
}  // namespace

void ProceduralTextureProvider::setPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                                        const std::shared_ptr<Duk::DukTypedArray<uint8_t>>& array) {
    if (!isByteFormat(format_))
        throw Exception("Incorrect typed array type for texture color space");
    // For uint8_t the element count is already the byte count, so it is passed on unscaled.
    setPixelsRaw({x, y, w, h}, array->data, array->count());
}

void ProceduralTextureProvider::getPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                                        const std::shared_ptr<Duk::DukTypedArray<uint8_t>>& array) {
    if (!isByteFormat(format_))
        throw Exception("Incorrect typed array type for texture color space");
    getPixelsRaw({x, y, w, h}, array->data, array->count());
}

void ProceduralTextureProvider::setPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                                        const std::shared_ptr<Duk::DukTypedArray<float>>& array) {
    if (!isFloatFormat(format_))
        throw Exception("Incorrect typed array type for texture color space");
    // count() is in floats while setPixelsRaw() expects bytes: 6 floats are passed as 24. The
    // result must still equal the region's exact size.
    setPixelsRaw({x, y, w, h}, array->data, array->count() * 4);
}

void ProceduralTextureProvider::getPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                                        const std::shared_ptr<Duk::DukTypedArray<float>>& array) {
    if (!isFloatFormat(format_))
        throw Exception("Incorrect typed array type for texture color space");
    // The pixels are written straight into the script's array, which must already have the
    // region's exact length; it is never resized here.
    getPixelsRaw({x, y, w, h}, array->data, array->count() * 4);
}

void ProceduralTextureProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

// Replaces whatever the table held, so recording again does not append. Entry i belongs to
// resource i.
void ProceduralTextureProvider::recordResourcesToReplay(ReplayTable* table,
                                                        std::span<const IReplayResource* const> resources,
                                                        ReplayResourceRegistry&) {
    table->entries.assign(resources.size(), ReplayEntry{});
}

void ProceduralTextureProvider::finalizeRecording(ReplayTable*, ReplayResourceRegistry&) {}

void ProceduralTextureProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<ProceduralTextureProvider>>& providers,
    const ReplayResourceLoader&) {
    // Surplus providers are dropped and new slots start null. A provider already in its slot is
    // kept as it is, without comparing its size with the entry's.
    providers.resize(table->entries.size());
    for (std::size_t i = 0; i < providers.size(); ++i) {
        const ReplayEntry& entry = table->entries[i];
        // The entry carries no format; format 0 is Unknown here, which no back end makes.
        if (!providers[i])
            providers[i] =
                std::make_shared<ProceduralTextureProvider>(nullptr, entry.width, entry.height, Format::RGBA8, false);
        if (entry.replayIndex != NO_REPLAY_UID && providers[i]->nativeTexture_)
            providers[i]->nativeTexture_->update(nullptr, 0);
    }
}

std::shared_ptr<Primitives::Texture> ProceduralTextureProvider::createFromTexture(
    const std::shared_ptr<Primitives::Texture>& source) {
    if (!source)
        throw Exception("[ProceduralTextureProvider] source texture cannot be nullptr");
    Scene* scene = source->getScene();
    // Zero filling is turned off because copyTexture() supplies the content. The provider has no
    // CPU copy yet, so the first getPixels call reads the copied content back from the GPU.
    auto provider = std::make_shared<ProceduralTextureProvider>(scene, source->getWidth(), source->getHeight(),
                                                                source->getColorspace(), false);
    auto texture = std::make_shared<Primitives::Texture>(scene, provider);
    Primitives::requireGraphics(scene).copyTexture(source, texture);
    return texture;
}

void ProceduralTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Bytes = std::shared_ptr<Duk::DukTypedArray<uint8_t>>;
    using Floats = std::shared_ptr<Duk::DukTypedArray<float>>;
    using Self = ProceduralTextureProvider;
    binder.beginClass<Self, TextureProvider>("ProceduralTextureProvider", PUBLIC);
    // The array's type in the lambda's signature picks the overload: Bytes leads to the uint8_t
    // version, Floats to the float version.
    auto setBytes = [](Self& self, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Bytes array) {
        self.setPixelsWithTypedArray(x, y, w, h, array);
    };
    auto getBytes = [](Self& self, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Bytes array) {
        self.getPixelsWithTypedArray(x, y, w, h, array);
    };
    // setPixels and setPixelsUint8 share one lambda, as do getPixels and getPixelsUint8, so the
    // public and internal names cannot drift apart.
    binder.addExternalMethod("setPixels", setBytes, PUBLIC);
    binder.addExternalMethod("getPixels", getBytes, PUBLIC);
    binder.addExternalMethod("setPixelsUint8", setBytes, INTERNAL);
    binder.addExternalMethod(
        "setPixelsFloat32",
        [](Self& self, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Floats array) {
            self.setPixelsWithTypedArray(x, y, w, h, array);
        },
        INTERNAL);
    binder.addExternalMethod("getPixelsUint8", getBytes, INTERNAL);
    binder.addExternalMethod(
        "getPixelsFloat32",
        [](Self& self, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Floats array) {
            self.getPixelsWithTypedArray(x, y, w, h, array);
        },
        INTERNAL);
    // The getter returns getBaseTransform(), whereas sync() works with getTransform().
    binder.addProperty(
        "transform", [](Self& self) { return self.getBaseTransform(); },
        [](Self& self, glm::mat3 transform) { self.setTransform(transform); }, INTERNAL);
    binder.endClass();
    // A scope with the class's name carries the factory, because it has no Self argument and is
    // called without an instance.
    binder.beginScope("ProceduralTextureProvider", PUBLIC);
    binder.addNativeFunction(
        "createFromTexture", [](std::shared_ptr<Primitives::Texture> source) { return createFromTexture(source); },
        PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
