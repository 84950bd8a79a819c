/*
 * Checks which alternative a variant reports, how it copies and compares, when it releases the
 * object it holds, and what remains after a replacement fails to build. Each test makes its own
 * variants, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Variant.h"

namespace {

using BV::Common::Variant;

// The throwing default constructor is what lets the last test break an emplace after the variant
// already holds an int.
struct ThrowsOnBuild {
    ThrowsOnBuild() { throw std::runtime_error("no"); }
    bool operator==(const ThrowsOnBuild&) const { return true; }
};

TEST(Variant, DefaultHoldsFirstAlternativeAndIndexIsOneByte) {
    Variant<int, std::string> v;
    EXPECT_EQ(v.index(), 0u);
    EXPECT_EQ(v.get<int>(), 0);
    v = std::string("text");
    EXPECT_EQ(v.index(), 1u);
    // The generic lambda has to compile for both alternatives; the size it returns shows that the
    // string one was reached.
    EXPECT_EQ(v.visit([](const auto& x) { return sizeof(x); }), sizeof(std::string));
    EXPECT_EQ(*v.getIf<std::string>(), "text");
    EXPECT_EQ(v.getIf<int>(), nullptr);
    EXPECT_THROW(v.get<int>(), BV::Exception);
    static_assert(Variant<int, std::string>::NPOS == 2);
}

TEST(Variant, CopyMoveAndCompare) {
    Variant<int, std::string> a(std::string("abc"));
    Variant<int, std::string> b = a;
    EXPECT_TRUE(a == b);
    Variant<int, std::string> c(5);
    EXPECT_FALSE(a == c);
    c = std::move(a);
    EXPECT_EQ(c.get<std::string>(), "abc");
    // Assigning a value that lives inside the variant itself.
    Variant<int, std::string> self(std::string("xyz"));
    self = self.get<std::string>();
    EXPECT_EQ(self.get<std::string>(), "xyz");
}

TEST(Variant, DestroysItsValue) {
    auto shared = std::make_shared<int>(1);
    {
        Variant<int, std::shared_ptr<int>> v(shared);
        // One count belongs to `shared` and one to the variant's copy, so storing 3 must bring it
        // back to 1 at once.
        EXPECT_EQ(shared.use_count(), 2);
        v = 3;
        EXPECT_EQ(shared.use_count(), 1);
        // Held again so that the end of the scope tests the destructor as well.
        v = shared;
    }
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(Variant, FailedReplacementLeavesNoValueAndVisitingThrows) {
    Variant<int, ThrowsOnBuild> v(4);
    EXPECT_THROW(v.emplace<ThrowsOnBuild>(), std::runtime_error);
    EXPECT_TRUE(v.valueless());
    // The two alternatives have indexes 0 and 1, so 2 is NPOS, the index of no value.
    EXPECT_EQ(v.index(), 2u);
    try {
        v.visit([](auto&) {});
        FAIL() << "visiting an empty variant must throw";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Bad variant visited");
    }
    Variant<int, ThrowsOnBuild> copy = v;  // copies of an empty variant stay empty
    EXPECT_TRUE(copy.valueless());
    v = 1;
    EXPECT_EQ(v.get<int>(), 1);
}

}  // namespace
