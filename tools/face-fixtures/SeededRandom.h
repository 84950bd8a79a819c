#pragma once
// A seeded generator whose draws are the same on every platform and standard library
// (the standard distributions are not): fixtures made with one seed are byte-identical.

#include <cmath>
#include <cstdint>
#include <random>

namespace QuorFaceFixtures {

class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}

    // [0, 1) with 24 bits.
    double unit() { return static_cast<double>(engine_() >> 8) * (1.0 / 16777216.0); }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    // [0, count).
    std::size_t index(std::size_t count) {
        return count == 0 ? 0 : static_cast<std::size_t>(unit() * static_cast<double>(count)) % count;
    }
    // Box-Muller, one value per call.
    double normal(double sigma) {
        double u = unit();
        double v = unit();
        return sigma * std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::mt19937 engine_;
};

}  // namespace QuorFaceFixtures
