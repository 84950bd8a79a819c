#pragma once
// Number <-> text conversions that never follow the process locale (a host
// may call setlocale(LC_ALL, "") and get a decimal comma). Same results as
// std::to_string / std::stof / std::stod in the "C" locale.

#include <string>

namespace BV::NumberText {

// "%f" style: fixed notation with six decimals (1.5 -> "1.500000").
std::string fixed(double value);

// Leading blanks and an optional sign, then the longest number (decimal,
// hexadecimal with 0x, inf, nan); trailing text is ignored. Throws
// std::invalid_argument without a number and std::out_of_range beyond the
// type's range, like std::stof / std::stod.
float parseFloat(const std::string& text);
double parseDouble(const std::string& text);

}  // namespace BV::NumberText
