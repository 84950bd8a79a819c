#pragma once
// Where the engine's resource key comes from. The key is never stored whole:
// 32 stored bytes, of which bytes 6 to 32 are XORed with the low bytes of
// successive terms of a multiplicative congruential sequence
// (term = previous * multiplier mod modulus, from the seed). A deployment
// gives its own values before the first cipher call; a zero seed takes the
// stored bytes as the key itself.

#include <array>
#include <cstdint>

namespace BV {

struct CryptorKeySetting {
    std::array<std::uint8_t, 32> storedBytes{};
    std::uint64_t multiplier = 0;
    std::uint64_t modulus = 1;
    std::uint64_t seed = 0;

    // The key this engine's resource files were made with.
    static CryptorKeySetting defaults();
    // The 32-byte key the setting stands for.
    std::array<std::uint8_t, 32> deriveKey() const;
};

}  // namespace BV
