#pragma once
#include <string>

namespace BV {
// printf-style formatting into a std::string; never throws on bad formats.
std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace BV
