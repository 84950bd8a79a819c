#pragma once
// Number texts in the C locale whatever the process locale, and a small scanner with
// the matching rules of the C library's formatted scan.

#include <cstddef>
#include <string>
#include <string_view>

namespace BV::Detail::CNumbers {

// "%la": hexadecimal floating point ("0x1.8p+1").
std::string formatHexDouble(double value);
// "%d": leading white space, an optional sign, digits; out-of-range values saturate, and
// `outOfRange` (when given) tells that they did.
std::size_t parseInt(char const* text, int& value, bool* outOfRange = nullptr);

// "%lf%lf%lf%lf%c" in the C locale: the scan's count (EOF as 0) into four values and one
// character.
int scanPadding(char const* text, double (&values)[4], char& tail);

// Walks a zero-terminated text the way a scanf format does.
class Scanner {
public:
    explicit Scanner(char const* text) : start_(text), at_(text) {}
    // White space in a format: any amount, none included.
    Scanner& spaces();
    // Literal characters must follow exactly.
    Scanner& literal(std::string_view text);
    // "%lf" and "%d": skip white space, then a number.
    Scanner& number(double& value);
    Scanner& integer(int& value);
    bool ok() const { return ok_; }
    // Whether an integer read so far lay outside the int range (and was saturated).
    bool outOfRange() const { return outOfRange_; }
    std::size_t consumed() const { return static_cast<std::size_t>(at_ - start_); }

private:
    char const* start_;
    char const* at_;
    bool ok_ = true;
    bool outOfRange_ = false;
};

}  // namespace BV::Detail::CNumbers
