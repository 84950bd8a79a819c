/*
 * Trims and splits text as views into the caller's characters, so nothing is copied and each
 * result is valid only as long as the text behind it.
 */
#include "Src/BrevantTracking/Utilities/StringUtils.h"

#include <cctype>

namespace BV::StringUtils {

namespace {
// The cast keeps bytes above 0x7F from reaching isspace as negative values, for which its
// behaviour is undefined.
bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string_view rtrim(std::string_view text) {
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim(std::string_view text) {
    text = rtrim(text);
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace BV::StringUtils
