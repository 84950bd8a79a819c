/*
 * Warps a grid by moving least squares: resizeData lays out the point arrays, the caller fills P,
 * Q and VW through the getters, and applyToGrid turns them into one shift per cell. init supplies
 * the grid's shape and cell size; it may come before or after resizeData, but applyToGrid needs
 * both. Scratch weights go into the W array of the same block, so one object can't serve two
 * applyToGrid calls at once.
 */
#include "Src/FaceStretch/StretchProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace BV::Effects {
namespace {
constexpr size_t ALIGNMENT = 16;
// Room after W for the weights of the four border anchors, which applyToGrid writes from
// w[stride_] on.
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
    stride_ = (points + 3) & ~size_t(3);
    const size_t needed = 6 * stride_ + SPARE;
    if (needed > capacity_) {
        // At least doubling keeps repeated growth cheap, and a smaller count reuses the block. Old
        // values needn't be copied, as the fill below clears them.
        size_t capacity = std::max(2 * capacity_, needed);
        // aligned_alloc wants a multiple of the alignment: 5 points need 52 floats, 208 bytes or
        // 13 times 16.
        size_t bytes = (capacity * sizeof(float) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
        auto* block = static_cast<float*>(std::aligned_alloc(ALIGNMENT, bytes));
        if (!block)
            throw std::bad_alloc();
        data_.reset(block);
        capacity_ = capacity;
    }
    size_ = needed;
    // Padding entries keep weight 0 and so add nothing to the sums in applyToGrid, which run over
    // the whole stride.
    std::fill(data_.get(), data_.get() + size_, 0.0f);
}

void StretchProcessor::applyToGrid(float gridWidth, float gridHeight, float* shifts) {
    const float* px = getPXData();
    const float* py = getPYData();
    const float* qx = getQXData();
    const float* qy = getQYData();
    const float* vw = getVWData();
    float* w = getWData();
    // The anchors' p and q: a border projection maps onto itself.
    float ax[4], ay[4];
    const auto [cellWidth, cellHeight] = cellSize_;
    for (int i = 0; i < gridRows_; ++i)
        for (int j = 0; j < gridColumns_; ++j) {
            const float vx = (static_cast<float>(j) + 0.5f) * cellWidth;
            const float vy = (static_cast<float>(i) + 0.5f) * cellHeight;
            float* shift = shifts + 2 * (static_cast<size_t>(i) * static_cast<size_t>(gridColumns_) + j);
            ax[0] = vx, ay[0] = 0.0f;
            ax[1] = 0.0f, ay[1] = vy;
            ax[2] = gridWidth, ay[2] = vy;
            ax[3] = vx, ay[3] = gridHeight;
            // 1 / d⁴ is infinite on a point: the warp passes through it exactly.
            size_t hit = stride_;
            for (size_t k = 0; k < stride_; ++k) {
                const float dx = vx - qx[k], dy = vy - qy[k];
                const float d2 = dx * dx + dy * dy;
                w[k] = vw[k] / (d2 * d2);
                // A zero weight on the centre gives 0 / 0, a NaN that becomes 0 below; a positive
                // one gives infinity and marks a hit. With several hits the last wins.
                if (vw[k] > 0.0f && !std::isfinite(w[k]))
                    hit = k;
                else if (!std::isfinite(w[k]))
                    w[k] = 0.0f;
            }
            if (hit < stride_) {
                shift[0] = px[hit] - vx;
                shift[1] = py[hit] - vy;
                continue;
            }
            for (int a = 0; a < 4; ++a) {
                const float dx = vx - ax[a], dy = vy - ay[a];
                const float d2 = dx * dx + dy * dy;
                w[stride_ + a] = 1.0f / (d2 * d2);
            }
            float sum = 0.0f, qsx = 0.0f, qsy = 0.0f, psx = 0.0f, psy = 0.0f;
            for (size_t k = 0; k < stride_; ++k) {
                sum += w[k];
                qsx += w[k] * qx[k], qsy += w[k] * qy[k];
                psx += w[k] * px[k], psy += w[k] * py[k];
            }
            for (int a = 0; a < 4; ++a) {
                const float wa = w[stride_ + a];
                sum += wa;
                qsx += wa * ax[a], qsy += wa * ay[a];
                psx += wa * ax[a], psy += wa * ay[a];
            }
            qsx /= sum, qsy /= sum, psx /= sum, psy /= sum;
            const float hx = vx - qsx, hy = vy - qsy;
            float fx = 0.0f, fy = 0.0f;
            const auto accumulate = [&](float weight, float pX, float pY, float qX, float qY) {
                // P is taken relative to q*, not p*: the weighted Q offsets sum to zero, so a
                // constant offset in P cancels out of F.
                const float qhx = qX - qsx, qhy = qY - qsy, phx = pX - qsx, phy = pY - qsy;
                const float dot = qhx * hx + qhy * hy, cross = qhx * hy - qhy * hx;
                fx += weight * (phx * dot - phy * cross);
                fy += weight * (phy * dot + phx * cross);
            };
            for (size_t k = 0; k < stride_; ++k)
                accumulate(w[k], px[k], py[k], qx[k], qy[k]);
            for (int a = 0; a < 4; ++a)
                accumulate(w[stride_ + a], ax[a], ay[a], ax[a], ay[a]);
            // F vanishes only with v̂ (the centre is q* itself), where s·F tends to 0.
            const float f2 = fx * fx + fy * fy;
            // s gives F the length of the centre's offset from q*, so F adds a turn without
            // scaling: offset (3, 4) and F (30, 40) give s = 5 / 50 = 0.1.
            const float s = f2 > 0.0f ? std::sqrt((hx * hx + hy * hy) / f2) : 0.0f;
            const float sx = psx + s * fx - vx, sy = psy + s * fy - vy;
            const bool finite = std::isfinite(sx) && std::isfinite(sy);
            // An overflow or NaN in the sums leaves the cell unshifted.
            shift[0] = finite ? sx : 0.0f;
            shift[1] = finite ? sy : 0.0f;
        }
}

}  // namespace BV::Effects
