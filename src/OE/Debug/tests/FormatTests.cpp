/*
 * Pins down a printf-like formatter that writes its arguments through a C++ stream. The first test
 * compares a table of results, the second covers %p and the state in which a caller's stream is
 * left.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "src/OE/Debug/Format.h"

namespace {

using OE::formatToString;

TEST(VisionFormat, ConversionsSetStreamFlagsOnly) {
    const char* text = "abcdef";
    struct Case {
        std::string got;
        std::string expected;
    };
    // The conversion letter does not force a type: 2.5 with %d stays "2.5". A precision cuts text,
    // even that of a number (12345 with %.2s gives "12"), but pads integers with zeros. A negative
    // * width aligns left. Output ends at the first conversion without an argument, while a spare
    // argument is appended, so "plain" and 5 give "plain5".
    const Case cases[] = {
        {formatToString("%d%%", 5), "5%"},
        {formatToString("%5.2f", 3.14159), " 3.14"},
        {formatToString("% d", 5), " 5"},
        {formatToString("% d", -5), "-5"},
        {formatToString("%+ d", 5), "+5"},
        {formatToString("%.3s", "abcdef"), "abc"},
        {formatToString("%.3s", text), "abc"},
        {formatToString("%.10s", "ab"), "ab"},
        {formatToString("%.2s", 12345), "12"},
        {formatToString("%.3d", 7), "007"},
        {formatToString("%+.3d", 7), "+007"},
        {formatToString("%#x", 255), "0xff"},
        {formatToString("%X", 255), "FF"},
        {formatToString("%o", 8), "10"},
        {formatToString("%c", 65), "A"},
        {formatToString("%d", 2.5), "2.5"},
        {formatToString("%s", true), "true"},
        {formatToString("%d", true), "1"},
        {formatToString("%-4d|", 7), "7   |"},
        {formatToString("%04d", -7), "-007"},
        {formatToString("%-04d|", 7), "7   |"},
        {formatToString("%*d", 4, 7), "   7"},
        {formatToString("%*d|", -4, 7), "7   |"},
        {formatToString("%*d", "x", 7), "7"},
        {formatToString("%.*f", 1, 2.25), "2.2"},
        {formatToString("%.-2f", 2.5), "2"},
        {formatToString("%.f", 2.5), "2"},
        {formatToString("%e", 1234.5), "1.234500e+03"},
        {formatToString("%E", 1234.5), "1.234500E+03"},
        {formatToString("%g", 0.0001), "0.0001"},
        {formatToString("%lld and %zu", 1LL, std::size_t{2}), "1 and 2"},
        {formatToString("%s and %s\n", "a"), "a and "},
        {formatToString("plain", 5), "plain5"},
        {formatToString("%s", std::string("text")), "text"},
        {formatToString("100%%"), "100%"},
        {formatToString("%*d", 3), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(VisionFormat, CStringAddressWithPAndStreamStateRestored) {
    const char* text = "x";
    std::ostringstream expected;
    // How a pointer prints is up to the library, so the expected text comes from a stream as well.
    // Without the cast, operator<< would print the characters.
    expected << std::hex << static_cast<const void*>(text);
    EXPECT_EQ(formatToString("%p", text), expected.str());

    std::ostringstream out;
    out.precision(3);
    out.fill('*');
    OE::formatToStream(out, "%08.5f|", 1.5);
    // The format's zero fill, precision 5 and fixed notation must be gone by now: with the
    // caller's precision 3 and fill '*', 2.0 at width 4 prints as "***2".
    out.width(4);
    out << 2.0;
    EXPECT_EQ(out.str(), "01.50000|***2");
}

}  // namespace
