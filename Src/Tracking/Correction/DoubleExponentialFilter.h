#pragma once
// Brown's double exponential smoothing of a 2D position, a value and a
// rotation, forecast a horizon ahead in whole sample periods with a straight
// line between the two neighbouring steps.

#include <glm/ext/quaternion_float.hpp>
#include <glm/vec2.hpp>

namespace BV::Tracking {

namespace DoubleExponentialFilterDefaults {
constexpr float ALPHA = 0.3f;
constexpr float SAMPLE_PERIOD_SECONDS = 1.0f / 30.0f;
// Below this a horizon counts as a whole number of periods.
constexpr float STEP_EPSILON = 1.1920929e-7f;
}  // namespace DoubleExponentialFilterDefaults

struct FilterSample {
    glm::vec2 position{0.0f};
    float value = 0.0f;
    glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
};

class DoubleExponentialFilter {
public:
    // The old smoothed values weigh alpha, the measurement 1 - alpha.
    void update(const FilterSample& measurement);
    // The forecast `horizonSeconds` ahead; 0 gives the current level, NaN one period.
    FilterSample predict(float horizonSeconds) const;

    float smoothedValue() const { return s1Value_; }
    float doublySmoothedValue() const { return s2Value_; }

private:
    FilterSample forecast(int steps) const;

    float alpha_ = DoubleExponentialFilterDefaults::ALPHA;
    glm::vec2 s1Position_{0.0f};
    float s1Value_ = 0.0f;
    glm::vec2 s2Position_{0.0f};
    float s2Value_ = 0.0f;
    glm::quat s1Rotation_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::quat s2Rotation_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    float samplePeriod_ = DoubleExponentialFilterDefaults::SAMPLE_PERIOD_SECONDS;
    float oneMinusAlpha_ = 1.0f - DoubleExponentialFilterDefaults::ALPHA;
};

}  // namespace BV::Tracking
