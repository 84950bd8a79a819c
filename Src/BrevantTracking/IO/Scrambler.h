#pragma once
// The binary format's scrambling: a byte permutation for text characters and the
// keystream steps. Obfuscation, not protection.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BV::IO {

int charShuffle(int c);
int charUnshuffle(int k);

namespace Scrambler {

// One step of the keystream; the new state.
std::uint32_t step(std::uint32_t& state);
// A text packed into bits and covered by words derived from `seed`.
std::vector<unsigned char> scrambleText(std::string_view text, std::uint32_t seed);
// False when the bits do not decode.
bool unscrambleText(std::vector<unsigned char> bytes, std::uint32_t seed, std::string& text);

}  // namespace Scrambler
}  // namespace BV::IO
