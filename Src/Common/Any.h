#pragma once
// A dynamic value of host data. Whatever it is made from, it holds text: a
// scalar becomes a list of one text, a list stays a list, and an empty list
// is a missing value.

#include <string>
#include <vector>

namespace BV {

class Any {
public:
    Any() = default;
    Any(std::string text);
    Any(const char* text);
    Any(std::vector<std::string> texts);
    Any(bool value);    // "1" or "0"
    Any(float value);   // six decimals, point as separator: 1.5 -> "1.500000"
    Any(double value);  // likewise
    Any(int value);     // decimal: 7 -> "7"

    // Throws BV::AnyAccessException "Invalid value" when the value is missing.
    void checkValid() const;
    bool isValid() const noexcept { return !texts_.empty(); }

    const std::vector<std::string>& texts() const noexcept { return texts_; }

    // Readers convert the first text (after checkValid). Conversions follow
    // std::stoi / std::stof / std::stod but never the process locale; text
    // without a number throws std::invalid_argument, a number beyond the
    // type's range std::out_of_range.
    const std::string& toString() const;
    const std::vector<std::string>& toStringList() const;
    int toInt() const;
    float toFloat() const;
    double toDouble() const;
    // False for an empty text, true for "true" in any letter case, otherwise
    // whether the text's integer is non-zero (so "false" is no boolean).
    bool toBool() const;

    friend bool operator==(const Any&, const Any&) = default;

private:
    std::vector<std::string> texts_;
};

}  // namespace BV
