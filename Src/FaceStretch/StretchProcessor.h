#pragma once
// The working store of the face-stretch deformation: per control point its
// undeformed and deformed position, its weight, and the per-vertex working
// weights, kept as separate arrays of one padded length in one 16-byte aligned
// block, so that four points are processed at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace BV {
class Candide;
}

namespace BV::Effects {

class StretchProcessor {
public:
    StretchProcessor() = default;
    StretchProcessor(const StretchProcessor&) = delete;
    StretchProcessor& operator=(const StretchProcessor&) = delete;

    // The face model is not kept.
    void init(int frameWidth, int frameHeight, int gridColumns, int gridRows, std::pair<float, float> cellSize,
              const Candide* model);
    // A new count empties the block and makes it 6 * stride + 4 zeros (stride: the count
    // raised to a multiple of 4); the same count keeps everything.
    void resizeData(size_t points);

    float* getPXData() { return data_.get(); }
    float* getPYData() { return data_.get() + stride_; }
    float* getQXData() { return data_.get() + 2 * stride_; }
    float* getQYData() { return data_.get() + 3 * stride_; }
    float* getVWData() { return data_.get() + 4 * stride_; }
    // stride + 4 values: the last group of four may be written whole.
    float* getWData() { return data_.get() + 5 * stride_; }
    // The shift of every grid cell, rows × columns (x, y) pairs row by row, in the grid
    // pixels the points are in (y down): reading the undeformed picture at the cell's
    // centre plus its shift shows each P point at its Q point, by rigid moving least
    // squares with weights VW / d⁴ over the points and the centre's projections on the four
    // borders, which stay where they are. A centre on a Q point of positive weight takes
    // that point's P − centre; a centre whose sums vanish takes no shift.
    void applyToGrid(float gridWidth, float gridHeight, float* shifts);

    size_t getPointsCount() const { return points_; }
    size_t getStride() const { return stride_; }
    size_t getBlockSize() const { return size_; }

    int getFrameWidth() const { return frameWidth_; }
    int getFrameHeight() const { return frameHeight_; }
    int getGridColumns() const { return gridColumns_; }
    int getGridRows() const { return gridRows_; }
    std::pair<float, float> getCellSize() const { return cellSize_; }

private:
    struct AlignedFree {
        void operator()(float* p) const;
    };

    std::unique_ptr<float, AlignedFree> data_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t points_ = 0;
    size_t stride_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int gridColumns_ = 0;
    int gridRows_ = 0;
    std::pair<float, float> cellSize_{0.0f, 0.0f};
};

}  // namespace BV::Effects
