#pragma once
// Small helpers of the path code and the image generator.

#include <cstdint>
#include <string>
#include <vector>

namespace quorscan::generator {

class SVGPathCommand;

namespace utils {

// 24.8 fixed point: floor(x) * 256 + round((x - floor(x)) * 256).
std::int32_t fixBits(double value);
// Rounded to two decimals, halves away from zero.
double limitDecimals(double value);
// "#RRGGBB" of the low 24 bits, upper case; the alpha is left out.
std::string hexColor(int color);
// The alpha byte / 255, rounded to two decimals.
double colorOpacity(int color);
// Deletes every command of a heap-allocated list, then the list.
void freePathCommands(std::vector<SVGPathCommand*>* commands);

}  // namespace utils
}  // namespace quorscan::generator
