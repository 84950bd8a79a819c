#include "Src/Common/NumberText.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace BV::NumberText {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class T>
T parse(const std::string& text, const char* name) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isBlank(*begin))
        ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    auto format = std::chars_format::general;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X') && isHexDigit(begin[2])) {
        format = std::chars_format::hex;
        begin += 2;
    }
    // from_chars takes no sign of its own after the one consumed above.
    if (begin < end && (*begin == '+' || *begin == '-'))
        throw std::invalid_argument(name);
    T value{};
    auto [next, error] = std::from_chars(begin, end, value, format);
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument(name);
    if (error == std::errc::result_out_of_range)
        throw std::out_of_range(name);
    return negative ? -value : value;
}

}  // namespace

std::string fixed(double value) {
    char buffer[512];  // the longest double in fixed notation is 309 digits plus 7
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

float parseFloat(const std::string& text) { return parse<float>(text, "stof"); }
double parseDouble(const std::string& text) { return parse<double>(text, "stod"); }

}  // namespace BV::NumberText
