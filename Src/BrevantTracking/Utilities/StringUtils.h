#pragma once

#include <string_view>
#include <vector>

namespace BV::StringUtils {

std::string_view trim(std::string_view text);
std::string_view rtrim(std::string_view text);
// Every part, empty ones included: n separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace BV::StringUtils
