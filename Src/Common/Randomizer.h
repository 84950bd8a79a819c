#pragma once
// The engine's random sources: one process-wide random device, a default
// generator per thread, and per thread a stack of reproducible generators
// that a lens effect pushes while it runs, so its randomness repeats for the
// same seed.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace BV {

class Randomizer {
public:
    // Pops the generator it pushed when it ends (on the thread that pushed it).
    class [[nodiscard]] ReproducibleGeneratorScope {
    public:
        ReproducibleGeneratorScope(ReproducibleGeneratorScope&& other) noexcept : active_(other.active_) {
            other.active_ = false;
        }
        ReproducibleGeneratorScope(const ReproducibleGeneratorScope&) = delete;
        ReproducibleGeneratorScope& operator=(const ReproducibleGeneratorScope&) = delete;
        ReproducibleGeneratorScope& operator=(ReproducibleGeneratorScope&&) = delete;
        ~ReproducibleGeneratorScope();

    private:
        friend class Randomizer;
        ReproducibleGeneratorScope() = default;
        bool active_ = true;
    };

    // Opened with "/dev/urandom" on first use; lives until the process exits.
    static std::random_device& getRandomDevice();
    // The calling thread's generator, seeded from the random device on first use.
    static std::mt19937& getDefaultGenerator();
    // The innermost pushed generator of the calling thread; BV::Exception when none is.
    static std::mt19937& getReproducibleGenerator();
    // Pushes `generator` (not null, else BV::Exception) for the returned scope.
    static ReproducibleGeneratorScope setReproducibleGeneratorInternal(std::shared_ptr<std::mt19937> generator);

    // A lens effect's generator: seeded with `seed` when given, else with one
    // value from a fresh random device on "/dev/urandom".
    static std::shared_ptr<std::mt19937> makeReproducibleGenerator(std::optional<std::uint32_t> seed);
};

}  // namespace BV
