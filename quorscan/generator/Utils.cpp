/*
 * Converts numbers and ARGB colours for the generated text and frees command lists.
 */
#include "quorscan/generator/Utils.h"

#include <cmath>
#include <cstdio>

#include "quorscan/generator/SVGPathCommand.h"

namespace quorscan::generator::utils {

// Floor keeps the fraction non-negative: -1.25 gives -2 * 256 + 192 = -320. A fraction that rounds
// up to 256 carries into the next whole number.
std::int32_t fixBits(double value) {
    const double whole = std::floor(value);
    return static_cast<std::int32_t>(whole) * 256 + static_cast<std::int32_t>(std::round((value - whole) * 256.0));
}

double limitDecimals(double value) { return std::round(value * 100.0) / 100.0; }

std::string hexColor(int color) {
    // Room for '#', six digits and the terminating zero.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
    return buffer;
}

// The unsigned cast keeps a set top bit from sign-extending: alpha 0x80 gives 128 / 255, rounded
// to 0.5.
double colorOpacity(int color) { return limitDecimals((static_cast<std::uint32_t>(color) >> 24) / 255.0); }

void freePathCommands(std::vector<SVGPathCommand*>* commands) {
    if (!commands)
        return;
    for (SVGPathCommand* command : *commands)
        delete command;
    delete commands;
}

}  // namespace quorscan::generator::utils
