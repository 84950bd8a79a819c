/*
 * Creates Metal textures from engine descriptors and fills them along two paths. Raw bytes go
 * straight in through update(), which replaces regions from the CPU, while decoded images are
 * first put into Metal buffers and queued as upload jobs, which executeUpload() later records as
 * blit copies. The two paths want different storage: createInplace() asks for shared memory where
 * format and sample count allow it, whereas a texture made for an image is private and can only be
 * filled by the GPU. The uploader at the end leads from the engine's interface into the queue, and
 * the growable buffer beside it stands apart from the textures.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace BV::Diorel::Rendering {

namespace {

using Format = Graphics::INativeTexture::Format;
using MipmapMode = Graphics::INativeTexture::MipmapMode;

// Halves the size once per level, rounding down but never below 1: 20 by 6 goes to 10 by 3, 5 by
// 1, 2 by 1 and 1 by 1. The level must stay below 32, as a longer shift is undefined in C++.
std::uint32_t levelSize(std::uint32_t size, std::uint32_t level) { return std::max(1u, size >> level); }

// Counts the halvings that bring the value to 1: 1024 gives 10 and 1000 gives 9. Both 0 and 1 give
// 0.
std::uint32_t floorLog2(std::uint32_t value) {
    std::uint32_t result = 0;
    while (value > 1) {
        value >>= 1;
        ++result;
    }
    return result;
}

// A power of two has one bit set, and value & (value - 1) clears the lowest one: 8 & 7 is 0, 12 &
// 11 is 8. Zero would pass that test, so it is ruled out first.
bool isPowerOfTwo(std::uint32_t value) { return value && !(value & (value - 1)); }

// The image's texels as the texture takes them: RGB rows widened to RGBA for format 3.
struct SourceTexels {
    // Points into the image when nothing was converted, so the image must outlive this struct, and
    // into `converted` otherwise. Moving the struct keeps the pointer good, as a moved vector
    // hands over its storage; a copy would still point into the first one.
    const std::uint8_t* data = nullptr;
    // Distance between the starts of two rows, which for an unconverted image may be more than
    // width times bytesPerPixel.
    std::uint32_t bytesPerRow = 0;
    std::uint32_t bytesPerPixel = 0;
    std::vector<std::uint8_t> converted;
};

// Widens only an RGB image meant for an RGBA8 texture. Any other pairing passes the image's rows
// through as they are, so their texels must already have the texture's layout. `rows` may exceed
// the texture's height when mip levels lie below level 0.
SourceTexels sourceTexelsOf(const ImageBase& image, Format format, std::size_t rows) {
    SourceTexels texels;
    if (format == Format::RGBA8 && image.colorSpace == ColorSpace::RGB) {
        const std::size_t width = static_cast<std::size_t>(image.width);
        // The converted rows are packed tightly whatever the source's stride: 5 pixels take 20
        // bytes per row.
        texels.converted.resize(width * 4 * rows);
        for (std::size_t y = 0; y < rows; ++y) {
            const std::uint8_t* from = image.data + y * image.bytesPerRow;
            std::uint8_t* to = texels.converted.data() + y * width * 4;
            for (std::size_t x = 0; x < width; ++x) {
                // Source pixels are three bytes apart and target pixels four, so x = 2 copies
                // bytes 6 to 8 into bytes 8 to 10.
                std::memcpy(to + 4 * x, from + 3 * x, 3);
                // RGB carries no alpha, so the texel becomes fully opaque.
                to[4 * x + 3] = 255;
            }
        }
        texels.data = texels.converted.data();
        texels.bytesPerRow = static_cast<std::uint32_t>(width * 4);
        texels.bytesPerPixel = 4;
        return texels;
    }
    texels.data = image.data;
    texels.bytesPerRow = static_cast<std::uint32_t>(image.bytesPerRow);
    texels.bytesPerPixel = static_cast<std::uint32_t>(image.bytesPerPixel);
    return texels;
}

// Both image uploads read texels through a CPU pointer. Checking it here, first thing in each,
// means that a refused image leaves the texture and its queue as they were.
const ImageBase& plainImage(const GPUUploadableImage& image) {
    const ImageBase* base = image.imageBase();
    if (!base || !base->data)
        throw Exception("Metal textures take decoded images only");
    return *base;
}

}  // namespace

Mtl::PixelFormat toMtlPixelFormat(Format format, std::uint32_t samples, std::uint32_t hints) {
    switch (format) {
        case Format::R8:
        // Both one-channel formats share R8, so a shader finds the value in red alone.
        case Format::Luminance8: return Mtl::PixelFormat::R8Unorm;
        case Format::RG8: return Mtl::PixelFormat::RG8Unorm;
        case Format::RGBA8:
            // Multisampled and shared textures hold blue first. Code that reads their bytes back
            // has to swap red and blue to get RGBA.
            return samples > 1 || (hints & TextureCreationHints::Shared) ? Mtl::PixelFormat::BGRA8Unorm
                                                                         : Mtl::PixelFormat::RGBA8Unorm;
        case Format::R32F: return Mtl::PixelFormat::R32Float;
        case Format::RG32F: return Mtl::PixelFormat::RG32Float;
        case Format::RGBA32F: return Mtl::PixelFormat::RGBA32Float;
        // The depth is held as a 32-bit float, so it does not read back as 24-bit integers.
        case Format::Depth24Stencil8: return Mtl::PixelFormat::Depth32Float_Stencil8;
        case Format::RGBA16UI: return Mtl::PixelFormat::RGBA16Uint;
        case Format::RGBA32UI: return Mtl::PixelFormat::RGBA32Uint;
        case Format::RGBA16I: return Mtl::PixelFormat::RGBA16Sint;
        case Format::RGBA32I: return Mtl::PixelFormat::RGBA32Sint;
        case Format::RGB10A2UI: return Mtl::PixelFormat::RGB10A2Uint;
        case Format::RGB10A2: return Mtl::PixelFormat::RGB10A2Unorm;
        default: break;
    }
    throw Exception("Unsupported pixel format");
}

std::uint32_t readBackBytesPerPixel(Mtl::PixelFormat format) {
    return Mtl::isDepthStencil(format) ? 4u : Mtl::bytesPerPixel(format);
}

// Takes a share in the buffer, so the texels live as long as the job is queued, and several jobs
// may point into one buffer at different offsets.
MtlTexture::UploadJob::UploadJob(std::shared_ptr<Mtl::Buffer> buffer, std::uint32_t sourceOffset,
                                 const Mtl::Region& region, std::uint32_t level, std::uint32_t slice,
                                 std::uint32_t bytesPerRow, std::uint32_t bytesPerImage)
    : buffer(std::move(buffer)),
      region(region),
      level(level),
      sourceOffset(sourceOffset),
      slice(slice),
      bytesPerRow(bytesPerRow),
      bytesPerImage(bytesPerImage) {}

// All set-up lies in createInplace(), which can also be called on an object that already exists.
MtlTexture::MtlTexture(const TextureCreationDescriptor& d) { createInplace(d); }
MtlTexture::~MtlTexture() = default;

// Drops the old Metal texture before anything is checked, so a throw for a bad descriptor leaves
// the object without one. Pixel data, when given, is uploaded before the function returns.
void MtlTexture::createInplace(const TextureCreationDescriptor& d) {
    descriptor = d;
    // The caller's pixels are borrowed for this call only, so the kept copy must not go on
    // pointing at them. The upload below reads `d`, not this copy.
    descriptor.data = nullptr;
    mtlTexture.reset();
    format = d.format;
    width = d.width;
    height = d.height;
    mipmapMode = d.mipmapMode;
    hints = d.hints;
    samples = d.samples;
    mtlPixelFormat = toMtlPixelFormat(format, samples, hints);
    switch (d.textureType) {
        case TextureCreationDescriptor::Texture2D:
            if (d.depth != 1)
                throw Exception("Invalid texture depth for texture 2desc.");
            depth = arraySize = 1;
            mtlTextureType = samples > 1 ? Mtl::TextureType::Type2DMultisample : Mtl::TextureType::Type2D;
            break;
        case TextureCreationDescriptor::Texture2DArray:
            if (d.depth == 0)
                throw Exception("Invalid array count 0 for texture 2d array.");
            if (samples > 1)
                throw Exception("iOS does not support multiple sampling texture 2D array.");
            depth = 1;
            // For arrays the descriptor's depth is the number of layers: a depth of 4 gives a
            // texture of depth 1 with 4 layers.
            arraySize = d.depth;
            mtlTextureType = Mtl::TextureType::Type2DArray;
            break;
        case TextureCreationDescriptor::Texture3D:
            if (d.depth == 0)
                throw Exception("Invalid texture depth 0 for texture 3desc.");
            depth = d.depth;
            arraySize = 1;
            mtlTextureType = Mtl::TextureType::Type3D;
            break;
        case TextureCreationDescriptor::TextureCube:
            if (d.depth != 1)
                throw Exception("Invalid texture depth " + std::to_string(d.depth) + " for texture cube map.");
            // A cube counts as one array element; its six faces are addressed as slices when it is
            // filled.
            depth = arraySize = 1;
            mtlTextureType = Mtl::TextureType::TypeCube;
            break;
        default: throw Exception("Invalid texture type.");
    }
    // The call takes no arguments, so the size, mode and other members it may go by have to be set
    // before it.
    mipmapCount = calculateMipmapLevelCountByMipmapMode();
    // With this hint the object knows its size and formats but has no Metal texture, and update()
    // throws until one is made, for instance by uploadImage(). Pixels passed along with the hint
    // have nowhere to go and are refused.
    if (hints & TextureCreationHints::DoNotAllocate) {
        if (d.data)
            throw Exception("Cannot upload image to texture since TextureCreationHints::DoNotAllocate flag set.");
        return;
    }
    createMtlTexture(MtlContext::current().getMtlDevice(), mtlTextureType, width, height, depth, arraySize,
                     mtlPixelFormat, mipmapCount, samples, hints, false);
    if (!d.data)
        return;
    // Metal offers no CPU replace for multisampled textures, so initial pixels for one are an
    // error.
    if (samples > 1)
        throw Exception("Shouldn't come here.");
    // Only MipmappedGenerated makes this read a whole chain from the data; in the other modes the
    // data needs to hold level 0 alone.
    const std::uint32_t levels = mipmapMode == MipmapMode::MipmappedGenerated ? mipmapCount : 1;
    const auto* bytes = static_cast<const std::uint8_t*>(d.data);
    const std::uint32_t texel = Mtl::bytesPerPixel(mtlPixelFormat);
    for (std::uint32_t level = 0; level < levels; ++level) {
        update(bytes, level);
        // Levels follow one another tightly packed, each with all its layers, slices or faces. An
        // RGBA8 array of 2 layers, 8 by 4, takes 8 * 4 * 4 * 2 = 256 bytes for level 0 and 64 for
        // level 1. The factors must match the region depth update() uses, or the next level would
        // start at a wrong byte.
        std::size_t size = std::size_t(levelSize(width, level)) * levelSize(height, level) * texel;
        if (d.textureType == TextureCreationDescriptor::Texture2DArray)
            size *= arraySize;
        else if (d.textureType == TextureCreationDescriptor::Texture3D)
            size *= levelSize(depth, level);
        else if (d.textureType == TextureCreationDescriptor::TextureCube)
            size *= 6;
        bytes += size;
    }
}

// Replaces mtlTexture and nothing else: width, mtlTextureType, mipmapCount and the other members
// keep what the descriptor asked for, even when a caller passes a different type or level count.
const std::shared_ptr<Mtl::Texture>& MtlTexture::createMtlTexture(
    const std::shared_ptr<Mtl::Device>& device, Mtl::TextureType type, std::uint32_t w, std::uint32_t h,
    std::uint32_t d, std::uint32_t arrayLength, Mtl::PixelFormat pixelFormat, std::uint32_t levels,
    std::uint32_t sampleCount, std::uint32_t creationHints, bool privateStorage) {
    if (sampleCount == 0)
        fail("Invalid sample count");
    if (!device)
        throw Exception("No Metal device");
    // This local hides the member of the same name, which stays untouched.
    Mtl::TextureDescriptor descriptor;
    descriptor.pixelFormat = pixelFormat;
    descriptor.textureType = type;
    descriptor.width = w;
    descriptor.height = h;
    descriptor.depth = d;
    descriptor.arrayLength = arrayLength;
    descriptor.mipmapLevelCount = levels;
    descriptor.sampleCount = sampleCount;
    // A render target may also be written by shaders, and read by them only when single-sampled.
    // Without the hint the texture can only be read in shaders, not attached to a pass.
    if (creationHints & TextureCreationHints::RenderTarget)
        descriptor.usage = Mtl::TextureUsage::RENDER_TARGET | Mtl::TextureUsage::SHADER_WRITE |
                           (sampleCount <= 1 ? Mtl::TextureUsage::SHADER_READ : 0);
    else
        descriptor.usage = Mtl::TextureUsage::SHADER_READ;
    // Private memory is out of the CPU's reach: replaceRegion() and getBytes() need the shared
    // kind, and private textures get their texels through blit commands.
    descriptor.storageMode = pixelFormat == Mtl::PixelFormat::Depth32Float_Stencil8 || sampleCount > 1 || privateStorage
                                 ? Mtl::StorageMode::Private
                                 : Mtl::StorageMode::Shared;
    mtlTexture = device->newTexture(descriptor);
    return mtlTexture;
}

// Goes by the Metal type, so a multisampled texture reports the same code as a plain 2D one.
int MtlTexture::getTextureType() const {
    switch (mtlTextureType) {
        case Mtl::TextureType::Type2D:
        case Mtl::TextureType::Type2DMultisample: return 0;
        case Mtl::TextureType::Type2DArray: return 1;
        case Mtl::TextureType::Type3D: return 2;
        case Mtl::TextureType::TypeCube: return 3;
    }
    throw Exception("Shouldn't come here.");
}

// Replaces one whole level, whose extent it derives from level 0: a 3D texture of 16 by 8 by 4 has
// 8 by 4 by 2 texels at level 1. Layers and faces do not shrink, so arrays and cubes pass their
// full count at any level.
void MtlTexture::update(const void* data, unsigned level) {
    if (!mtlTexture)
        throw Exception("Invalid mtlNativeTexture");
    std::uint32_t regionDepth = 1;
    switch (descriptor.textureType) {
        case TextureCreationDescriptor::Texture2D: regionDepth = 1; break;
        case TextureCreationDescriptor::Texture2DArray: regionDepth = arraySize; break;
        case TextureCreationDescriptor::Texture3D: regionDepth = levelSize(depth, level); break;
        case TextureCreationDescriptor::TextureCube: regionDepth = 6; break;
        default: throw Exception("Unkown texture type");
    }
    update(0, 0, 0, levelSize(width, level), levelSize(height, level), regionDepth, data, level);
}

// Reads tightly packed texels, w per row, h rows per slice, slice after slice. `z` and `d` mean
// depth slices for 3D textures and layers or faces for arrays and cubes; a 2D texture ignores
// both.
void MtlTexture::update(unsigned x, unsigned y, unsigned z, unsigned w, unsigned h, unsigned d, const void* data,
                        unsigned level) {
    if (!mtlTexture)
        throw Exception("Invalid mtlNativeTexture");
    // Compares by enumerator order, with TextureCube as the last valid type.
    if (descriptor.textureType > TextureCreationDescriptor::TextureCube)
        throw Exception("Unkown texture type");
    const std::size_t bytesPerRow = std::size_t(w) * Mtl::bytesPerPixel(mtlPixelFormat);
    const std::size_t image = bytesPerRow * h;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (descriptor.textureType) {
        case TextureCreationDescriptor::Texture2D:
            mtlTexture->replaceRegion({{x, y, 0}, {w, h, 1}}, level, 0, bytes, bytesPerRow, 0);
            break;
        case TextureCreationDescriptor::Texture3D:
            mtlTexture->replaceRegion({{x, y, z}, {w, h, d}}, level, 0, bytes, bytesPerRow, image);
            break;
        default:
            // A replace reaches a single slice, so layers and faces are written one by one. The
            // range is checked as the loop goes: z = 4 and d = 3 on a cube writes faces 4 and 5
            // and then throws.
            for (unsigned slice = z; slice < z + d; ++slice) {
                if (descriptor.textureType == TextureCreationDescriptor::TextureCube && slice >= 6)
                    throw Exception("Invalid index for cubemap");
                if (slice >= mtlTexture->layerCount())
                    throw Exception("Layer " + std::to_string(slice) + " is outside the texture");
                mtlTexture->replaceRegion({{x, y, 0}, {w, h, 1}}, level, slice, bytes, bytesPerRow, 0);
                bytes += image;
            }
            break;
    }
}

// Changes the mode only, and only from Mipmapped; the levels of the Metal texture stay allocated.
void MtlTexture::invalidateMipmaps() {
    if (mipmapMode == MipmapMode::Mipmapped)
        mipmapMode = MipmapMode::None;
}

// Queues level 0 and, when asked, the smaller levels as copies for executeUpload(); nothing
// reaches the texture before that call.
void MtlTexture::uploadImage(const GPUUploadableImage& uploadable, bool withMipmaps) {
    const ImageBase& image = plainImage(uploadable);
    // A full chain down to 1 by 1: 256 by 64 gives 8 + 1 = 9 levels.
    const std::uint32_t levels = floorLog2(std::max(width, height)) + 1;
    // A texture that already has this many levels is kept and reused. A new one is private, as the
    // queued copies are made by the GPU.
    if (!mtlTexture || mtlTexture->mipmapLevelCount() != levels)
        createMtlTexture(MtlContext::current().getMtlDevice(),
                         samples > 1 ? Mtl::TextureType::Type2DMultisample : Mtl::TextureType::Type2D, width, height, 1,
                         1, mtlPixelFormat, levels, std::max(samples, 1u), hints, true);
    // The mip levels lie in a strip below level 0.
    const std::size_t rows = withMipmaps ? static_cast<std::size_t>(image.height) : height;
    SourceTexels texels = sourceTexelsOf(image, format, rows);
    const std::size_t level0 = std::size_t(texels.bytesPerRow) * height;
    // An image wider than the texture is fine, because the row stride steps over the surplus
    // columns.
    if (std::size_t(texels.bytesPerRow) * rows < level0 || static_cast<std::uint32_t>(image.width) < width)
        throw Exception("The image is smaller than the texture");
    auto device = MtlContext::current().getMtlDevice();
    uploadJobs.emplace_back(device->newBuffer(texels.data, level0), 0, Mtl::Region{{0, 0, 0}, {width, height, 1}}, 0, 0,
                            texels.bytesPerRow, 0);
    if (withMipmaps)
        uploadMipmapsDataInternal(width, height, texels.bytesPerPixel, texels.bytesPerRow, texels.data + level0);
}

// Cuts levels 1 and up out of a strip where they lie side by side from its top row. For 8 by 8
// texels of 4 bytes, level 1 starts at byte column 0, level 2 at 16 and level 3 at 24.
void MtlTexture::uploadMipmapsDataInternal(std::uint32_t w, std::uint32_t h, std::uint32_t bytesPerPixel,
                                           std::uint32_t sourceBytesPerRow, const std::uint8_t* data) {
    if (!isPowerOfTwo(w) || !isPowerOfTwo(h))
        throw Exception("Texture with mipmaps should have power of two size");
    auto device = MtlContext::current().getMtlDevice();
    std::size_t column = 0;
    std::vector<std::uint8_t> scratch;
    // The longer side sets the last level: 8 by 2 runs through 4 by 1, 2 by 1 and 1 by 1.
    for (std::uint32_t level = 1; level <= floorLog2(std::max(w, h)); ++level) {
        const std::uint32_t lw = levelSize(w, level), lh = levelSize(h, level);
        const std::size_t row = std::size_t(lw) * bytesPerPixel;
        scratch.resize(row * lh);
        // The strip's rows span all levels, so only the `row` bytes from `column` on belong to
        // this one. The scratch space is filled anew for the next level, which relies on
        // newBuffer() copying what it is given.
        for (std::uint32_t y = 0; y < lh; ++y)
            std::memcpy(scratch.data() + y * row, data + y * sourceBytesPerRow + column, row);
        uploadJobs.emplace_back(device->newBuffer(scratch.data(), scratch.size()), 0,
                                Mtl::Region{{0, 0, 0}, {lw, lh, 1}}, level, 0, static_cast<std::uint32_t>(row), 0);
        column += row;
    }
}

// Queues levels that follow one another in memory, each holding its layers, faces or depth slices
// in turn, with tightly packed rows.
void MtlTexture::uploadImage(const GPUUploadableImage& uploadable, const MultiplePlanesInfo& planes) {
    const ImageBase& image = plainImage(uploadable);
    if (planes.width != width)
        fail("Base width is not equal to textur width");
    if (planes.height != height)
        fail("Base height is not equal to textur height");
    // More levels than needed are accepted here, while the other overload insists on the exact
    // count.
    if (!mtlTexture || mtlTexture->mipmapLevelCount() < planes.lastLevel + 1)
        createMtlTexture(MtlContext::current().getMtlDevice(), mtlTextureType, width, height, depth, arraySize,
                         mtlPixelFormat, planes.lastLevel + 1, std::max(samples, 1u), hints, true);
    SourceTexels texels = sourceTexelsOf(image, format, static_cast<std::size_t>(image.height));
    const std::size_t total = std::size_t(texels.bytesPerRow) * static_cast<std::size_t>(image.height);
    auto buffer = MtlContext::current().getMtlDevice()->newBuffer(texels.data, total);
    std::size_t offset = 0;
    // Queues one copy and moves `offset` past its bytes, after checking that they lie within the
    // buffer. A 2D image of 4 by 4 texels of 4 bytes has its levels at offsets 0, 64 and 80 and
    // ends at 84.
    const auto job = [&](std::uint32_t level, std::uint32_t slice, const Mtl::Size3& size, std::size_t imageBytes) {
        if (offset + imageBytes * size.depth > total)
            throw Exception("The image holds fewer levels than it claims");
        uploadJobs.emplace_back(buffer, static_cast<std::uint32_t>(offset), Mtl::Region{{0, 0, 0}, size}, level, slice,
                                static_cast<std::uint32_t>(size.width * texels.bytesPerPixel),
                                static_cast<std::uint32_t>(imageBytes));
        offset += imageBytes * size.depth;
    };
    for (std::uint32_t level = 0; level <= planes.lastLevel; ++level) {
        const std::uint32_t w = levelSize(planes.width, level), h = levelSize(planes.height, level),
                            d = levelSize(planes.depth, level);
        const std::size_t imageBytes = std::size_t(w) * texels.bytesPerPixel * h;
        switch (descriptor.textureType) {
            case TextureCreationDescriptor::Texture2D: job(level, 0, {w, h, 1}, imageBytes); break;
            case TextureCreationDescriptor::Texture2DArray:
                for (std::uint32_t layer = 0; layer < planes.arrayCount; ++layer)
                    job(level, layer, {w, h, 1}, imageBytes);
                break;
            case TextureCreationDescriptor::Texture3D: job(level, 0, {w, h, d}, imageBytes); break;
            case TextureCreationDescriptor::TextureCube:
                for (std::uint32_t face = 0; face < 6; ++face)
                    job(level, face, {w, h, 1}, imageBytes);
                break;
            default: throw Exception("Unkown texture type");
        }
    }
}

// Records the copies in the order they were queued, into a blit encoder that must still be open.
// The GPU has not run them yet when this returns.
void MtlTexture::executeUpload(Mtl::BlitCommandEncoder& encoder) {
    for (const UploadJob& job : uploadJobs)
        encoder.copyFromBuffer(job.buffer, job.sourceOffset, job.bytesPerRow, job.bytesPerImage, job.region.size,
                               mtlTexture, job.slice, job.level, job.region.origin);
    // The jobs' shares in their buffers end here, so from now on the recorded commands have to
    // keep the texels alive. An empty queue also makes isUploadedToGPU() true.
    uploadJobs.clear();
}

// The cast yields null both for another back end's texture and for a null pointer, so the check
// after it covers the two cases.
void MtlImageToTextureUploader::upload(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                       const GPUUploadableImage& image, bool mipmapped) const {
    auto* mtl = dynamic_cast<MtlTexture*>(texture.get());
    if (!mtl)
        fail("Invalid mtlTexture");
    mtl->uploadImage(image, mipmapped);
    const auto mode = mtl->getMipmapMode();
    // The image brought no smaller levels, so a texture in Mipmapped mode must not be taken to
    // have them.
    if (!mipmapped && mode != MipmapMode::Single && mode != MipmapMode::MipmappedGenerated)
        mtl->invalidateMipmaps();
}

void MtlImageToTextureUploader::upload(const std::shared_ptr<Graphics::INativeTexture>& texture,
                                       const GPUUploadableImage& image, const MultiplePlanesInfo& planes) const {
    auto* mtl = dynamic_cast<MtlTexture*>(texture.get());
    if (!mtl)
        fail("Invalid mtlTexture");
    mtl->uploadImage(image, planes);
    const auto mode = mtl->getMipmapMode();
    if (mode != MipmapMode::Single && mode != MipmapMode::MipmappedGenerated &&
        mtl->getMipmapCount() > planes.lastLevel)
        mtl->invalidateMipmaps();
}

// Writes in place when the range fits, and otherwise moves to a new buffer of exactly offset +
// size bytes: with 100 bytes held, 50 bytes at offset 80 give 130, of which 0 to 79 come from the
// old buffer. Null data only makes room. A pointer copied from getBuffer() before such a move
// still names the old buffer.
void MtlNativeBuffer::updateData(const void* data, std::size_t offset, std::size_t size, DrawUsage) {
    if (buffer && buffer->length() >= offset + size) {
        if (data)
            std::memcpy(static_cast<std::uint8_t*>(buffer->contents()) + offset, data, size);
        return;
    }
    // A larger buffer keeps the bytes the old one held below the write.
    auto grown = MtlContext::current().getMtlDevice()->newBuffer(offset + size);
    // An offset beyond the old end leaves a gap that is not filled, as only the old length can be
    // copied.
    if (buffer)
        std::memcpy(grown->contents(), buffer->contents(), std::min(buffer->length(), offset));
    if (data)
        std::memcpy(static_cast<std::uint8_t*>(grown->contents()) + offset, data, size);
    buffer = std::move(grown);
}

std::size_t MtlNativeBuffer::getSize() const { return buffer ? buffer->length() : 0; }

}  // namespace BV::Diorel::Rendering
