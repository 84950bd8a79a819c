/*
 * Turns each scalar into text when built and parses that text again on every read, so nothing
 * records which type a value came from. The scalar readers go through toString, and so through
 * checkValid, which makes a missing value throw before any parsing starts.
 */
#include "Src/Common/Any.h"

#include <algorithm>
#include <string_view>

#include "Src/Common/Exceptions.h"
#include "Src/Common/NumberText.h"

namespace BV {

Any::Any(std::string text) : texts_{std::move(text)} {}
// A null pointer becomes one empty text, which is a valid value and not a missing one.
Any::Any(const char* text) : texts_{std::string(text ? text : "")} {}
Any::Any(std::vector<std::string> texts) : texts_(std::move(texts)) {}
Any::Any(bool value) : texts_{value ? "1" : "0"} {}
Any::Any(float value) : texts_{NumberText::fixed(value)} {}
Any::Any(double value) : texts_{NumberText::fixed(value)} {}
Any::Any(int value) : texts_{std::to_string(value)} {}

void Any::checkValid() const {
    if (texts_.empty())
        throw AnyAccessException("Invalid value");
}

const std::string& Any::toString() const {
    checkValid();
    return texts_.front();
}

const std::vector<std::string>& Any::toStringList() const {
    checkValid();
    return texts_;
}

namespace {
// `lower` must already be in lower case, since only `text` is folded; texts of different lengths
// compare unequal.
bool equalsAsciiIgnoringCase(const std::string& text, std::string_view lower) {
    // ASCII-only comparison: the process locale must not change the answer.
    auto asciiLower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                      [&](char a, char b) { return asciiLower(a) == b; });
}
}  // namespace

// Parsing stops at the first character that is no digit, so "1.500000" reads as 1.
int Any::toInt() const { return std::stoi(toString(), nullptr, 10); }

float Any::toFloat() const { return NumberText::parseFloat(toString()); }

double Any::toDouble() const { return NumberText::parseDouble(toString()); }

bool Any::toBool() const {
    const std::string& text = toString();
    if (text.empty())
        return false;
    if (equalsAsciiIgnoringCase(text, "true"))
        return true;
    // "0.5" reads as 0 and gives false; "yes" holds no number and throws.
    return toInt() != 0;
}

}  // namespace BV
