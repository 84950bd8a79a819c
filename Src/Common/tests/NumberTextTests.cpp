// Number texts: signs, hexadecimal, blanks, errors of the std::sto* kinds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"

namespace {

using BV::NumberText::parseDouble;
using BV::NumberText::parseFloat;

TEST(NumberText, ParsesSignsHexAndLeadingBlanks) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"2.5", 2.5}, {" \t-2.5", -2.5}, {"+3", 3}, {"0x10", 16}, {"-0x1p3", -8}, {"1e3x", 1000}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(parseDouble(c.text), c.value) << c.text;
        EXPECT_FLOAT_EQ(parseFloat(c.text), static_cast<float>(c.value)) << c.text;
    }
}

TEST(NumberText, RefusesWhatStodRefuses) {
    for (const char* bad : {"", "abc", "--5", "+-1", "-+1", " "}) {
        EXPECT_THROW(parseDouble(bad), std::invalid_argument) << '"' << bad << '"';
        EXPECT_THROW(parseFloat(bad), std::invalid_argument) << '"' << bad << '"';
    }
    EXPECT_THROW(parseDouble("1e999"), std::out_of_range);
    EXPECT_THROW(parseFloat("1e60"), std::out_of_range);
}

// The first buffer holds twice the format's length: a text of exactly that
// length needs the second pass, and neither may cut its last character.
TEST(StringFormat, TextsAtTheFirstBufferSizeKeepEveryCharacter) {
    for (const std::string arg : {"abcd", "abcde", "abcdef"})
        EXPECT_EQ(BV::string_format("%s", arg.c_str()), arg);
}

}  // namespace
