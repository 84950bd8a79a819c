/*
 * Textures, the graphics service and the resolver here work on plain CPU memory, and MemoryBackend
 * ties the resolver to the shared resources for as long as its session lives. When the resolver is
 * asked for a texture by descriptor, it allocates a MemoryTexture; later uploads write into its
 * byte vector and raise its counters. Tests then look at the bytes directly through memory() and
 * texel(), or go through MemoryGraphics::read, which samples the same bytes under a transform. The
 * serialization helpers at the end stand apart from that path: they write one record to bytes and
 * deserialize it in a given scene.
 */
#pragma once
// A back end for texture tests without a GPU: its textures keep their texels in memory
// and apply every upload, so tests read back exactly what reached the "GPU".

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace BV::Diorel::Testing {

// Stores one width by height slice, rows packed without padding. Members are initialised in
// declaration order and texelBytes sizes texels, so texelBytes must stay declared before texels.
struct MemoryTexture final : Graphics::INativeTexture {
    explicit MemoryTexture(const Rendering::TextureCreationDescriptor& d)
        : descriptor(d),
          texelBytes(bytesOf(d.format)),
          texels(static_cast<std::size_t>(d.width) * d.height * texelBytes, 0) {
        // Initial data must cover the complete image, since the copy length comes from the storage
        // size: 4 by 2 texels of 8 bytes read 64 bytes. Without data the texels stay zero. This
        // first copy is not counted as an upload.
        if (d.data)
            std::memcpy(texels.data(), d.data, texels.size());
    }
    // Gives the stride that storage, uploads and reads share. A format without a case counts as 4
    // bytes.
    static std::size_t bytesOf(Format format) {
        switch (static_cast<int>(format)) {
            case 1:
            case 8: return 1;
            case 2: return 2;
            case 4:
            case 7: return 4;
            case 5:
            case 16:
            case 18: return 8;
            case 6:
            case 17:
            case 19: return 16;
            default: return 4;
        }
    }
    int getResourceType() const override { return 2; }
    int getTextureType() const override { return static_cast<int>(descriptor.textureType); }
    unsigned getWidth() const override { return descriptor.width; }
    unsigned getHeight() const override { return descriptor.height; }
    unsigned getDepth() const override { return descriptor.depth; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return descriptor.format; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return descriptor.mipmapMode; }
    // The call is counted before data is looked at, so a null upload still raises fullUploads
    // while the texels keep their contents. Otherwise data must hold texels.size() bytes.
    void update(const void* data, unsigned) override {
        ++fullUploads;
        if (data)
            std::memcpy(texels.data(), data, texels.size());
    }
    void update(unsigned x, unsigned y, unsigned, unsigned width, unsigned height, unsigned, const void* data,
                unsigned) override {
        ++regionUploads;
        if (!data)
            return;
        const auto* source = static_cast<const uint8_t*>(data);
        // Source rows are packed to the region's own width while destination rows step by the
        // texture's width, hence one copy per row. In a texture 4 texels wide with 4-byte texels,
        // a region at x 1, y 2 starts at byte (2 * 4 + 1) * 4 = 36 and its next row at 52. Nothing
        // is clipped: the region has to fit in the texture.
        for (unsigned row = 0; row < height; ++row)
            std::memcpy(&texels[((y + row) * descriptor.width + x) * texelBytes],
                        source + static_cast<std::size_t>(row) * width * texelBytes, width * texelBytes);
    }
    void invalidateMipmaps() override {}
    // Points into texels, so it is valid only while the texture lives. Row 0 is the first row
    // uploaded.
    const uint8_t* texel(unsigned x, unsigned y) const { return &texels[(y * descriptor.width + x) * texelBytes]; }

    Rendering::TextureCreationDescriptor descriptor;
    std::size_t texelBytes;
    std::vector<uint8_t> texels;
    int fullUploads = 0;
    int regionUploads = 0;
};

// Reads memory textures back the way the GPU back ends do: the image's first row is at the
// bottom, so a read through the vertical flip gives the texture's rows in order. Texels of
// fewer than four bytes come back in four-byte pixels, leading bytes first.
class MemoryGraphics final : public Rendering::IGraphics {
public:
    explicit MemoryGraphics(Scene* scene) : IGraphics(scene) {}
    bool isDepthStencilTextureSupported() const override { return false; }
    int32_t isDrawInstancedSupported() const override { return 0; }
    int32_t getMaxLiquifyPointsHardwareLimit() const override { return 0; }
    int32_t getMaxFragmentUniformsCount() const override { return 0; }
    // Picks the nearest texel for each output pixel, without filtering. A texture of another type
    // or an empty size gives null.
    std::shared_ptr<ImageObjC> read(const Graphics::INativeTexture& texture, int32_t width, int32_t height,
                                    const glm::mat3& transform, bool) override {
        const auto* source = dynamic_cast<const MemoryTexture*>(&texture);
        if (!source || width <= 0 || height <= 0)
            return nullptr;
        // Wider texels (half and full floats) come back at their own size per pixel.
        const std::size_t bytes = source->texelBytes;
        const std::size_t pixelBytes = std::max<std::size_t>(bytes, 4);
        const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(width);
        // The trailing () zeroes the buffer, so the padding of narrow texels stays 0: a one-byte
        // texel 7 reads as 7, 0, 0, 0.
        auto* pixels = new unsigned char[rowBytes * static_cast<std::size_t>(height)]();
        const ColorSpace space =
            bytes <= 4 ? ColorSpace::RGBA : (bytes == 8 ? ColorSpace::RGBAHalfFloat : ColorSpace::RGBAFloat);
        // The buffer comes from new[], so the image is given a matching delete[] to release it
        // with.
        auto image = std::make_shared<ImageObjC>(pixels, width, height, rowBytes, space,
                                                 [](unsigned char* owned) { delete[] owned; });
        // Must be set before the loop, which steps along each row by this value.
        image->bytesPerPixel = static_cast<int32_t>(pixelBytes);
        // Turns a normalised coordinate into a texel index held inside the edges: for size 4, 0.6
        // gives 2, 1.0 gives 4 and is held to 3, and a negative value ends at 0.
        const auto clampTo = [](float at, unsigned size) {
            const int i = static_cast<int>(std::floor(at * static_cast<float>(size)));
            return static_cast<unsigned>(std::clamp(i, 0, static_cast<int>(size) - 1));
        };
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The 0.5 samples pixel centres. With an identity transform and height 2, output
                // row 0 has uv.y 0.25, and 1 - 0.25 picks texture row 1; a transform that flips y
                // yields 0.75 and so row 0.
                const glm::vec3 uv = transform * glm::vec3((x + 0.5f) / width, (y + 0.5f) / height, 1.0f);
                const unsigned tx = clampTo(uv.x, source->getWidth()), ty = clampTo(1.0f - uv.y, source->getHeight());
                std::memcpy(image->data + y * image->bytesPerRow + x * image->bytesPerPixel, source->texel(tx, ty),
                            bytes);
            }
        // Rejected requests have returned by now, so only reads that produce an image count.
        ++reads;
        return image;
    }
    // Drops the request without calling the callback; results come only from the synchronous read
    // above.
    void readAsync(const Graphics::INativeTexture&, int32_t, int32_t, const glm::mat3&, bool, ReadCallback) override {}
    void copyTexture(Rendering::IGraphicsTexture&, Rendering::IGraphicsTexture&, int32_t, int32_t, int32_t, int32_t,
                     const glm::mat3&) override {}
    void forceFinishReading() override {}
    int reads = 0;
};

