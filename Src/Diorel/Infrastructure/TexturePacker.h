#pragma once
// Places many small images into one fixed-size atlas texture. Free space is a list of
// possibly overlapping maximal free rectangles: a placement takes the smallest free
// rectangle that fits and cuts the used area out of every free rectangle it touches; a
// released area is merged back with its neighbours into larger rectangles. When nothing
// fits, addTexture gives an empty reference and the owner makes another packer.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Graphics/INativeTexture.h"

namespace BV::Diorel::Infrastructure {

class TexturePacker : public std::enable_shared_from_this<TexturePacker> {
public:
    using Format = Graphics::INativeTexture::Format;

    // One placed image. Its area returns to the packer's free space when it goes.
    struct PackedTextureRef {
        PackedTextureRef(std::weak_ptr<TexturePacker> packer, std::weak_ptr<Graphics::INativeTexture> atlas,
                         BV::Rect<int> region, bool rotated);
        ~PackedTextureRef();
        PackedTextureRef(const PackedTextureRef&) = delete;
        PackedTextureRef& operator=(const PackedTextureRef&) = delete;

        // Maps the image's texture coordinates into the atlas (column-major).
        glm::mat3 getTransform() const;

        std::weak_ptr<TexturePacker> packer;
        std::weak_ptr<Graphics::INativeTexture> atlasTexture;
        BV::Rect<int> region;  // the image's texels; the border lies around it
        bool rotated = false;
    };
    using Ref = std::shared_ptr<PackedTextureRef>;

    // An atlas of the given size and format made by the current shared resources'
    // resolver, zero-filled; the CPU copy is what deferred uploads go to.
    TexturePacker(glm::uvec2 size, Format format, int32_t border, bool keepCpuCopy);
    // Free-space bookkeeping only: no atlas texture, no CPU copy.
    TexturePacker(glm::uvec2 size, int32_t border);

    // Empty when nothing fits; rotation turns the image by a quarter when only that fits.
    Ref addTexture(glm::ivec2 size, bool allowRotation);
    // Placement without rotation; the tightly packed pixels (may be null) go into the region.
    Ref addTexture(glm::ivec2 size, const void* pixels);
    void uploadPixelsToAtlas(const BV::Rect<int>& rect, const void* pixels);
    // Ends a batch of deferred uploads with one upload of the whole CPU copy.
    void commitBatch();
    // Returns an area (grown by the border) to the free space.
    void free(const BV::Rect<int>& rect);

    const std::shared_ptr<Graphics::INativeTexture>& getAtlasTexture() const { return atlas_; }
    const std::vector<BV::Rect<int>>& getFreeRects() const { return freeRects_; }
    const std::vector<uint8_t>& getCpuPixels() const { return cpuPixels_; }
    bool isAtlasDirty() const { return atlasDirty_; }
    static uint32_t bytesPerTexel(Format format);

    // While set, uploads go to the CPU copy only, until commitBatch.
    bool uploadsDeferred = false;

private:
    static bool valid(const BV::Rect<int>& r) { return r.width >= 0 && r.height >= 0; }
    BV::Rect<int> selectRect(int32_t w, int32_t h, bool allowRotation) const;
    void removeFromFreeRects(const BV::Rect<int>& used);
    bool addRect(const BV::Rect<int>& rect, bool checkContainment);
    void removeRect(std::size_t index);
    void addCrossoverRects(const BV::Rect<int>& area);
    void addCrossoverRects(const BV::Rect<int>& area, std::vector<BV::Rect<int>>& set,
                           const std::vector<BV::Rect<int>>& list, bool topLevel);

    glm::uvec2 size_;
    int32_t border_;
    bool keepCpuCopy_;
    bool atlasDirty_ = false;
    std::shared_ptr<Graphics::INativeTexture> atlas_;
    std::vector<uint8_t> cpuPixels_;
    std::deque<int> freeSlots_;
    std::vector<BV::Rect<int>> freeRects_;
};

}  // namespace BV::Diorel::Infrastructure
