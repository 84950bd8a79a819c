#pragma once
// The distance from a pixel to the nearest of a list of sample positions: the
// minimum over the samples, found by scanning sample rows outward from the
// pixel's row until no closer row can remain.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace BV::Ombrels::FaceSegmentation::internal {

class NearestSample {
public:
    // Positions are (x, y) pairs with 0 <= y < rows.
    template <typename PositionList>
    NearestSample(const PositionList& positions, int rows) : columnsByRow_(static_cast<std::size_t>(rows)) {
        for (const auto& p : positions)
            columnsByRow_[static_cast<std::size_t>(p.y)].push_back(p.x);
        for (std::vector<int32_t>& columns : columnsByRow_)
            std::sort(columns.begin(), columns.end());
    }

    // The square root of the smallest squared distance, taken in integers and
    // converted to float before the root; +infinity without samples.
    float distance(int32_t x, int32_t y) const {
        const int64_t best = smallestSquaredDistance(x, y);
        if (best == NONE)
            return std::numeric_limits<float>::infinity();
        return std::sqrt(static_cast<float>(best));
    }

    int64_t smallestSquaredDistance(int32_t x, int32_t y) const {
        const auto rows = static_cast<int64_t>(columnsByRow_.size());
        int64_t best = NONE;
        for (int64_t d = 0; d * d < best; ++d) {
            const int64_t above = y - d;
            const int64_t below = y + d;
            if (above < 0 && below >= rows)
                break;
            if (above >= 0)
                best = std::min(best, inRow(static_cast<std::size_t>(above), x, d));
            if (d != 0 && below < rows)
                best = std::min(best, inRow(static_cast<std::size_t>(below), x, d));
        }
        return best;
    }

private:
    static constexpr int64_t NONE = std::numeric_limits<int64_t>::max();

    // The closest sample of one row lies at the first column not left of x or just before it.
    int64_t inRow(std::size_t row, int32_t x, int64_t dy) const {
        const std::vector<int32_t>& columns = columnsByRow_[row];
        int64_t best = NONE;
        const auto next = std::lower_bound(columns.begin(), columns.end(), x);
        if (next != columns.end())
            best = std::min(best, squared(*next - static_cast<int64_t>(x)) + dy * dy);
        if (next != columns.begin())
            best = std::min(best, squared(*(next - 1) - static_cast<int64_t>(x)) + dy * dy);
        return best;
    }

    static int64_t squared(int64_t v) { return v * v; }

    std::vector<std::vector<int32_t>> columnsByRow_;
};

}  // namespace BV::Ombrels::FaceSegmentation::internal
