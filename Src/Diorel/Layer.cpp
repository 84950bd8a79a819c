/*
 * Builds a single-layer set from its number and lists a set's layer numbers as text.
 */
#include "Src/Diorel/Layer.h"

#include <charconv>

#include "Src/Common/Exceptions.h"

namespace BV::Diorel {

Layer Layer::fromNumber(int n) {
    if (n < 0 || n > 31)
        throw Exception("Layer: wrong bit number for layer type\n");
    // The unsigned 1 keeps the shift to bit 31 well defined.
    return Layer(uint32_t{1} << n);
}

std::string Layer::toString() const {
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        if ((bits_ & (uint32_t{1} << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        // Numbers reach 31, two digits; bits 0 and 5 give "0, 5".
        char digits[4];
        auto end = std::to_chars(digits, digits + sizeof(digits), bit).ptr;
        text.append(digits, end);
    }
    return text;
}

}  // namespace BV::Diorel
