/*
 * Converts between layer numbers and a 32-bit set in which layer n is bit n, and lists a set as
 * flags or text.
 */
#include "Src/Diorel/Core/Layer.h"

#include <charconv>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel {

Layer Layer::fromNumber(int n) {
    // Checked before the shift, which is undefined for negative counts or counts of 32 and more.
    if (n < 0 || n > 31)
        throw Exception("Layer: wrong bit number for layer type\n");
    return Layer(uint32_t{1} << n);
}

Layer Layer::fromId(int32_t id) {
    // Negative ids wrap past 31 and fail with the rest.
    if (static_cast<uint32_t>(id) > 31u)
        throw Exception("Invalid id provided");
    // Id 3 gives bits 8.
    return Layer(uint32_t{1} << id);
}

std::vector<int32_t> Layer::idFlags() const {
    std::vector<int32_t> flags(32);
    for (uint32_t id = 0; id < 32; ++id)
        flags[id] = static_cast<int32_t>((bits_ >> id) & 1u);
    return flags;
}

std::string Layer::toString() const {
    // Bits 10 read "1, 3"; an empty set gives an empty string.
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        if ((bits_ & (uint32_t{1} << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        // Numbers here have at most two digits; `to_chars` writes no terminator, so the returned
        // end gives the length.
        char digits[4];
        auto end = std::to_chars(digits, digits + sizeof(digits), bit).ptr;
        text.append(digits, end);
    }
    return text;
}

}  // namespace BV::Diorel
