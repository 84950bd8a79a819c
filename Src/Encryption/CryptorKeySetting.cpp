#include "Src/Encryption/CryptorKeySetting.h"

namespace BV {

CryptorKeySetting CryptorKeySetting::defaults() {
    CryptorKeySetting setting;
    setting.storedBytes = {0x5B, 0x91, 0x2E, 0xC4, 0x07, 0xD3, 0x68, 0xAF, 0x1C, 0x4E, 0xB2,
                           0x79, 0xE5, 0x30, 0x8D, 0x16, 0xF2, 0x6A, 0x93, 0x0B, 0xC7, 0x54,
                           0x3E, 0xA1, 0x28, 0xDF, 0x75, 0x9C, 0x43, 0xB8, 0x0E, 0x61};
    setting.multiplier = 48271;
    setting.modulus = 2147483647;
    setting.seed = 0x2545F491;
    return setting;
}

std::array<std::uint8_t, 32> CryptorKeySetting::deriveKey() const {
    std::array<std::uint8_t, 32> key = storedBytes;
    if (modulus == 0)
        return key;
    unsigned __int128 term = seed % modulus;
    for (std::size_t i = 5; i < key.size(); ++i) {
        term = term * multiplier % modulus;
        key[i] ^= static_cast<std::uint8_t>(term & 0xFF);
    }
    return key;
}

}  // namespace BV
