// Number texts: signs, hexadecimal, blanks, errors of the std::sto* kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "Src/Common/NumberText.h"
#include "Src/Common/NumericLocale.h"
#include "Src/Common/StringFormat.h"
#include "testing/base/CommaLocale.h"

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

// In a process whose locale writes 1,5 the texts keep the point, as printf
// and strtod give them in "C".
TEST(NumberText, WritesAndReadsThePointInACommaLocale) {
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    const struct {
        double value;
        int digits;
        const char* fixed;
        const char* general;
    } writes[] = {{1.5, 6, "1.500000", "1.5"},          {-0.125, 2, "-0.12", "-0.125"},
                  {2.0 / 3, 3, "0.667", "0.666667"},    {1e7, 0, "10000000", "1e+07"},
                  {1.25e-5, 6, "0.000013", "1.25e-05"}, {0.0, 1, "0.0", "0"}};
    for (const auto& w : writes) {
        EXPECT_EQ(BV::NumberText::fixed(w.value, w.digits), w.fixed) << w.value;
        EXPECT_EQ(BV::NumberText::general(w.value), w.general) << w.value;
    }
    EXPECT_EQ(BV::NumberText::fixed(0.25), "0.250000");
    EXPECT_EQ(BV::NumberText::general(1.0 / 3, 3), "0.333");

    const struct {
        const char* text;
        double value;
        std::size_t used;
    } reads[] = {{"4.9 s", 4.9, 3}, {"  -2.5e1,", -25, 8}, {"0x1.8p1", 3, 7}, {"7", 7, 1},
                 {"1,5", 1, 1},     {"abc", 0, 0},         {"", 0, 0},        {"-", 0, 0}};
    for (const auto& r : reads) {
        double d = -1;
        float f = -1;
        EXPECT_EQ(BV::NumberText::parsePrefix(r.text, d), r.used) << r.text;
        EXPECT_EQ(BV::NumberText::parsePrefix(r.text, f), r.used) << r.text;
        EXPECT_DOUBLE_EQ(d, r.value) << r.text;
        EXPECT_FLOAT_EQ(f, static_cast<float>(r.value)) << r.text;
    }
    EXPECT_DOUBLE_EQ(parseDouble("2.5"), 2.5);
    // Beyond the range: strtod's infinity and zero, the whole number used.
    double d = 0;
    EXPECT_EQ(BV::NumberText::parsePrefix("-1e999x", d), 6u);
    EXPECT_EQ(d, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(BV::NumberText::parsePrefix("1e-999", d), 6u);
    EXPECT_EQ(d, 0.0);
    float f = 0;
    EXPECT_EQ(BV::NumberText::parsePrefix("1e60", f), 4u);
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
}

// A reader over fscanf reads the point in its own thread only while the scope lives.
TEST(NumericLocale, TheCLocaleForOneThread) {
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    double value = 0;
    {
        BV::NumericLocale::CInThisThread numbers;
        ASSERT_EQ(std::sscanf("2.5", "%lf", &value), 1);
        EXPECT_EQ(value, 2.5);
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1.5");
        // Other threads keep the process's locale.
        std::thread([] { EXPECT_TRUE(QuorTesting::CommaLocale::isComma()); }).join();
    }
    EXPECT_TRUE(comma.active());
    ASSERT_EQ(std::sscanf("2.5", "%lf", &value), 1);
    EXPECT_EQ(value, 2.0);
    BV::NumericLocale::resetToC();
    EXPECT_FALSE(comma.active());
}

// The first buffer holds twice the format's length: a text of exactly that
// length needs the second pass, and neither may cut its last character.
TEST(StringFormat, TextsAtTheFirstBufferSizeKeepEveryCharacter) {
    for (const std::string arg : {"abcd", "abcde", "abcdef"})
        EXPECT_EQ(BV::string_format("%s", arg.c_str()), arg);
}

}  // namespace
