#pragma once
// The package's pseudo-random generator (xorshift128 over four 32-bit words) and the
// wrapper that serves the standard distributions.

#include <cstdint>
#include <limits>

namespace BV {

class String;

class XorshiftRng {
public:
    using result_type = std::uint32_t;

    // Seeded from a process-wide counter, so every generator gets its own seed.
    XorshiftRng();
    explicit XorshiftRng(std::uint32_t seed);
    explicit XorshiftRng(String const& text);

    result_type operator()();
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    std::uint32_t x, y, z, w;

    // The next seed the counter constructor would take.
    static std::uint32_t peekCounter();
};

template <class Engine>
class Random {
public:
    using result_type = typename Engine::result_type;
    Random() = default;
    explicit Random(Engine engine) : engine_(engine) {}
    result_type operator()() { return engine_(); }
    static constexpr result_type min() { return Engine::min(); }
    static constexpr result_type max() { return Engine::max(); }
    Engine& engine() { return engine_; }

private:
    Engine engine_;
};

}  // namespace BV
