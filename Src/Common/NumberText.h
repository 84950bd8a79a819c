#pragma once
// Number <-> text conversions that never follow the process locale (a host
// may call setlocale(LC_ALL, "") and get a decimal comma). Same results as
// std::to_string / printf / std::stof / std::stod / strtod in the "C" locale.

#include <cstddef>
#include <string>

namespace BV::NumberText {

// "%f" style: fixed notation with six decimals (1.5 -> "1.500000").
std::string fixed(double value);
// "%.*f": fixed notation with `decimals` decimals (0 to 17).
std::string fixed(double value, int decimals);
// "%.*g": the shorter of fixed and exponent notation with `significant`
// significant digits, trailing zeros dropped (0.25 -> "0.25", 1e7 -> "1e+07").
std::string general(double value, int significant = 6);

// Leading blanks and an optional sign, then the longest number (decimal,
// hexadecimal with 0x, inf, nan); trailing text is ignored. Throws
// std::invalid_argument without a number and std::out_of_range beyond the
// type's range, like std::stof / std::stod.
float parseFloat(const std::string& text);
double parseDouble(const std::string& text);

// strtod / strtof: the number at the start of `text` (same rules as above) into
// `value`; the characters used, 0 when no number starts there (value then 0).
// Beyond the type's range the value is +-HUGE_VAL / 0 as strtod gives.
std::size_t parsePrefix(const char* text, double& value);
std::size_t parsePrefix(const char* text, float& value);

}  // namespace BV::NumberText
