#pragma once
// Removes the keys of a key list that interpolation between the keys around them already
// reproduces within a small tolerance: a shortest-path pass over a look-back window, run
// again while it removes enough. The result is a subsequence of the input that keeps the
// first and last keys.

#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Tweens/TimeValue.h"

namespace CurveOptimizerConstants {
inline constexpr float TOLERANCE = 1000.0f * 1.1920928955078125e-7f;
inline constexpr float WINDOW_RATIO = 0.07f;
inline constexpr int MIN_WINDOW = 25;
// The window 7 % of the keys would give grows the cost as n^3; tracks longer than 914
// keys keep the window of a 914-key track.
inline constexpr int MAX_WINDOW = 64;
inline constexpr int MAX_PASSES = 5;
inline constexpr std::size_t MIN_KEYS = 3;
}  // namespace CurveOptimizerConstants

class CurveOptimizer {
public:
    CurveOptimizer() = default;
    void optimize(std::vector<BV::Diorel::Tweens::TimeValue<glm::vec3>>& keys) const;
    void optimize(std::vector<BV::Diorel::Tweens::TimeValue<glm::quat>>& keys) const;
    void optimize(std::vector<BV::Diorel::Tweens::TimeValue<float>>& keys) const;
    void optimize(std::vector<BV::Diorel::Tweens::TimeValue<int>>& keys) const;
};
