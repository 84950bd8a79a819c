/*
 * Converts numbers to and from text with std::from_chars and std::to_chars, which take no notice
 * of the locale. All reading goes through one scanner that handles blanks, sign and hex prefix
 * itself, since from_chars accepts none of them as strtod does. One caller turns the scanner's
 * error code into exceptions, the other into a character count and strtod's limit values. All
 * writing goes through one formatter with a stack buffer, sized for the digit counts its callers
 * allow.
 */
#include "Src/Common/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace BV::NumberText {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Scanned {
    std::errc error = std::errc::invalid_argument;
    const char* next = nullptr;
};

// The number at the start of [begin, end), as strtod reads it in the "C" locale.
template <class T>
Scanned scan(const char* begin, const char* end, T& value) {
    value = T{};
    while (begin < end && isBlank(*begin))
        ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    auto format = std::chars_format::general;
    // The prefix counts only when a hex digit follows, directly or after a point: "0x.8" is hex,
    // while "0xg" is read as decimal 0 and leaves "xg" over. from_chars wants hex digits without
    // the 0x, so it is skipped.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X') &&
        (isHexDigit(begin[2]) || (begin[2] == '.' && end - begin > 3 && isHexDigit(begin[3])))) {
        format = std::chars_format::hex;
        begin += 2;
    }
    // from_chars takes no sign of its own after the one consumed above.
    if (begin < end && (*begin == '+' || *begin == '-'))
        return {};
    auto [next, error] = std::from_chars(begin, end, value, format);
    if (error == std::errc::invalid_argument)
        return {};
    if (negative)
        value = -value;
    // On a range error next still points past the number, which prefix needs to cut out its text.
    return {error, next};
}

template <class T>
T parse(const std::string& text, const char* name) {
    T value{};
    const Scanned scanned = scan(text.data(), text.data() + text.size(), value);
    if (scanned.error == std::errc::invalid_argument)
        throw std::invalid_argument(name);
    if (scanned.error == std::errc::result_out_of_range)
        throw std::out_of_range(name);
    return value;
}

template <class T>
std::size_t prefix(const char* text, T& value) {
    value = T{};
    if (!text)
        return 0;
    const Scanned scanned = scan(text, text + std::strlen(text), value);
    if (scanned.error == std::errc::invalid_argument) {
        value = T{};
        return 0;
    }
    if (scanned.error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone there: strtod's answers instead,
        // infinity for a number too large and zero for one too small.
        const std::string_view number(text, static_cast<std::size_t>(scanned.next - text));
        const std::size_t hex = number.find_first_of("xX");
        // In hex the letter e is a digit, so the exponent is sought by its p instead.
        const std::size_t exponent = number.find_first_of(hex == std::string_view::npos ? "eE" : "pP");
        const std::size_t digits = number.find_first_of(".0123456789");
        // A negative exponent means too small: "1e-400" gives 0 and "1e400" infinity. Without an
        // exponent, a decimal that starts with a point or "0." is the small case.
        const bool tiny = exponent != std::string_view::npos
                              ? number.substr(exponent + 1, 1) == "-"
                              : hex == std::string_view::npos && digits != std::string_view::npos &&
                                    (number[digits] == '.' || number.substr(digits, 2) == "0.");
        // Only a minus before the first digit or point is the number's own; the one in "1e-400"
        // belongs to the exponent.
        const bool negative = number.find('-') < digits;
        const T magnitude = tiny ? T{} : std::numeric_limits<T>::infinity();
        value = negative ? -magnitude : magnitude;
    }
    return static_cast<std::size_t>(scanned.next - text);
}

// With at most 17 decimals the longest text is a sign, 309 digits, a point and the decimals: 328
// characters, within the buffer. to_chars writes no closing zero, so the end pointer bounds the
// string.
std::string format(double value, std::chars_format form, int precision) {
    char buffer[512];  // the longest double in fixed notation is 309 digits plus the decimals
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, form, precision);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

}  // namespace

std::string fixed(double value) { return format(value, std::chars_format::fixed, 6); }
std::string fixed(double value, int decimals) {
    return format(value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
}
// Zero significant digits become one, as printf's %g has it.
std::string general(double value, int significant) {
    return format(value, std::chars_format::general, std::clamp(significant, 1, 17));
}

float parseFloat(const std::string& text) { return parse<float>(text, "stof"); }
double parseDouble(const std::string& text) { return parse<double>(text, "stod"); }

std::size_t parsePrefix(const char* text, double& value) { return prefix(text, value); }
std::size_t parsePrefix(const char* text, float& value) { return prefix(text, value); }

}  // namespace BV::NumberText
