/*
 * Pins down the words of the xorshift generator and what the text parsers accept, refuse and
 * return. Expected random values mostly come from a second generator with the same seed, run
 * through the matching standard distribution; equal states afterwards show that both took the same
 * number of draws. Refusals show up as an empty function, a false result or zeros, depending on
 * the parser, and some are also reported on stderr.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>

#include "Src/BrevantTracking/Utilities/ParseHelper.h"
#include "Src/BrevantTracking/Utilities/StringUtils.h"
#include "testing/base/CommaLocale.h"

namespace {

using namespace BV;

TEST(Generators, WordsForSeedsAndTexts) {
    XorshiftRng seeded(1);
    EXPECT_EQ(seeded.x, 0x72AE73BCu);  // the high word of 1 * K is 0
    XorshiftRng seven(7);
    // Each word is the high half of seed times multiplier, combined by exclusive or with a fixed
    // word. For seed 7 the high half is 4 for x and 3 for z, so x becomes 0x72AE73B8 and z becomes
    // 0xFE76AEBF.
    EXPECT_EQ(seven.x, static_cast<std::uint32_t>((7ull * 0x9FA8F307u) >> 32) ^ 0x72AE73BCu);
    EXPECT_EQ(seven.z, static_cast<std::uint32_t>((7ull * 0x7B846EA4u) >> 32) ^ 0xFE76AEBCu);
    XorshiftRng empty{String("")};
    EXPECT_EQ(empty.w, 0xB4CC676Au);
    XorshiftRng high{String("\x80")};
    // For text, a word is multiplied and then combined with the character. The character is
    // sign-extended first, so 0x80 enters as 0xFFFFFF80; an unsigned reading would give other
    // words. The multiplier for z ends in A5 here but in A4 for number seeds.
    EXPECT_EQ(high.x, (0x72AE73BCu * 0x9FA8F307u) ^ 0xFFFFFF80u);
    EXPECT_EQ(high.z, (0xFE76AEBCu * 0x7B846EA5u) ^ 0xFFFFFF80u);
    // The text is four characters long, yet seeding stops at the zero character, so it gives the
    // same words as "\x80" alone.
    XorshiftRng cut{String(std::string_view("\x80\0ab", 4))};
    EXPECT_EQ(cut.x, high.x);
    EXPECT_EQ(cut.w, high.w);

    XorshiftRng g(5);
    // The words are copied first because a call shifts them along: x takes the old y and z takes
    // the old w.
    std::uint32_t x = g.x, y = g.y, z = g.z, w = g.w;
    std::uint32_t t = x ^ (x << 11);
    std::uint32_t expected = ((t ^ (t >> 8)) - w) ^ (w >> 19);
    EXPECT_EQ(g(), expected);
    EXPECT_EQ(g.x, y);
    EXPECT_EQ(g.z, w);
    (void)z;

    // Generators made without a seed number themselves from a shared counter. Peeking does not
    // advance it, but it has to happen before a and b are made, as each of them takes one number.
    std::uint32_t next = XorshiftRng::peekCounter();
    XorshiftRng a, b;
    EXPECT_EQ(a.x, XorshiftRng(next).x);
    EXPECT_EQ(b.x, XorshiftRng(next + 1).x);
}

TEST(RandomVariables, FormsAndDraws) {
    // Understood means that the returned function is not empty. Blanks may stand before a number,
    // but not before the name or a comma; text after the closing bracket is ignored. A truncated
    // Gaussian whose lower bound exceeds the upper one is refused.
    struct Case {
        char const* text;
        bool understood;
    } cases[] = {{"Uniform(1,2)", true},
                 {"Uniform(1,2)trailing", true},
                 {"Uniform(1,2", false},
                 {"Uniform(1 ,2)", false},
                 {" Uniform(1,2)", false},
                 {"Gaussian( 0, 1)", true},
                 {"TruncatedGaussian(0,1,0,1)", true},
                 {"TruncatedGaussian(2,1,0,1)", false},
                 {"  4.5", true},
                 {"4.5abc", true},
                 {"abc", false},
                 {"Uniform(1,2e)", true}};  // the C scan reads a bare exponent's number
    for (Case const& c : cases)
        EXPECT_EQ(static_cast<bool>(ParseHelper::parseRandomVariable<XorshiftRng>(String(c.text))), c.understood)
            << c.text;

    XorshiftRng g(11);
    XorshiftRng copy = g;
    // Equal bounds make a constant, and the copy shows that calling it leaves the generator
    // untouched.
    auto constant = ParseHelper::parseRandomVariable<XorshiftRng>(String("Uniform(3,3)"));
    EXPECT_EQ(constant(g), 3.0);
    EXPECT_EQ(g.x, copy.x);  // no draw

    auto uniform = ParseHelper::parseRandomVariable<XorshiftRng>(String("Uniform(1,2)"));
    XorshiftRng a(11), b(11);
    double first = uniform(a);
    EXPECT_EQ(first, std::uniform_real_distribution<double>(1, 2)(b));
    EXPECT_GE(first, 1.0);
    EXPECT_LT(first, 2.0);

    // A Gaussian variable is one distribution across its calls: the second value of each
    // pair it draws answers the next call without touching the generator.
    for (char const* text : {"Gaussian(1,2)", "TruncatedGaussian(-100,100,1,2)"}) {
        auto gaussian = ParseHelper::parseRandomVariable<XorshiftRng>(String(text));
        // The bounds of the truncated form, -100 and 100, lie about 50 deviations from the mean of
        // 1, so no draw is rejected and both forms must match the plain normal distribution value
        // for value.
        XorshiftRng drawn(42), reference(42);
        std::normal_distribution<double> normal(1, 2);
        for (int call = 0; call < 4; ++call)
            EXPECT_EQ(gaussian(drawn), normal(reference)) << text << " call " << call;
        EXPECT_EQ(drawn.x, reference.x) << text;
    }

    // An unreachable truncated Gaussian ends at the bound nearest the mean.
    auto far = ParseHelper::parseRandomVariable<XorshiftRng>(String("TruncatedGaussian(100,101,0,1)"));
    // The range starts 100 deviations above the mean, so draws do not land in it; the function
    // still has to return, and it gives the lower bound.
    EXPECT_EQ(far(g), 100.0);

    XorshiftRng source(3), mirror(3);
    auto bound = ParseHelper::parseRandomVariable(String("Uniform(0,1)"), source);
    // The initialisers run from left to right, so g1 is the first word drawn. Parsing with a
    // source takes four words from it: the first seeds a new generator, and the other three are
    // mixed into x, y and z.
    std::uint32_t g1 = mirror(), g2 = mirror(), g3 = mirror(), g4 = mirror();
    EXPECT_EQ(source.x, mirror.x);  // four draws taken
    XorshiftRng own(g1);
    own.x ^= g2;
    own.y ^= g3;
    own.z ^= g4;
    EXPECT_EQ(bound(), std::uniform_real_distribution<double>(0, 1)(own));
    auto unknown = ParseHelper::parseRandomVariable(String("nonsense"), source);
    // Text that is not understood gives an empty function, so callers must test it before calling.
    EXPECT_THROW(unknown(), std::bad_function_call);
}

TEST(ParseHelpers, ScansReadPointsUnderACommaLocale) {
    QuorTesting::CommaLocale comma;
    ASSERT_TRUE(comma.active());
    double a = 0, b = 0, c = 0, d = 0;
    // A scan that followed the locale would stop at the point and read 1.5 as 1. The two values
    // are then repeated for the third and fourth side.
    EXPECT_TRUE(ParseHelper::parsePadding(String("1.5 2.25"), a, b, c, d));
    EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{1.5, 2.25, 1.5, 2.25}));
    XorshiftRng generator;
    auto constant = ParseHelper::parseRandomVariable<XorshiftRng>(String("Uniform(0.5,0.5)"));
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant(generator), 0.5);
}

TEST(ParseHelpers, VectorsPaddingsPointsAndColours) {
    // Reading whole numbers takes 1 and 2 and stops at the point of 2.5, so the 3 is never
    // reached. Brackets around the list are skipped.
    EXPECT_EQ(ParseHelper::parseVector<int>(String("[1, 2.5, 3]")), (std::vector<int>{1, 2}));
    EXPECT_EQ(ParseHelper::parseVector<int>(String("(1,2)")), (std::vector<int>{1, 2}));
    EXPECT_EQ(ParseHelper::parseVector<float>(String("0.5 1e2")), (std::vector<float>{0.5f, 100.0f}));
    EXPECT_TRUE(ParseHelper::parseVector<int>(String("")).empty());

    // One value serves all four sides, two are repeated, and with three the fourth side takes the
    // second value: "1 2 3" gives 1, 2, 3, 2.
    struct Padding {
        char const* text;
        bool ok;
        double a, b, c, d;
    } paddings[] = {{"", true, 0, 0, 0, 0},
                    {"5", true, 5, 5, 5, 5},
                    {"1 2", true, 1, 2, 1, 2},
                    {"1 2 3", true, 1, 2, 3, 2},
                    {"1 2 3 4", true, 1, 2, 3, 4},
                    {"1 2 3 4 ", false, 1, 2, 3, 4},
                    // The C scan's number ends: a bare exponent reads as the number before it.
                    {"1e 2", true, 1, 2, 1, 2},
                    {"1 2e 3", true, 1, 2, 3, 2},
                    {"1 2 3 4e", true, 1, 2, 3, 4}};
    for (Padding const& p : paddings) {
        // Starting from -1 shows that all four outputs are written in every row. This holds for
        // the empty text, which gives zeros, and for the row that fails on its trailing blank
        // after the four values are read.
        double a = -1, b = -1, c = -1, d = -1;
        EXPECT_EQ(ParseHelper::parsePadding(String(p.text), a, b, c, d), p.ok) << p.text;
        EXPECT_EQ((std::vector<double>{a, b, c, d}), (std::vector<double>{p.a, p.b, p.c, p.d})) << p.text;
    }
    auto points = ParseHelper::parsePoints(String("1,2, 3,4, 5"));
    // Five numbers make two points, and the unpaired 5 is dropped.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], (Point<float>{3, 4}));
    // A single number fills all four channels, while three numbers leave the fourth at 0.
    EXPECT_EQ(ParseHelper::parseColor(String("255")), (std::array<double, 4>{255, 255, 255, 255}));
    EXPECT_EQ(ParseHelper::parseColor(String("1,2,3")), (std::array<double, 4>{1, 2, 3, 0}));
    EXPECT_EQ(ParseHelper::parseColor(String("0.5,1,1")), (std::array<double, 4>{0, 0, 0, 0}));  // reading stops at 0
    testing::internal::CaptureStderr();
    // Two numbers fit neither form, so the check is reported and the colour comes back as zeros.
    EXPECT_EQ(ParseHelper::parseColor(String("1,2")), (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vector.size() == 3 || vector.size() == 1"),
              std::string::npos);
}

TEST(ParseHelpers, IndexSets) {
    // Asks the set about every index from one end to the other, both included, so wrong members
    // show up as well as absent ones.
    auto members = [](std::function<bool(int)> const& set, int from, int to) {
        std::vector<int> in;
        for (int i = from; i <= to; ++i)
            if (set(i))
                in.push_back(i);
        return in;
    };
    EXPECT_EQ(members(ParseHelper::parseIndices(String("1-3,5, 7 - 9")), -5, 20),
              (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
    EXPECT_EQ(members(ParseHelper::parseIndices(String("5 -7")), 0, 10), (std::vector<int>{5, 6, 7}));
    // Ranges that touch without sharing an index, such as 1-3 and 4-5, do not count as
    // intersecting.
    EXPECT_EQ(members(ParseHelper::parseIndices(String("1-3,4-5")), 0, 10), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(members(ParseHelper::parseIndices(String("")), -5, 5).empty());
    // Wider than the bit table: the sorted ranges answer alike.
    auto wide = ParseHelper::parseIndices(String("0-2, 20000-20002, 40000"));
    EXPECT_EQ(members(wide, -1, 3), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(members(wide, 19999, 20003), (std::vector<int>{20000, 20001, 20002}));
    EXPECT_TRUE(wide(40000));
    EXPECT_FALSE(wide(39999));
    testing::internal::CaptureStderr();
    // The index 3 stands in both parts, so the whole text is refused with an empty function.
    EXPECT_FALSE(static_cast<bool>(ParseHelper::parseIndices(String("1-3,3"))));
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Message: There are intersecting intervals in \"1-3,3\""), std::string::npos) << report;
    EXPECT_NE(report.find("File: Src/BrevantTracking/Utilities/ParseHelper,"), std::string::npos) << report;
    EXPECT_FALSE(static_cast<bool>(ParseHelper::parseIndices(String("1,x,3"))));
    // A range running backwards holds nothing, wherever it stands among the others; the
    // ranges before it keep their indices, in the table and in the sorted form alike.
    const struct {
        const char* text;
        std::vector<int> members;
    } backwards[] = {
        {"9-3", {}},
        {"0-2,5-4,7", {0, 1, 2, 7}},
        {"1-3,4-2", {1, 2, 3}},
        {"1-3,20000-5", {1, 2, 3}},
    };
    for (const auto& c : backwards) {
        auto set = ParseHelper::parseIndices(String(c.text));
        // A backward range is still understood: "9-3" gives a function that can be called and
        // answers false, unlike a refused text.
        ASSERT_TRUE(static_cast<bool>(set)) << c.text;
        // Asking up to 20001 goes past the start of "20000-5", so a wrongly kept 20000 would be
        // seen.
        EXPECT_EQ(members(set, -1, 20001), c.members) << c.text;
    }
    // An index past the int range is refused, not taken as the nearest int; the ends of the range are taken.
    for (const char* outside : {"2147483648", "99999999999", "1-2147483648", "-2147483649-0", "3, 99999999999 - 5"}) {
        testing::internal::CaptureStderr();
        // One index outside the range is enough to refuse the text, whether it stands alone, ends
        // a range or starts one; "1-2147483648" goes just one past the largest int.
        EXPECT_FALSE(static_cast<bool>(ParseHelper::parseIndices(String(outside)))) << outside;
        report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(std::string("Message: An index is out of range in \"") + outside + "\""),
                  std::string::npos)
            << report;
    }
    // A leading minus is a sign, and the one between two numbers marks a range.
    auto ends = ParseHelper::parseIndices(String("-2147483648, 2147483646-2147483647"));
    ASSERT_TRUE(static_cast<bool>(ends));
    EXPECT_TRUE(ends(std::numeric_limits<int>::min()) && ends(std::numeric_limits<int>::max()) && ends(2147483646));
    // The set reaches from the smallest int to the largest, a distance that does not fit an int,
    // and 0 lies in the gap between its two parts.
    EXPECT_FALSE(ends(0));
}

TEST(StringUtilities, TrimAndSplit) {
    EXPECT_EQ(StringUtils::trim(" \t a b \n"), "a b");
    EXPECT_EQ(StringUtils::rtrim(" a "), " a");
    EXPECT_EQ(StringUtils::trim("   "), "");
    // Empty parts are kept, so three commas give four parts, the last of them empty. For the same
    // reason the empty text gives one empty part and not an empty list.
    EXPECT_EQ(StringUtils::split("a,,b,", ','), (std::vector<std::string_view>{"a", "", "b", ""}));
    EXPECT_EQ(StringUtils::split("", ','), (std::vector<std::string_view>{""}));
}

}  // namespace
