#include "Src/Diorel/Infrastructure/TexturePacker.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

namespace BV::Diorel::Infrastructure {

namespace {
int64_t area(const BV::Rect<int>& r) { return static_cast<int64_t>(r.width) * r.height; }

bool contains(const BV::Rect<int>& outer, const BV::Rect<int>& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

bool overlapsPositively(const BV::Rect<int>& a, const BV::Rect<int>& b) {
    const int64_t w = int64_t{std::min(a.x + a.width, b.x + b.width)} - std::max(a.x, b.x);
    const int64_t h = int64_t{std::min(a.y + a.height, b.y + b.height)} - std::max(a.y, b.y);
    return w >= 0 && h >= 0 && w * h != 0;
}

bool usable(const BV::Rect<int>& r) { return r.width >= 0 && r.height >= 0 && area(r) != 0; }

bool inSet(const std::vector<BV::Rect<int>>& set, const BV::Rect<int>& r) {
    return std::find(set.begin(), set.end(), r) != set.end();
}

// The union of two touching rectangles over their common columns, else their common rows.
bool crossover(const BV::Rect<int>& c, const BV::Rect<int>& f, const std::vector<BV::Rect<int>>& set,
               BV::Rect<int>& out) {
    const int32_t cx1 = c.x + c.width, cy1 = c.y + c.height, fx1 = f.x + f.width, fy1 = f.y + f.height;
    const bool touches = (f.x == cx1 && f.y < cy1 && c.y < fy1) || (fx1 == c.x && f.y < cy1 && c.y < fy1) ||
                         (c.x < fx1 && f.x < cx1 && f.y == cy1) || (c.x < fx1 && f.x < cx1 && fy1 == c.y);
    if (!touches)
        return false;
    const BV::Rect<int> vertical{std::max(c.x, f.x), std::min(c.y, f.y), std::min(cx1, fx1) - std::max(c.x, f.x),
                                 std::max(cy1, fy1) - std::min(c.y, f.y)};
    if (usable(vertical) && !inSet(set, vertical)) {
        out = vertical;
        return true;
    }
    const BV::Rect<int> horizontal{std::min(c.x, f.x), std::max(c.y, f.y), std::max(cx1, fx1) - std::min(c.x, f.x),
                                   std::min(cy1, fy1) - std::max(c.y, f.y)};
    if (usable(horizontal) && !inSet(set, horizontal)) {
        out = horizontal;
        return true;
    }
    return false;
}
}  // namespace

uint32_t TexturePacker::bytesPerTexel(Format format) {
    switch (static_cast<int>(format)) {
        case 1:
        case 4:
        case 7:
        case 8: return 1;
        case 2:
        case 5: return 2;
        case 3:
        case 6: return 4;
        default: {
            const int value = static_cast<int>(format);
            return value >= 16 && value <= 21 ? 4 : 0;
        }
    }
}

TexturePacker::TexturePacker(glm::uvec2 size, Format format, int32_t border, bool keepCpuCopy)
    : size_(size), border_(border), keepCpuCopy_(keepCpuCopy) {
    std::vector<uint8_t> zeros(static_cast<std::size_t>(size.x) * size.y * bytesPerTexel(format) + 1, 0);
    Resolver* resolver = &SharedResources::currentResolver();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = size.x;
    descriptor.height = size.y;
    descriptor.format = format;
    descriptor.hints = 1;
    descriptor.data = zeros.data();
    atlas_.reset(resolver->createPlatformTexture(descriptor));
    if (keepCpuCopy)
        cpuPixels_ = std::move(zeros);
    freeRects_.push_back({0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)});
}

TexturePacker::TexturePacker(glm::uvec2 size, int32_t border) : size_(size), border_(border), keepCpuCopy_(false) {
    freeRects_.push_back({0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)});
}

void TexturePacker::removeRect(std::size_t index) {
    freeRects_[index].width = -1;
    freeSlots_.push_back(static_cast<int>(index));
}

bool TexturePacker::addRect(const BV::Rect<int>& rect, bool checkContainment) {
    if (checkContainment) {
        for (std::size_t i = 0; i < freeRects_.size(); ++i) {
            const BV::Rect<int>& free = freeRects_[i];
            if (!valid(free))
                continue;
            if (contains(free, rect))
                return false;
            if (contains(rect, free))
                removeRect(i);
        }
    }
    if (!freeSlots_.empty()) {
        const int slot = freeSlots_.back();
        freeSlots_.pop_back();
        freeRects_[slot] = rect;
    } else {
        freeRects_.push_back(rect);
    }
    return true;
}

