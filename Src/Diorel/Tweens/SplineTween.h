#pragma once
// A uniform Catmull-Rom spline over time-ordered keys, its end keys clamped: times before
// the first key take the first value, times at or after the last key the last value.

#include <algorithm>
#include <cstddef>
#include <span>

#include "Src/Diorel/Tweens/TimeValue.h"

namespace BV::Diorel::Tweens {

template <typename T>
class SplineTween {
public:
    explicit SplineTween(std::span<const TimeValue<T>> keys) : keys_(keys) {}

    T evaluate(float t) const {
        const std::size_t m = keys_.size();
        if (m == 0)
            return T{};
        // a: the keys at or before t.
        const std::size_t a = static_cast<std::size_t>(
            std::upper_bound(keys_.begin(), keys_.end(), t,
                             [](float time, const TimeValue<T>& key) { return time < key.time; }) -
            keys_.begin());
        const std::size_t last = m - 1;
        const std::size_t i1 = a >= 1 ? std::min(a - 1, last) : 0;
        const std::size_t i2 = std::min(a, last);
        if (i1 == i2)
            return keys_[i2].value;
        const std::size_t i0 = a >= 2 ? std::min(a - 2, last) : 0;
        const std::size_t i3 = std::min(a + 1, last);
        const float u = (t - keys_[i1].time) / (keys_[i2].time - keys_[i1].time);
        const float u2 = u * u, u3 = u2 * u;
        return 0.5f * ((2.0f * u2 - u3 - u) * keys_[i0].value + (3.0f * u3 - 5.0f * u2 + 2.0f) * keys_[i1].value +
                       (4.0f * u2 - 3.0f * u3 + u) * keys_[i2].value + (u3 - u2) * keys_[i3].value);
    }

private:
    std::span<const TimeValue<T>> keys_;
};

}  // namespace BV::Diorel::Tweens
