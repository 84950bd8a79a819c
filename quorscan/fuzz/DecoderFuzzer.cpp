// Feeds dot maps to the code variants' decoder, the way the scanner hands it what it
// read from a picture. The first byte picks the variant and the form: dots taken from
// the input's bits, or a code the variant encoded (its content from the input) with
// the dots the input names flipped. A code encoded and left whole must decode to what
// was encoded (all-zero content excepted: it reads as no code); a refusal is false or
// an exception, crashes and hangs are faults.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"

namespace {

const quorscan::Quorcode& variant(std::uint8_t pick) {
    static const quorscan::Quorcode10x10 small;
    static const quorscan::Quorcode18x18 large;
    static const quorscan::QuorcodeAvatoon avatoon;
    switch (pick % 3) {
        case 0: return small;
        case 1: return large;
        default: return avatoon;
    }
}

void decodeEncoded(const quorscan::Quorcode& code, const std::uint8_t* data, std::size_t size) {
    // Content bytes, then pairs of bytes naming dots to flip.
    const std::size_t contentLength = size > 0 ? data[0] % 17 : 0;
    if (size < 1 + contentLength)
        return;
    const std::vector<std::uint8_t> content(data + 1, data + 1 + contentLength);
    std::unique_ptr<quorscan::QuorcodeData> encoded = code.createQuorcodeData(content);
    if (!encoded)
        return;
    std::vector<bool> bits(static_cast<std::size_t>(code.getTotalBits()), false);
    if (bits.empty() || !code.encode(bits, *encoded))
        return;
    std::size_t flips = 0;
    for (std::size_t i = 1 + contentLength; i + 1 < size; i += 2, ++flips) {
        const std::size_t dot = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bits.size();
        bits[dot] = !bits[dot];
    }
    int version = -1;
    std::vector<std::uint8_t> bytes;
    const bool read = code.decode(bits, version, bytes);
    // A whole code reads back, but for all-zero content, which has no dots and reads as no code.
    const bool blank = std::all_of(content.begin(), content.end(), [](std::uint8_t b) { return b == 0; });
    if (flips == 0 && !blank && (!read || bytes != encoded->content))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const quorscan::Quorcode& code = variant(data[0]);
    try {
        if ((data[0] / 3) % 2 == 0) {
            std::vector<bool> bits(static_cast<std::size_t>(code.getTotalBits()), false);
            for (std::size_t i = 0; i < bits.size() && 1 + i / 8 < size; ++i)
                bits[i] = (data[1 + i / 8] >> (i % 8)) & 1;
            int version = -1;
            std::vector<std::uint8_t> bytes;
            (void)code.decode(bits, version, bytes);
        } else {
            decodeEncoded(code, data + 1, size - 1);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