BV::Rect<int> TexturePacker::selectRect(int32_t w, int32_t h, bool allowRotation) const {
    BV::Rect<int> best{0, 0, -1, 0};
    for (const BV::Rect<int>& f : freeRects_) {
        if (!valid(f))
            continue;
        if (!((f.width >= w && f.height >= h) || (allowRotation && f.width >= h && f.height >= w)))
            continue;
        const bool better =
            best.width < 0 || area(f) < area(best) ||
            (area(f) == area(best) &&
             (f.x < best.x || (f.x == best.x && (f.y < best.y || (f.y == best.y && f.height < best.height)))));
        if (better)
            best = f;
    }
    return best;
}

TexturePacker::Ref TexturePacker::addTexture(glm::ivec2 size, bool allowRotation) {
    const int32_t w = size.x + 2 * border_;
    const int32_t h = size.y + 2 * border_;
    const BV::Rect<int> chosen = selectRect(w, h, allowRotation);
    if (chosen.width < 0 || chosen.height < 0 || area(chosen) == 0)
        return nullptr;
    const bool rotated = w > chosen.width || h > chosen.height;
    const BV::Rect<int> used =
        rotated ? BV::Rect<int>{chosen.x, chosen.y, h, w} : BV::Rect<int>{chosen.x, chosen.y, w, h};
    // A turned image occupies the turned size in the atlas; its transform turns it back.
    const BV::Rect<int> region = rotated ? BV::Rect<int>{chosen.x + border_, chosen.y + border_, size.y, size.x}
                                         : BV::Rect<int>{chosen.x + border_, chosen.y + border_, size.x, size.y};
    auto ref = std::make_shared<PackedTextureRef>(weak_from_this(), atlas_, region, rotated);
    removeFromFreeRects(used);
    return ref;
}

TexturePacker::Ref TexturePacker::addTexture(glm::ivec2 size, const void* pixels) {
    Ref ref = addTexture(size, false);
    if (ref && pixels)
        uploadPixelsToAtlas(ref->region, pixels);
    return ref;
}

void TexturePacker::removeFromFreeRects(const BV::Rect<int>& used) {
    for (std::size_t i = 0; i < freeRects_.size(); ++i) {
        const BV::Rect<int> f = freeRects_[i];
        if (!valid(f) || !overlapsPositively(f, used))
            continue;
        removeRect(i);
        const int32_t ix0 = std::max(used.x, f.x), ix1 = std::min(used.x + used.width, f.x + f.width);
        const int32_t iy0 = std::max(used.y, f.y), iy1 = std::min(used.y + used.height, f.y + f.height);
        const BV::Rect<int> pieces[] = {{f.x, iy1, f.width, f.y + f.height - iy1},
                                        {f.x, f.y, f.width, iy0 - f.y},
                                        {f.x, f.y, ix0 - f.x, f.height},
                                        {ix1, f.y, f.x + f.width - ix1, f.height}};
        for (const BV::Rect<int>& piece : pieces)
            if (usable(piece))
                addRect(piece, true);
    }
}

void TexturePacker::free(const BV::Rect<int>& rect) {
    addCrossoverRects({rect.x - border_, rect.y - border_, rect.width + 2 * border_, rect.height + 2 * border_});
}

void TexturePacker::addCrossoverRects(const BV::Rect<int>& area) {
    std::vector<BV::Rect<int>> set{area};
    const std::vector<BV::Rect<int>> all = freeRects_;
    addCrossoverRects(area, set, all, true);
    for (const BV::Rect<int>& r : set)
        addRect(r, false);
}

