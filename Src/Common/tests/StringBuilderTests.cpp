// The string builder: pieces appended in order, integers of every width in
// decimal, and the text handed over without a copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "Src/Common/StringBuilder.h"

using BV::Common::StringBuilder;

TEST(StringBuilder, AppendsTextsCharactersAndDecimalsInOrder) {
    StringBuilder text;
    EXPECT_TRUE(text.empty());
    text << "code " << 1280 << ' ' << -7 << std::string(" of ") << std::numeric_limits<std::int64_t>::min() << '/'
         << std::numeric_limits<std::uint64_t>::max() << ' ' << static_cast<std::uint8_t>(200);
    text.append(std::string_view("!x", 1)).appendDecimal(0u);
    EXPECT_EQ(text.str(), "code 1280 -7 of -9223372036854775808/18446744073709551615 200!0");
    EXPECT_EQ(text.size(), text.view().size());
    EXPECT_STREQ(text.c_str(), text.str().c_str());
}

TEST(StringBuilder, HandsItsTextOverAndStartsAgainEmpty) {
    StringBuilder text(1024);
    text << "a long enough text to live on the heap, not in the string itself";
    const char* heap = text.c_str();
    std::string taken = std::move(text).str();
    EXPECT_EQ(taken.c_str(), heap);  // moved, not copied
    EXPECT_TRUE(text.empty());
    text << 5;
    EXPECT_EQ(text.view(), "5");
    text.clear();
    EXPECT_TRUE(text.empty());
}
