// Key-framed track evaluation at steadily increasing times (as animation layers ask
// each frame) against the raw baseline of a binary search and a lerp per query,
// run alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Core/Tweens/GenericTween.h"

namespace {
using namespace BV::Diorel::Tweens;

// Asks a GenericTween and a plain search-and-lerp function for the same series of rising times
// over the same keys. Times start again from 0 on each pass, so the tween sees one jump back per
// pass.
constexpr int QUERIES = 10000;

std::vector<TimeValue<float>> makeKeys(int count) {
    std::vector<TimeValue<float>> keys;
    // Keys are 0.1 apart and their values cycle through 0 to 6.
    for (int i = 0; i < count; ++i)
        keys.push_back({static_cast<float>(i) * 0.1f, static_cast<float>(i % 7)});
    return keys;
}

float baselineValue(const std::vector<TimeValue<float>>& keys, float x) {
    auto last = keys.end() - 1;
    // The last key is left out of the search and j is at least 1, so keys[j - 1] and keys[j] both
    // exist, given two or more keys. For x = 0.25, j is 3, f is 0.5 and the result is 2 * 0.5 + 3
    // * 0.5 = 2.5.
    auto found = std::upper_bound(keys.begin(), last, x, [](float t, const TimeValue<float>& k) { return t < k.time; });
    std::size_t j = std::max<std::size_t>(1, static_cast<std::size_t>(found - keys.begin()));
    const auto& a = keys[j - 1];
    const auto& b = keys[j];
    // Clamping holds the first or last value for times outside the track.
    float f = std::clamp((x - a.time) / (b.time - a.time), 0.0f, 1.0f);
    return a.value * (1.0f - f) + b.value * f;
}

void BM_TrackSteadyPlayback(benchmark::State& state) {
    const auto keys = makeKeys(static_cast<int>(state.range(0)));
    GenericTween<float, float, LinearInterpolator<float>> tween;
    tween.setTimeValues(keys);
    // Spreads the queries over the whole track, about ten per key interval with 1,000 keys and one
    // with 10,000.
    const float step = keys.back().time / QUERIES;
    float sink = 0.0f;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < QUERIES; ++i)
                    sink += tween.getValueForTime(static_cast<float>(i) * step);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < QUERIES; ++i)
                    sink += baselineValue(keys, static_cast<float>(i) * step);
            });
        },
        QUERIES);
    benchmark::DoNotOptimize(sink);
}
// 1,000 and 10,000 keys.
BENCHMARK(BM_TrackSteadyPlayback)->UseManualTime()->Arg(1000)->Arg(10000);

}  // namespace