// `list` is a copy: the top-level pass removes slots of the packer while it walks them.
void TexturePacker::addCrossoverRects(const BV::Rect<int>& area, std::vector<BV::Rect<int>>& set,
                                      const std::vector<BV::Rect<int>>& list, bool topLevel) {
    std::vector<BV::Rect<int>> removed;
    std::vector<BV::Rect<int>> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const BV::Rect<int>& f = list[i];
        if (!valid(f))
            continue;
        bool touched = false;
        for (const BV::Rect<int>& c : set) {
            BV::Rect<int> candidate;
            const int32_t cx1 = c.x + c.width, cy1 = c.y + c.height, fx1 = f.x + f.width, fy1 = f.y + f.height;
            if ((f.x == cx1 && f.y < cy1 && c.y < fy1) || (fx1 == c.x && f.y < cy1 && c.y < fy1) ||
                (c.x < fx1 && f.x < cx1 && f.y == cy1) || (c.x < fx1 && f.x < cx1 && fy1 == c.y))
                touched = true;
            if (crossover(c, f, set, candidate) && overlapsPositively(candidate, area) && !inSet(candidates, candidate))
                candidates.push_back(candidate);
        }
        if (topLevel && touched) {
            removed.push_back(f);
            removeRect(i);
        }
    }
    // Candidates inside a known rectangle add nothing; known rectangles inside a
    // candidate give way to it.
    for (std::size_t n = 0; n < candidates.size();) {
        const BV::Rect<int> x = candidates[n];
        bool inside = false;
        for (auto it = set.begin(); it != set.end();) {
            if (contains(*it, x)) {
                inside = true;
                break;
            }
            if (contains(x, *it))
                it = set.erase(it);
            else
                ++it;
        }
        if (inside) {
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        for (std::size_t m = 0; m < candidates.size();) {
            if (m != n && contains(x, candidates[m])) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(m));
                if (m < n)
                    --n;
            } else {
                ++m;
            }
        }
        ++n;
    }
    // A released area of no size forms no candidate with the neighbours it touches: they
    // go back as they were, or their free space would be lost.
    if (candidates.empty()) {
        if (topLevel)
            for (const BV::Rect<int>& r : removed)
                if (std::none_of(set.begin(), set.end(), [&](const BV::Rect<int>& s) { return contains(s, r); }))
                    addRect(r, false);
        return;
    }
    set.insert(set.end(), candidates.begin(), candidates.end());
    addCrossoverRects(area, set, topLevel ? removed : list, false);
    if (topLevel)
        for (const BV::Rect<int>& r : removed)
            if (std::none_of(set.begin(), set.end(), [&](const BV::Rect<int>& s) { return contains(s, r); }))
                addRect(r, false);
}

void TexturePacker::uploadPixelsToAtlas(const BV::Rect<int>& rect, const void* pixels) {
    if (!pixels || rect.width <= 0 || rect.height <= 0)
        return;
    if (uploadsDeferred)
        atlasDirty_ = true;
    else if (atlas_)
        atlas_->update(static_cast<unsigned>(rect.x), static_cast<unsigned>(rect.y), 0,
                       static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), 0, pixels, 0);
    if (!keepCpuCopy_ || !atlas_)
        return;
    const uint32_t b = bytesPerTexel(atlas_->getFormat());
    const auto* source = static_cast<const uint8_t*>(pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * b;
    for (int32_t j = 0; j < rect.height; ++j) {
        const std::size_t at = (static_cast<std::size_t>(size_.x) * (rect.y + j) + rect.x) * b;
        // Regions outside the atlas are not the packer's: nothing is written past the copy.
        if (rect.x < 0 || rect.y + j < 0 || rect.x + rect.width > static_cast<int32_t>(size_.x) ||
            at + rowBytes > cpuPixels_.size())
            continue;
        std::copy_n(source + static_cast<std::size_t>(j) * rowBytes, rowBytes, cpuPixels_.begin() + at);
    }
}

void TexturePacker::commitBatch() {
    uploadsDeferred = false;
    if (!atlasDirty_)
        return;
    if (atlas_)
        atlas_->update(cpuPixels_.data(), 0);
    atlasDirty_ = false;
}

TexturePacker::PackedTextureRef::PackedTextureRef(std::weak_ptr<TexturePacker> packer,
                                                  std::weak_ptr<Graphics::INativeTexture> atlas, BV::Rect<int> region,
                                                  bool rotated)
    : packer(std::move(packer)), atlasTexture(std::move(atlas)), region(region), rotated(rotated) {}

TexturePacker::PackedTextureRef::~PackedTextureRef() {
    if (auto owner = packer.lock())
        owner->free(region);
}

glm::mat3 TexturePacker::PackedTextureRef::getTransform() const {
    auto atlas = atlasTexture.lock();
    const float wt = atlas ? static_cast<float>(atlas->getWidth()) : 1.0f;
    const float ht = atlas ? static_cast<float>(atlas->getHeight()) : 1.0f;
    const float x = static_cast<float>(region.x) / wt, y = static_cast<float>(region.y) / ht;
    const float w = static_cast<float>(region.width) / wt, h = static_cast<float>(region.height) / ht;
    if (rotated)  // the image's u runs down the region, its v across it
        return glm::mat3(glm::vec3(0, h, 0), glm::vec3(w, 0, 0), glm::vec3(x, y, 1));
    return glm::mat3(glm::vec3(w, 0, 0), glm::vec3(0, h, 0), glm::vec3(x, y, 1));
}

}  // namespace BV::Diorel::Infrastructure
