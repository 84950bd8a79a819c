#pragma once
// A uniform Catmull-Rom spline through time-ordered keys, its end keys clamped: a time
// before the second key uses the first key twice, and times at or past the last key take
// the last value. Keys are kept in the order given.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Src/Diorel/Core/Tweens/Tween.h"

namespace BV::Diorel::Tweens {

template <typename T>
class SplineTween final : public Tween<T, T> {
public:
    SplineTween() = default;
    explicit SplineTween(std::vector<TimeValue<T>> keys) : keys_(std::move(keys)) {}

    void setTimeValues(const std::vector<TimeValue<T>>& keys) override { keys_ = keys; }
    const std::vector<TimeValue<T>>& getTimeValues() const override { return keys_; }

    T getValueForTime(float time) override { return evaluate(time); }

    // No keys give T{}.
    T evaluate(float time) const {
        const std::size_t m = keys_.size();
        if (m == 0)
            return T{};
        // The keys at or before `time`.
        const auto a =
            static_cast<std::size_t>(std::upper_bound(keys_.begin(), keys_.end(), time,
                                                      [](float t, const TimeValue<T>& key) { return t < key.time; }) -
                                     keys_.begin());
        const std::size_t last = m - 1;
        const std::size_t i1 = a >= 1 ? std::min(a - 1, last) : 0;
        const std::size_t i2 = std::min(a, last);
        if (i1 == i2)
            return keys_[i2].value;
        const std::size_t i0 = a >= 2 ? std::min(a - 2, last) : 0;
        const std::size_t i3 = std::min(a + 1, last);
        const float u = (time - keys_[i1].time) / (keys_[i2].time - keys_[i1].time);
        const float u2 = u * u;
        const float u3 = u2 * u;
        return 0.5f * ((2.0f * u2 - u3 - u) * keys_[i0].value + (3.0f * u3 - 5.0f * u2 + 2.0f) * keys_[i1].value +
                       (4.0f * u2 - 3.0f * u3 + u) * keys_[i2].value + (u3 - u2) * keys_[i3].value);
    }

private:
    std::vector<TimeValue<T>> keys_;
};

}  // namespace BV::Diorel::Tweens
