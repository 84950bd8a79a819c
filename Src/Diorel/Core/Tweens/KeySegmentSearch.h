#pragma once
// Finds the two keys around a time. Consecutive queries are cheap: a short scan
// from the segment of the last query, in either direction, before a binary search.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Tweens/TimeValue.h"

namespace BV::Diorel::Tweens {

struct KeySearchState {
    int32_t segmentIndex = 0;
    float segmentTime = 0.0f;
    // Keys the local scan may step over; 0 until computed for the key list.
    int32_t searchWindow = 0;
};

template <typename U>
std::pair<int32_t, int32_t> findKeySegment(const std::vector<TimeValue<U>>& keys, KeySearchState& state, float x) {
    if (x < 0.0f)
        throw BV::Exception("Track should not get time <0");
    const auto n = static_cast<int32_t>(keys.size());
    if (n < 2)
        throw BV::Exception("Track should have at least 2 keys");
    if (n == 2)
        return {0, 1};
    if (state.searchWindow == 0)
        state.searchWindow = std::max(1, static_cast<int32_t>(std::log(static_cast<float>(n))));
    const int32_t c = std::clamp(state.segmentIndex, 0, n - 2);
    const int32_t w = state.searchWindow;
    auto time = [&](int32_t i) { return keys[static_cast<std::size_t>(i)].time; };

    int32_t j = -1;
    if (x >= state.segmentTime) {
        int32_t k = c + 1;
        const int32_t hi = std::min(c + 1 + w, n - 1);
        while (k < hi && x >= time(k))
            ++k;
        if (k == n - 1 || x < time(k))
            j = k;
    } else {
        const int32_t lo = std::max(c - w, 0);
        int32_t k = c;
        while (k > lo && time(k) >= x)
            --k;
        if (k == 0)
            j = 1;
        else if (x > time(k))
            j = k + 1;
    }
    if (j < 0) {
        auto last = keys.begin() + (n - 1);
        auto found =
            std::upper_bound(keys.begin(), last, x, [](float t, const TimeValue<U>& key) { return t < key.time; });
        j = std::max(1, static_cast<int32_t>(found - keys.begin()));
    }
    state.segmentIndex = j - 1;
    state.segmentTime = time(j - 1);
    return {j - 1, j};
}

}  // namespace BV::Diorel::Tweens
