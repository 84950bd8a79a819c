/*
 * Holds six parallel float arrays in one aligned block, which is laid out anew and zeroed when the
 * point count changes.
 */
#include "Src/Effects/FaceStretch/StretchProcessor.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace BV::Effects {
namespace {
constexpr size_t ALIGNMENT = 16;
constexpr size_t SPARE = 4;
}  // namespace

void StretchProcessor::AlignedFree::operator()(float* p) const { std::free(p); }

void StretchProcessor::init(int frameWidth, int frameHeight, int gridColumns, int gridRows,
                            std::pair<float, float> cellSize, const Candide*) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    gridColumns_ = gridColumns;
    gridRows_ = gridRows;
    cellSize_ = cellSize;
}

void StretchProcessor::resizeData(size_t points) {
    if (points == points_)
        return;
    points_ = points;
    // Rounded up to a multiple of four floats (16 bytes), so each array starts aligned: 5 gives 8,
    // 8 stays 8.
    stride_ = (points + 3) & ~size_t(3);
    const size_t needed = 6 * stride_ + SPARE;
    // The block only grows, at least doubling; a smaller count reuses it.
    if (needed > capacity_) {
        size_t capacity = std::max(2 * capacity_, needed);
        // aligned_alloc wants a size that is a multiple of the alignment.
        size_t bytes = (capacity * sizeof(float) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        auto* block = static_cast<float*>(std::aligned_alloc(ALIGNMENT, bytes));
        if (!block)
            throw std::bad_alloc();
        data_.reset(block);
        capacity_ = capacity;
    }
    size_ = needed;
    std::fill(data_.get(), data_.get() + size_, 0.0f);
}

}  // namespace BV::Effects
