#pragma once
// A key-framed tween: the keys, the search state and an interpolator.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Tweens/Interpolators.h"
#include "Src/Diorel/Core/Tweens/KeySegmentSearch.h"
#include "Src/Diorel/Core/Tweens/Tween.h"

namespace BV::Diorel::Tweens {

// Replaces keys holding a NaN or infinite component by the identity; true when any was.
bool replaceInvalidQuaternionKeys(std::vector<TimeValue<glm::quat>>& keys);
// Logs that `dropped` keys with a time that is not finite were left out.
void warnDroppedKeys(std::size_t dropped);

// Keys whose time is not finite are dropped (one warning): no time orders them, and the
// fraction they give is NaN, which the integer tracks could not convert. The others keep
// their order; the segment search assumes ascending times and the track never sorts.
template <typename U>
void dropKeysWithoutTime(std::vector<TimeValue<U>>& keys) {
    const auto finite =
        std::remove_if(keys.begin(), keys.end(), [](const TimeValue<U>& key) { return !std::isfinite(key.time); });
    if (finite != keys.end()) {
        warnDroppedKeys(static_cast<std::size_t>(keys.end() - finite));
        keys.erase(finite, keys.end());
    }
}

template <typename T, typename U, typename Interpolator>
class GenericTween : public Tween<T, U> {
public:
    T getValueForTime(float x) override {
        auto [i, j] = findKeySegment(keys_, state_, x);
        const auto& a = keys_[static_cast<std::size_t>(i)];
        const auto& b = keys_[static_cast<std::size_t>(j)];
        float f = 1.0f;
        if (std::fabs(a.time - b.time) >= InterpolationConstants::EPSILON)
            f = (x - a.time) / (b.time - a.time);
        f = std::clamp(f, 0.0f, 1.0f);
        return Interpolator::interpolate(a.value, b.value, f);
    }

    void setTimeValues(const std::vector<TimeValue<U>>& keys) override {
        if (&keys != &keys_)
            keys_ = keys;
        dropKeysWithoutTime(keys_);
        if constexpr (std::is_same_v<U, glm::quat>)
            replaceInvalidQuaternionKeys(keys_);
        keysChanged();
    }

    // The source's keys as they are, with a fresh search: a copy evaluates as its source
    // does, so the checks of setTimeValues are not run again.
    void copyKeysOf(const GenericTween& source) {
        keys_ = source.keys_;
        keysChanged();
    }

    // Before the keys of the same time or later; the value is taken as it is.
    void addKey(float time, const U& value) {
        auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                                   [](const TimeValue<U>& key, float t) { return key.time < t; });
        keys_.insert(at, TimeValue<U>{time, value});
        keysChanged();
    }
    void removeKeyAt(int32_t index) {
        if (index < 0 || index >= static_cast<int32_t>(keys_.size()))
            throw BV::Exception("Key index not in valid range");
        keys_.erase(keys_.begin() + index);
        keysChanged();
    }
    void removeAllKeys() {
        keys_.clear();
        keysChanged();
    }

    const std::vector<TimeValue<U>>& getTimeValues() const override { return keys_; }
    float getDuration() const { return duration_; }
    const KeySearchState& searchState() const { return state_; }
    KeySearchState& searchState() { return state_; }

private:
    // The duration and a search that starts over; an empty list's cached time is the
    // largest float, so no time counts as after it.
    void keysChanged() {
        duration_ = keys_.empty() ? 0.0f : keys_.back().time;
        state_ = KeySearchState{0, keys_.empty() ? std::numeric_limits<float>::max() : keys_.front().time, 0};
    }

    std::vector<TimeValue<U>> keys_;
    float duration_ = 0.0f;
    KeySearchState state_;
};

}  // namespace BV::Diorel::Tweens
