#include "Src/BrevantTracking/IO/Scrambler.h"

#include <array>

namespace BV::IO {
namespace {

// Our own constants, in one place: the permutation's multiplier and offset, and the
// shift triples of the two generators.
namespace ScramblerConstants {
constexpr unsigned SHUFFLE_MULTIPLIER = 167;  // odd, so the map is a permutation
constexpr unsigned SHUFFLE_OFFSET = 89;
constexpr int KEYSTREAM_SHIFTS[3] = {13, 17, 5};
constexpr int COVER_SHIFTS[3] = {5, 9, 7};
}  // namespace ScramblerConstants

constexpr std::array<unsigned char, 256> makeShuffle() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(
            (c * ScramblerConstants::SHUFFLE_MULTIPLIER + ScramblerConstants::SHUFFLE_OFFSET) & 0xFF);
    return table;
}

constexpr std::array<unsigned char, 256> SHUFFLE = makeShuffle();

constexpr std::array<unsigned char, 256> makeUnshuffle() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[SHUFFLE[c]] = static_cast<unsigned char>(c);
    return table;
}

constexpr std::array<unsigned char, 256> UNSHUFFLE = makeUnshuffle();

std::uint32_t xorshift(std::uint32_t& state, int const (&shifts)[3]) {
    state ^= state << shifts[0];
    state ^= state >> shifts[1];
    state ^= state << shifts[2];
    return state;
}

void cover(std::vector<unsigned char>& bytes, std::uint32_t seed) {
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = xorshift(state, ScramblerConstants::COVER_SHIFTS);
        for (std::size_t j = 0; j < 4 && i + j < bytes.size(); ++j)
            bytes[i + j] ^= static_cast<unsigned char>(word >> (8 * j));
    }
}

class BitWriter {
public:
    void put(bool bit) {
        if (count_ % 8 == 0)
            bytes_.push_back(0);
        if (bit)
            bytes_.back() |= static_cast<unsigned char>(1u << (count_ % 8));
        ++count_;
    }
    std::vector<unsigned char> take() { return std::move(bytes_); }

private:
    std::vector<unsigned char> bytes_;
    std::size_t count_ = 0;
};

}  // namespace

int charShuffle(int c) { return SHUFFLE[static_cast<unsigned>(c) & 0xFF]; }
int charUnshuffle(int k) { return UNSHUFFLE[static_cast<unsigned>(k) & 0xFF]; }

namespace Scrambler {

std::uint32_t step(std::uint32_t& state) { return xorshift(state, ScramblerConstants::KEYSTREAM_SHIFTS); }

std::vector<unsigned char> scrambleText(std::string_view text, std::uint32_t seed) {
    BitWriter bits;
    bits.put(text.size() % 2 != 0);
    for (char c : text) {
        int k = charShuffle(static_cast<unsigned char>(c));
        for (int i = 0; i < k / 64; ++i)
            bits.put(false);
        bits.put(true);
        for (int i = 0; i < 6; ++i)
            bits.put(((k % 64) >> i) & 1);
    }
    std::vector<unsigned char> bytes = bits.take();
    cover(bytes, seed);
    return bytes;
}

bool unscrambleText(std::vector<unsigned char> bytes, std::uint32_t seed, std::string& text) {
    cover(bytes, seed);
    std::size_t total = bytes.size() * 8, at = 0;
    auto bit = [&bytes](std::size_t i) { return (bytes[i / 8] >> (i % 8)) & 1; };
    if (total == 0)
        return false;
    bool parity = bit(at++);
    std::string decoded;
    for (;;) {
        int zeros = 0;
        while (at < total && !bit(at)) {
            ++zeros;
            ++at;
        }
        if (at >= total)
            break;
        ++at;  // the 1 bit
        if (zeros > 3 || at + 6 > total)
            return false;
        int k = zeros * 64;
        for (int i = 0; i < 6; ++i)
            k |= bit(at++) << i;
        decoded += static_cast<char>(charUnshuffle(k));
    }
    if ((decoded.size() % 2 != 0) != parity && !decoded.empty())
        decoded.pop_back();
    text = std::move(decoded);
    return true;
}

}  // namespace Scrambler
}  // namespace BV::IO
