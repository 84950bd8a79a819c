#pragma once
// A texture whose pixels lens scripts write and read. It owns one GPU texture of a fixed
// size and format, uploads each region written, and keeps a CPU mirror of the whole
// texture in its own packed layout: made by one read-back at the first read (so it also
// holds what reached the texture in other ways before), then patched in place by every
// write and zero fill. Later reads of a texture written only through the provider never
// wait for the GPU.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Duk {
template <typename T>
struct DukTypedArray;
}
namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

// A region of texels: x, y, width, height.
using PixelRegion = BV::Rect<unsigned int>;

class ProceduralTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.ProceduralTextureProvider";

    ProceduralTextureProvider(Scene* scene, uint32_t width, uint32_t height, Format format, bool zeroFill);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 14; }
    void write(Serialization::ISerializationContext*) override {}
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor* visitor) override;
    LoadStatus getLoadStatus() const override { return LoadStatus::Loaded; }
    Graphics::INativeTexture* acquireInternal() override { return nativeTexture_.get(); }

    // Tightly packed rows of the region, first row at y. Checks come first: "No native
    // texture", an empty region does nothing, "Update region is out of bounds",
    // "Amount of texture data provided is not the same as amount of data required".
    void setPixelsRaw(const PixelRegion& region, const void* data, std::size_t byteCount);
    void getPixelsRaw(const PixelRegion& region, void* destination, std::size_t byteCount);
    // Reads the whole texture back into the mirror.
    void sync();
    void setZero();
    bool hasCpuCopy() const { return cpuCopy_.has_value(); }
    int readBacks() const { return readBacks_; }

    // The script entry points: byte arrays for byte formats, float arrays for float formats.
    void setPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const std::shared_ptr<Duk::DukTypedArray<uint8_t>>& array);
    void setPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const std::shared_ptr<Duk::DukTypedArray<float>>& array);
    void getPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const std::shared_ptr<Duk::DukTypedArray<uint8_t>>& array);
    void getPixelsWithTypedArray(uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                 const std::shared_ptr<Duk::DukTypedArray<float>>& array);

    // The replay record: one default entry per recorded provider; what a recording would
    // store beside the size, and how pixels would travel, is not settled.
    struct ReplayEntry {
        uint16_t width = 0;
        uint16_t height = 0;
        uint16_t replayIndex = NO_REPLAY_UID;
        uint16_t reserved0 = 0;
        uint16_t reserved1 = 0;
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<ProceduralTextureProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Nothing to add once every provider is recorded; the registry stands for the recorder.
    static void finalizeRecording(ReplayTable* table, ReplayResourceRegistry& registry);
    // Empty slots get scene-less RGBA8 providers of the entry's size; an entry with a replay index
    // has its whole texture updated without data.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<ProceduralTextureProvider>>& providers,
                                          const ReplayResourceLoader& loader);

    // A new texture over a procedural copy of the source's content.
    static std::shared_ptr<Primitives::Texture> createFromTexture(const std::shared_ptr<Primitives::Texture>& source);
    static void bindScript(Scripting::Binder& binder);

protected:
    void initInternal() override {}

private:
    void checkRegion(const PixelRegion& region, std::size_t byteCount) const;
    // The upload of a checked region, and its copy into the mirror when there is one.
    void setPixelsRawInternal(const PixelRegion& region, const void* data);
    std::size_t rowBytes() const { return static_cast<std::size_t>(width_) * bytesPerPixel(format_); }

    std::shared_ptr<Graphics::INativeTexture> nativeTexture_;
    std::optional<std::vector<uint8_t>> cpuCopy_;  // rows of rowBytes(), row y = texture row y
    int readBacks_ = 0;
};

}  // namespace BV::Diorel::Resources