class MemoryResolver final : public Resolver {
public:
    explicit MemoryResolver(bool readBack = false) : readBack_(readBack) {}
    // With read-back on, scenes get a graphics service that reads memory textures.
    std::unique_ptr<Rendering::IGraphics> createPlatformGraphics(Scene* scene) const override {
        if (!readBack_)
            return nullptr;
        return std::make_unique<MemoryGraphics>(scene);
    }
    Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<TextureBase>&,
                                                    Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    Graphics::INativeTexture* createPlatformTexture(
        const Rendering::TextureCreationDescriptor& descriptor) const override {
        // The counter is mutable because this override is const. The texture is handed over as a
        // raw pointer and the resolver keeps no hold on it, so its lifetime is up to the receiver.
        ++created;
        return new MemoryTexture(descriptor);
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType) const override { return nullptr; }
    const Rendering::ResolverCaps& getCaps() const override { return caps_.getCaps(); }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override {
        return caps_.createPlatformShaderLibrary(source);
    }
    mutable int created = 0;

private:
    FakeResolver caps_;
    bool readBack_;
};

// Member order matters: resources is built from resolver and session from resources, and
// destruction runs in reverse, so the session ends while both still exist.
struct MemoryBackend {
    explicit MemoryBackend(bool readBack = false)
        : resolver(std::make_shared<MemoryResolver>(readBack)), resources(resolver), session(resources) {}
    std::shared_ptr<MemoryResolver> resolver;
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

// Throws std::bad_cast when the texture is of another type; the pointer itself must not be null.
inline MemoryTexture& memory(Graphics::INativeTexture* texture) { return dynamic_cast<MemoryTexture&>(*texture); }

// Reads back, in the scene, the record "provider" that `fill` writes; file names are
// relative to the scene's lens, when it has one.
inline std::shared_ptr<Serialization::ISerializable> readProviderRecord(
    Scene* scene, const std::function<void(Serialization::BinarySerializer&)>& fill) {
    auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        fill(w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, scene);
    // Set before the object is deserialized, so that the directory is in place when its file names
    // are read.
    if (scene->getLensContext())
        reader.setBaseDirectoryPath(scene->getLensContext()->lensRootPath);
    reader.begin("provider");
    auto read = reader.deserializeSerializable(nullptr);
    reader.end();
    return read;
}

// Writes the object as the record "provider" and reads it back in the scene.
inline std::shared_ptr<Serialization::ISerializable> roundTrip(Scene* scene, Serialization::ISerializable& object) {
    return readProviderRecord(scene, [&](Serialization::BinarySerializer& w) { object.write(&w); });
}

}  // namespace BV::Diorel::Testing
