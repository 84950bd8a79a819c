/*
 * Fills four state words from a counter value, a number or a text, then steps them with a xorshift
 * recurrence. Default construction draws on one atomic counter that starts at the clock, while
 * equal numbers or equal texts give equal sequences.
 */
#include "Src/BrevantTracking/Utilities/XorshiftRng.h"

#include <atomic>
#include <chrono>

#include "Src/BrevantTracking/Data/String.h"

namespace BV {
namespace {

namespace GeneratorConstants {
constexpr std::uint32_t MULTIPLIERS[4] = {0x9FA8F307u, 0x51493ECFu, 0x7B846EA4u, 0xB66A8F59u};
constexpr std::uint32_t TEXT_MULTIPLIER_2 = 0x7B846EA5u;
constexpr std::uint32_t MASKS[4] = {0x72AE73BCu, 0xCECADC9Fu, 0xFE76AEBCu, 0xB4CC676Au};
}  // namespace GeneratorConstants

// A function-local static is built on first use, so generators created during static
// initialisation elsewhere find it ready.
std::atomic<std::uint32_t>& seedCounter() {
    static std::atomic<std::uint32_t> counter{static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count())};
    return counter;
}

// Set at start-up, as the counter is.
[[maybe_unused]] std::atomic<std::uint32_t>& startCounter = seedCounter();

}  // namespace

// fetch_add returns the old value, so the seed is one above it, matching peekCounter.
XorshiftRng::XorshiftRng() : XorshiftRng(seedCounter().fetch_add(1) + 1) {}

XorshiftRng::XorshiftRng(std::uint32_t seed) {
    std::uint32_t* words[4] = {&x, &y, &z, &w};
    // Seed 0 makes each product 0 and leaves the bare masks, so the state is still not all zero.
    for (int i = 0; i < 4; ++i) {
        std::uint64_t product = static_cast<std::uint64_t>(seed) * GeneratorConstants::MULTIPLIERS[i];
        *words[i] = static_cast<std::uint32_t>(product >> 32) ^ GeneratorConstants::MASKS[i];
    }
}

XorshiftRng::XorshiftRng(String const& text) {
    std::uint32_t words[4] = {GeneratorConstants::MASKS[0], GeneratorConstants::MASKS[1], GeneratorConstants::MASKS[2],
                              GeneratorConstants::MASKS[3]};
    std::uint32_t const multipliers[4] = {GeneratorConstants::MULTIPLIERS[0], GeneratorConstants::MULTIPLIERS[1],
                                          GeneratorConstants::TEXT_MULTIPLIER_2, GeneratorConstants::MULTIPLIERS[3]};
    for (char c : text.text()) {  // text() ends at the first NUL
        // Sign-extends whatever the platform's char is: byte 0x80 is mixed in as 0xFFFFFF80.
        auto byte = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        for (int i = 0; i < 4; ++i)
            words[i] = (words[i] * multipliers[i]) ^ byte;
    }
    // From an all-zero state every step would return 0 again.
    if ((words[0] | words[1] | words[2] | words[3]) == 0)
        for (int i = 0; i < 4; ++i)
            words[i] = GeneratorConstants::MASKS[i];
    x = words[0];
    y = words[1];
    z = words[2];
    w = words[3];
}

XorshiftRng::result_type XorshiftRng::operator()() {
    std::uint32_t t = x ^ (x << 11);
    std::uint32_t r = ((t ^ (t >> 8)) - w) ^ (w >> 19);
    x = y;
    y = z;
    z = w;
    w = r;
    return r;
}

// Only a glimpse: another thread may take this seed first.
std::uint32_t XorshiftRng::peekCounter() { return seedCounter().load() + 1; }

}  // namespace BV
