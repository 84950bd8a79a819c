// Version numbers and dynamic values.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "Src/Common/Any.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/VersionNumber.h"
#include "testing/base/CommaLocale.h"

namespace {

TEST(VersionNumber, ParsesTextTable) {
    // Blanks around a component are ignored and empty components are skipped, so "10..2" gives
    // 10.2. Digits are read up to the first other character: "3beta" counts as 3, and "1,2" split
    // at points is just 1. Text after the fourth component is dropped unread, which is why "junk"
    // does not throw there.
    struct Case {
        const char* text;
        char separator;
        const char* expected;
    } cases[] = {
        {"", '.', "0.0.0.0"},        {"10.15.7", '.', "10.15.7.0"},
        {"1,2", ',', "1.2.0.0"},     {"1,2", '.', "1.0.0.0"},
        {" 4 . 5 ", '.', "4.5.0.0"}, {"1.2.3.4.5", '.', "1.2.3.4"},
        {"10..2", '.', "10.2.0.0"},  {"3beta.1", '.', "3.1.0.0"},
        {"\t7\r\n", '.', "7.0.0.0"}, {"1.2.3.4.junk", '.', "1.2.3.4"},
        {"-1.2", '.', "-1.2.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BV::VersionNumber(c.text, c.separator).toString(), c.expected) << c.text;
}

TEST(VersionNumber, BadTextAndTooManyComponentsThrow) {
    // Two texts have a component without leading digits, and the third has a number too large for
    // a 32-bit int.
    for (const char* text : {"a.1", "1.x", "99999999999.1"}) {
        try {
            BV::VersionNumber version(text, '.');
            ADD_FAILURE() << text;
        } catch (const BV::Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("VersionNumber: cannot parse version number; version: ") + text);
        }
    }
    // Unlike text, a list with a fifth component is refused and not cut.
    EXPECT_THROW(BV::VersionNumber(std::vector<int>{1, 2, 3, 4, 5}), BV::Exception);
    EXPECT_EQ(BV::VersionNumber(std::vector<int>{3, 9}).toString(), "3.9.0.0");
    // Missing components count as zero, and the second one decides here: 14 is below 15.
    EXPECT_LT(BV::VersionNumber({10, 14}), BV::VersionNumber({10, 15, 1}));
}

TEST(Any, HoldsTextOfEveryKind) {
    EXPECT_EQ(BV::Any(true).texts(), std::vector<std::string>{"1"});
    EXPECT_EQ(BV::Any(false).toString(), "0");
    EXPECT_EQ(BV::Any(2.5f).toString(), "2.500000");
    EXPECT_EQ(BV::Any(1.5).toString(), "1.500000");
    EXPECT_EQ(BV::Any(-0.25).toString(), "-0.250000");
    EXPECT_EQ(BV::Any(7).toString(), "7");
    EXPECT_EQ(BV::Any("text").toString(), "text");
    std::vector<std::string> list{"a", "b"};
    EXPECT_EQ(BV::Any(list).toStringList(), list);
    // Single-value readers take the first text of a list.
    EXPECT_EQ(BV::Any(list).toString(), "a");
}

// A null C string from the host is a present, empty text, never undefined behaviour.
TEST(Any, NullCStringHoldsOneEmptyText) {
    const char* none = nullptr;
    const BV::Any value(none);
    EXPECT_EQ(value.texts(), std::vector<std::string>{""});
    EXPECT_FALSE(value.toBool());
}

TEST(Any, EmptyValueThrowsInvalidValue) {
    // No texts at all makes a value invalid. One empty text, as in the null C string case, is
    // valid.
    for (const BV::Any& empty : {BV::Any(), BV::Any(std::vector<std::string>{})}) {
        EXPECT_FALSE(empty.isValid());
        try {
            empty.checkValid();
            ADD_FAILURE();
        } catch (const BV::AnyAccessException& e) {
            EXPECT_STREQ(e.what(), "Invalid value");
        }
        EXPECT_THROW(empty.toInt(), BV::AnyAccessException);
    }
}

TEST(Any, ReadersConvertFirstText) {
    EXPECT_EQ(BV::Any("42abc").toInt(), 42);
    // Leading blanks, an exponent and trailing text are accepted: 2.5e1 is 25 and the x is
    // ignored.
    EXPECT_FLOAT_EQ(BV::Any(" 2.5e1x").toFloat(), 25.0f);
    // Hexadecimal is understood too, with its sign: 0x10 is 16.
    EXPECT_DOUBLE_EQ(BV::Any("-0x10").toDouble(), -16.0);
    EXPECT_DOUBLE_EQ(BV::Any("+3.25").toDouble(), 3.25);
    // Text that is no number fails as the standard conversions do; so does a
    // boolean written as a word other than "true".
    for (const auto& read :
         std::vector<std::function<void()>>{[] { BV::Any("abc").toInt(); }, [] { BV::Any("abc").toDouble(); },
                                            [] { BV::Any("yes").toBool(); }, [] { BV::Any("false").toBool(); }}) {
        EXPECT_THROW(read(), std::invalid_argument);
    }
    // 1e60 would fit a double but exceeds the float range, which ends near 3.4e38.
    for (const auto& read : std::vector<std::function<void()>>{[] { BV::Any("1e60").toFloat(); },
                                                               [] { BV::Any("99999999999").toInt(); }}) {
        EXPECT_THROW(read(), std::out_of_range);
    }

    struct Case {
        const char* text;
        bool expected;
    } bools[] = {{"", false}, {"true", true}, {"TrUe", true}, {"1", true}, {"0", false}, {"12", true}, {"-1", true}};
    // Empty text is false, "true" matches in any case, and other text is read as a number that is
    // true unless zero, so "12" and "-1" are true.
    for (const auto& c : bools)
        EXPECT_EQ(BV::Any(c.text).toBool(), c.expected) << c.text;
}

// A host may switch the process to a locale with a decimal comma; values
// must keep the point both ways.
TEST(Any, NumbersIgnoreProcessLocale) {
    QuorTesting::CommaLocale comma;
    // Without a comma locale in force the checks below would pass and prove nothing.
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(BV::Any(1.5).toString(), "1.500000");
    EXPECT_EQ(BV::Any(2.5f).toString(), "2.500000");
    // A conversion that follows the locale would stop at the point and return 2.
    EXPECT_DOUBLE_EQ(BV::Any("2.75").toDouble(), 2.75);
    EXPECT_FLOAT_EQ(BV::Any("0.5").toFloat(), 0.5f);
}

}  // namespace
