#include <clocale>
#include <locale.h>

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Src/BrevantTracking/Utilities/internal/CNumbers.h"

namespace BV::Detail::CNumbers {
namespace {

locale_t cLocale() {
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string formatHexDouble(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::hex);
    std::string text(buffer, result.ptr);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.back())))
        return text;  // inf, nan
    std::size_t digits = text[0] == '-' ? 1 : 0;
    text.insert(digits, "0x");
    return text;
}

std::size_t parseInt(char const* text, int& value, bool* outOfRange) {
    char const* at = text;
    while (std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (*at == '+' || *at == '-')
        negative = *at++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*at)))
        return 0;
    long long magnitude = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (*at - '0');
        ++at;
    }
    long long signedValue = negative ? -magnitude : magnitude;
    const bool saturated = signedValue > INT_MAX || signedValue < INT_MIN;
    if (signedValue > INT_MAX)
        signedValue = INT_MAX;
    if (signedValue < INT_MIN)
        signedValue = INT_MIN;
    value = static_cast<int>(signedValue);
    if (outOfRange)
        *outOfRange = saturated;
    return static_cast<std::size_t>(at - text);
}

int scanPadding(char const* text, double (&values)[4], char& tail) {
    locale_t const previous = uselocale(cLocale());
    const int count = std::sscanf(text, "%lf%lf%lf%lf%c", &values[0], &values[1], &values[2], &values[3], &tail);
    uselocale(previous);
    return count < 0 ? 0 : count;
}

Scanner& Scanner::spaces() {
    while (ok_ && std::isspace(static_cast<unsigned char>(*at_)))
        ++at_;
    return *this;
}

Scanner& Scanner::literal(std::string_view text) {
    for (char c : text) {
        if (!ok_ || *at_ != c) {
            ok_ = false;
            return *this;
        }
        ++at_;
    }
    return *this;
}

Scanner& Scanner::number(double& value) {
    if (!ok_)
        return *this;
    // The C library's own "%lf", under the C locale for this thread only: its rules for a
    // number's end (a bare exponent "2e" reads as 2) are the format's, not strtod's.
    locale_t const previous = uselocale(cLocale());
    double parsed = 0;
    int used = 0;
    const int matched = std::sscanf(at_, "%lf%n", &parsed, &used);
    uselocale(previous);
    ok_ = matched == 1;
    if (ok_) {
        value = parsed;
        at_ += used;
    }
    return *this;
}

Scanner& Scanner::integer(int& value) {
    if (!ok_)
        return *this;
    bool saturated = false;
    std::size_t used = parseInt(at_, value, &saturated);
    ok_ = used > 0;
    outOfRange_ = outOfRange_ || saturated;
    at_ += used;
    return *this;
}

}  // namespace BV::Detail::CNumbers
