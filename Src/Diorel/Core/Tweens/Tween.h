#pragma once
// A value that changes over time: key frames of stored type U giving values of type T.

#include <vector>

#include "Src/Diorel/Core/Tweens/TimeValue.h"

namespace BV::Diorel::Tweens {

template <typename T, typename U>
class Tween {
public:
    virtual ~Tween() = default;
    virtual T getValueForTime(float time) = 0;
    // Replaces the keys with a copy of the given ones.
    virtual void setTimeValues(const std::vector<TimeValue<U>>& keys) = 0;
    virtual const std::vector<TimeValue<U>>& getTimeValues() const = 0;
    // The same as getValueForTime.
    T getValue(float time) { return getValueForTime(time); }
};

}  // namespace BV::Diorel::Tweens
