/*
 * Thins animation keys by dropping those that interpolation between kept neighbours reproduces
 * within a tolerance. Each optimize overload runs optimizeKeys, which repeats pass until a round
 * removes too little. A pass is a shortest-path search: cost[i] is the number of segments from key
 * 0 to key i, and prev[i] is the kept key before it. The reproduces overload for the value type
 * decides whether a segment may skip the keys between its ends.
 */
#include "Src/Infrastructure/glTF/CurveOptimizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using BV::Diorel::Tweens::TimeValue;
namespace C = CurveOptimizerConstants;

bool near(float prediction, float value) { return std::fabs(prediction - value) < C::TOLERANCE; }

// Times 1, 2 and 5 for j, k and i give 1 / 4 = 0.25. The end times must differ, or this divides by
// zero.
float fraction(float tj, float tk, float ti) { return (tk - tj) / (ti - tj); }

bool reproduces(const TimeValue<float>& j, const TimeValue<float>& k, const TimeValue<float>& i) {
    const float u = fraction(j.time, k.time, i.time);
    return near(j.value + u * (i.value - j.value), k.value);
}

bool reproduces(const TimeValue<glm::vec3>& j, const TimeValue<glm::vec3>& k, const TimeValue<glm::vec3>& i) {
    const float u = fraction(j.time, k.time, i.time);
    for (int c = 0; c < 3; ++c) {
        if (!near(j.value[c] + u * (i.value[c] - j.value[c]), k.value[c]))
            return false;
    }
    return true;
}

bool reproduces(const TimeValue<glm::quat>& j, const TimeValue<glm::quat>& k, const TimeValue<glm::quat>& i) {
    const float u = fraction(j.time, k.time, i.time);
    const glm::quat& a = j.value;
    glm::quat b = i.value;
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation; flipping one takes the shorter arc.
    if (c < 0.0f) {
        b = -b;
        c = -c;
    }
    glm::quat p;
    // For nearly equal rotations the sine below approaches 0, so a linear blend avoids dividing by
    // it.
    if (c > 1.0f - FLT_EPSILON) {
        p = glm::quat(a.w + u * (b.w - a.w), a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z));
    } else {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        const float wa = std::sin((1.0f - u) * theta) / s;
        const float wb = std::sin(u * theta) / s;
        p = glm::quat(wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z);
    }
    const glm::quat& q = k.value;
    return near(p.x, q.x) && near(p.y, q.y) && near(p.z, q.z) && near(p.w, q.w);
}

bool reproduces(const TimeValue<int>& j, const TimeValue<int>& k, const TimeValue<int>& i) {
    const float u = fraction(j.time, k.time, i.time);
    // Integers step instead of blending: the value at j holds until u reaches 1.
    const int prediction = std::fabs(1.0f - u) < FLT_EPSILON ? i.value : j.value;
    return prediction == k.value;
}

template <typename T>
void pass(std::vector<TimeValue<T>>& keys, std::vector<int>& prev, std::vector<int>& cost) {
    const int n = static_cast<int>(keys.size());
    const int window =
        std::min(C::MAX_WINDOW, std::max(C::MIN_WINDOW, static_cast<int>(C::WINDOW_RATIO * static_cast<float>(n))));
    prev[0] = 0;
    cost[0] = 0;
    prev[1] = 0;
    cost[1] = 1;
    for (int i = 2; i < n; ++i) {
        const int lo = std::max(0, i - window);
        int best = i - 1;
        for (int j = i - 2; j >= lo; --j) {
            bool all = true;
            for (int k = j + 1; k < i && all; ++k)
                all = reproduces(keys[j], keys[k], keys[i]);
            if (!all)
                break;
            // On a tie the earlier key wins.
            if (cost[j] <= cost[best])
                best = j;
        }
        prev[i] = best;
        cost[i] = cost[best] + 1;
    }
    const int m = cost[n - 1];
    // m segments join m + 1 keys. Walking prev back from the last key keeps both ends of the
    // curve.
    std::vector<TimeValue<T>> out(static_cast<std::size_t>(m) + 1);
    int idx = n - 1;
    out[m] = keys[idx];
    for (int p = m - 1; p >= 0; --p) {
        idx = prev[idx];
        out[p] = keys[idx];
    }
    keys = std::move(out);
}

template <typename T>
void optimizeKeys(std::vector<TimeValue<T>>& keys) {
    // The minimum has to be at least 2, because pass writes entry 1 of both vectors.
    if (keys.size() < C::MIN_KEYS)
        return;
    std::vector<int> prev(keys.size());
    std::vector<int> cost(keys.size());
    for (int passes = 0; passes < C::MAX_PASSES; ++passes) {
        const std::size_t before = keys.size();
        pass(keys, prev, cost);
        // Another round runs only if this one removed more than WINDOW_RATIO of the keys.
        if (static_cast<float>(keys.size()) >= (1.0f - C::WINDOW_RATIO) * static_cast<float>(before) || keys.size() < 2)
            break;
    }
}

}  // namespace

void CurveOptimizer::optimize(std::vector<TimeValue<glm::vec3>>& keys) const { optimizeKeys(keys); }
void CurveOptimizer::optimize(std::vector<TimeValue<glm::quat>>& keys) const { optimizeKeys(keys); }
void CurveOptimizer::optimize(std::vector<TimeValue<float>>& keys) const { optimizeKeys(keys); }
void CurveOptimizer::optimize(std::vector<TimeValue<int>>& keys) const { optimizeKeys(keys); }
