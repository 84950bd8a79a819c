#pragma once
// A tensor's sizes in memory order (the last varies fastest), up to five.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace dnn {

namespace DimensionLimits {
constexpr int MAX_RANK = 5;
}

struct Dimensions {
    std::int32_t rank = 0;
    std::int32_t sizes[DimensionLimits::MAX_RANK] = {0, 0, 0, 0, 0};

    Dimensions() = default;
    Dimensions(std::initializer_list<std::int32_t> list) {
        if (list.size() > static_cast<std::size_t>(DimensionLimits::MAX_RANK))
            throw std::runtime_error("Dimensions: more than 5 sizes");
        for (std::int32_t size : list)
            sizes[rank++] = size;
    }

    // The size at index i, -1 past the rank.
    std::int32_t dim(int i) const { return i >= 0 && i < rank ? sizes[i] : -1; }
    // Product of the sizes in use, 0 for rank 0; computed in 64 bits so that a
    // hostile model cannot wrap it.
    std::int64_t elementCount() const {
        if (rank == 0)
            return 0;
        constexpr std::int64_t FAR_PAST_ANY_STORAGE = std::int64_t{1} << 40;
        std::int64_t count = 1;
        for (int i = 0; i < rank; ++i) {
            // A product past any storage limit is answered as soon as it is, before it can overflow.
            std::int64_t next = 0;
            if (__builtin_mul_overflow(count, std::int64_t{sizes[i]}, &next) || next > FAR_PAST_ANY_STORAGE ||
                next < -FAR_PAST_ANY_STORAGE)
                return (count < 0) == (sizes[i] < 0) ? FAR_PAST_ANY_STORAGE + 1 : -FAR_PAST_ANY_STORAGE - 1;
            count = next;
        }
        return count;
    }
    bool operator==(const Dimensions& other) const {
        if (rank != other.rank)
            return false;
        for (int i = 0; i < rank; ++i)
            if (sizes[i] != other.sizes[i])
                return false;
        return true;
    }
};

}  // namespace dnn
