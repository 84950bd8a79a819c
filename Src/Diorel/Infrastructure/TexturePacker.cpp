#include "Src/Diorel/Infrastructure/TexturePacker.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

namespace BV::Diorel::Infrastructure {

namespace {
int64_t area(const PackRect& r) { return static_cast<int64_t>(r.w) * r.h; }

bool contains(const PackRect& outer, const PackRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool overlapsPositively(const PackRect& a, const PackRect& b) {
    const int64_t w = int64_t{std::min(a.x + a.w, b.x + b.w)} - std::max(a.x, b.x);
    const int64_t h = int64_t{std::min(a.y + a.h, b.y + b.h)} - std::max(a.y, b.y);
    return w >= 0 && h >= 0 && w * h != 0;
}

bool usable(const PackRect& r) { return r.w >= 0 && r.h >= 0 && area(r) != 0; }

bool inSet(const std::vector<PackRect>& set, const PackRect& r) {
    return std::find(set.begin(), set.end(), r) != set.end();
}

// The union of two touching rectangles over their common columns, else their common rows.
bool crossover(const PackRect& c, const PackRect& f, const std::vector<PackRect>& set, PackRect& out) {
    const int32_t cx1 = c.x + c.w, cy1 = c.y + c.h, fx1 = f.x + f.w, fy1 = f.y + f.h;
    const bool touches = (f.x == cx1 && f.y < cy1 && c.y < fy1) || (fx1 == c.x && f.y < cy1 && c.y < fy1) ||
                         (c.x < fx1 && f.x < cx1 && f.y == cy1) || (c.x < fx1 && f.x < cx1 && fy1 == c.y);
    if (!touches)
        return false;
    const PackRect vertical{std::max(c.x, f.x), std::min(c.y, f.y), std::min(cx1, fx1) - std::max(c.x, f.x),
                            std::max(cy1, fy1) - std::min(c.y, f.y)};
    if (usable(vertical) && !inSet(set, vertical)) {
        out = vertical;
        return true;
    }
    const PackRect horizontal{std::min(c.x, f.x), std::max(c.y, f.y), std::max(cx1, fx1) - std::min(c.x, f.x),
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
    freeRects_[index].w = -1;
    freeSlots_.push_back(static_cast<int>(index));
}

bool TexturePacker::addRect(const PackRect& rect, bool checkContainment) {
    if (checkContainment) {
        for (std::size_t i = 0; i < freeRects_.size(); ++i) {
            const PackRect& free = freeRects_[i];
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

PackRect TexturePacker::selectRect(int32_t w, int32_t h, bool allowRotation) const {
    PackRect best{0, 0, -1, 0};
    for (const PackRect& f : freeRects_) {
        if (!valid(f))
            continue;
        if (!((f.w >= w && f.h >= h) || (allowRotation && f.w >= h && f.h >= w)))
            continue;
        const bool better = best.w < 0 || area(f) < area(best) ||
                            (area(f) == area(best) &&
                             (f.x < best.x || (f.x == best.x && (f.y < best.y || (f.y == best.y && f.h < best.h)))));
        if (better)
            best = f;
    }
    return best;
}

TexturePacker::Ref TexturePacker::addTexture(glm::ivec2 size, bool allowRotation) {
    const int32_t w = size.x + 2 * border_;
    const int32_t h = size.y + 2 * border_;
    const PackRect chosen = selectRect(w, h, allowRotation);
    if (chosen.w < 0 || chosen.h < 0 || area(chosen) == 0)
        return nullptr;
    const bool rotated = w > chosen.w || h > chosen.h;
    const PackRect used = rotated ? PackRect{chosen.x, chosen.y, h, w} : PackRect{chosen.x, chosen.y, w, h};
    // A turned image occupies the turned size in the atlas; its transform turns it back.
    const PackRect region = rotated ? PackRect{chosen.x + border_, chosen.y + border_, size.y, size.x}
                                    : PackRect{chosen.x + border_, chosen.y + border_, size.x, size.y};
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

void TexturePacker::removeFromFreeRects(const PackRect& used) {
    for (std::size_t i = 0; i < freeRects_.size(); ++i) {
        const PackRect f = freeRects_[i];
        if (!valid(f) || !overlapsPositively(f, used))
            continue;
        removeRect(i);
        const int32_t ix0 = std::max(used.x, f.x), ix1 = std::min(used.x + used.w, f.x + f.w);
        const int32_t iy0 = std::max(used.y, f.y), iy1 = std::min(used.y + used.h, f.y + f.h);
        const PackRect pieces[] = {{f.x, iy1, f.w, f.y + f.h - iy1},
                                   {f.x, f.y, f.w, iy0 - f.y},
                                   {f.x, f.y, ix0 - f.x, f.h},
                                   {ix1, f.y, f.x + f.w - ix1, f.h}};
        for (const PackRect& piece : pieces)
            if (usable(piece))
                addRect(piece, true);
    }
}

void TexturePacker::free(const PackRect& rect) {
    addCrossoverRects({rect.x - border_, rect.y - border_, rect.w + 2 * border_, rect.h + 2 * border_});
}

void TexturePacker::addCrossoverRects(const PackRect& area) {
    std::vector<PackRect> set{area};
    const std::vector<PackRect> all = freeRects_;
    addCrossoverRects(area, set, all, true);
    for (const PackRect& r : set)
        addRect(r, false);
}

// `list` is a copy: the top-level pass removes slots of the packer while it walks them.
void TexturePacker::addCrossoverRects(const PackRect& area, std::vector<PackRect>& set,
                                      const std::vector<PackRect>& list, bool topLevel) {
    std::vector<PackRect> removed;
    std::vector<PackRect> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const PackRect& f = list[i];
        if (!valid(f))
            continue;
        bool touched = false;
        for (const PackRect& c : set) {
            PackRect candidate;
            const int32_t cx1 = c.x + c.w, cy1 = c.y + c.h, fx1 = f.x + f.w, fy1 = f.y + f.h;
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
        const PackRect x = candidates[n];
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
    if (candidates.empty()) {
        if (topLevel)
            for (const PackRect& r : removed)
                if (std::none_of(set.begin(), set.end(), [&](const PackRect& s) { return contains(s, r); }))
                    addRect(r, false);
        return;
    }
    set.insert(set.end(), candidates.begin(), candidates.end());
    addCrossoverRects(area, set, topLevel ? removed : list, false);
    if (topLevel)
        for (const PackRect& r : removed)
            if (std::none_of(set.begin(), set.end(), [&](const PackRect& s) { return contains(s, r); }))
                addRect(r, false);
}

void TexturePacker::uploadPixelsToAtlas(const PackRect& rect, const void* pixels) {
    if (!pixels || rect.w <= 0 || rect.h <= 0)
        return;
    if (uploadsDeferred)
        atlasDirty_ = true;
    else if (atlas_)
        atlas_->update(static_cast<unsigned>(rect.x), static_cast<unsigned>(rect.y), 0, static_cast<unsigned>(rect.w),
                       static_cast<unsigned>(rect.h), 0, pixels, 0);
    if (!keepCpuCopy_ || !atlas_)
        return;
    const uint32_t b = bytesPerTexel(atlas_->getFormat());
    const auto* source = static_cast<const uint8_t*>(pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.w) * b;
    for (int32_t j = 0; j < rect.h; ++j) {
        const std::size_t at = (static_cast<std::size_t>(size_.x) * (rect.y + j) + rect.x) * b;
        // Regions outside the atlas are not the packer's: nothing is written past the copy.
        if (rect.x < 0 || rect.y + j < 0 || rect.x + rect.w > static_cast<int32_t>(size_.x) ||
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
                                                  std::weak_ptr<Graphics::INativeTexture> atlas, PackRect region,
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
    const float w = static_cast<float>(region.w) / wt, h = static_cast<float>(region.h) / ht;
    if (rotated)  // the image's u runs down the region, its v across it
        return glm::mat3(glm::vec3(0, h, 0), glm::vec3(w, 0, 0), glm::vec3(x, y, 1));
    return glm::mat3(glm::vec3(w, 0, 0), glm::vec3(0, h, 0), glm::vec3(x, y, 1));
}

}  // namespace BV::Diorel::Infrastructure
