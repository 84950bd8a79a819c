/*
 * Samples a list of timed keys: the search picks two of them for the asked time, the time becomes
 * a fraction between their times, and the Interpolator parameter blends their values. Loading keys
 * also restarts the search state, which every later sample passes to the search.
 */
#pragma once
// A key-framed tween: the keys, the search state and an interpolator.

#include <cmath>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Tweens/Interpolators.h"
#include "Src/Diorel/Tweens/KeySegmentSearch.h"
#include "Src/Diorel/Tweens/Tween.h"

namespace BV::Diorel::Tweens {

// Replaces keys holding a NaN or infinite component by the identity; true when any was.
bool replaceInvalidQuaternionKeys(std::vector<TimeValue<glm::quat>>& keys);

template <typename T, typename U, typename Interpolator>
class GenericTween : public Tween<T, U> {
public:
    T getValueForTime(float x) override {
        auto [i, j] = findKeySegment(keys_, state_, x);
        const auto& a = keys_[static_cast<std::size_t>(i)];
        const auto& b = keys_[static_cast<std::size_t>(j)];
        // Keys closer in time than EPSILON skip the division and keep 1, so the second key's value
        // wins.
        float f = 1.0f;
        if (std::fabs(a.time - b.time) >= InterpolationConstants::EPSILON)
            f = (x - a.time) / (b.time - a.time);
        // Keys at 1 and 3 give 0.75 for x = 2.5; x = 4 gives 1.5, clamped to 1.
        f = std::clamp(f, 0.0f, 1.0f);
        return Interpolator::interpolate(a.value, b.value, f);
    }

    void setTimeValues(const std::vector<TimeValue<U>>& keys) override {
        keys_ = keys;
        if constexpr (std::is_same_v<U, glm::quat>)
            replaceInvalidQuaternionKeys(keys_);
        // The last key's time, not the span.
        duration_ = keys_.empty() ? 0.0f : keys_.back().time;
        state_ = KeySearchState{0, keys_.empty() ? 0.0f : keys_.front().time, 0};
    }

    const std::vector<TimeValue<U>>& getTimeValues() const { return keys_; }
    float getDuration() const { return duration_; }
    const KeySearchState& searchState() const { return state_; }
    KeySearchState& searchState() { return state_; }

private:
    std::vector<TimeValue<U>> keys_;
    float duration_ = 0.0f;
    KeySearchState state_;
};

}  // namespace BV::Diorel::Tweens
