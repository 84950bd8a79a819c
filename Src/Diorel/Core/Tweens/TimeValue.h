#pragma once
// One key frame: a time and a value, stored byte for byte by the scene format.

namespace BV::Diorel::Tweens {

template <typename T>
struct TimeValue {
    float time = 0.0f;
    T value{};
    friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

}  // namespace BV::Diorel::Tweens
