/*
 * Turns a float into text with std::to_chars, so the process locale can't change the decimal
 * point: 2.5 gives "2.5" and 1000000 gives "1e+06".
 */
#include "Src/Diorel/Scripting/Math/internal/NumberText.h"

#include <charconv>
#include <cmath>

namespace BV::Diorel::Scripting::MathText {
namespace {
std::string format(float value, std::chars_format form) {
    // Spelled here so that a NaN's sign bit shows.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, form, 6);
    return std::string(buffer, result.ptr);
}
}  // namespace

std::string general(float value) { return format(value, std::chars_format::general); }

}  // namespace BV::Diorel::Scripting::MathText
