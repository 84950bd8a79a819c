/*
 * Checks that a handle typed on an abstract base copies, moves and empties the object it owns. The
 * tests wrap a Derived in PrivateData<Base> and watch the text that name() returns and the count
 * of live objects, which shows at each step whether an object was duplicated, handed on or
 * destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/OE/Common/PrivateData.h"

namespace {

struct Base {
    virtual ~Base() = default;
    virtual std::string name() const = 0;
};

// Counts live objects so that leaks and double frees show.
struct Derived : Base {
    explicit Derived(std::string v) : value(std::move(v)) { ++live; }
    Derived(const Derived& other) : Base(other), value(other.value) { ++live; }
    ~Derived() override { --live; }
    std::string name() const override { return value; }
    std::string value;
    // Shared by the tests, so each must leave it at 0 for the next one's counts to hold.
    static inline int live = 0;
};

TEST(VisionPrivateData, CopiesAreDeepMovesEmptyTheSource) {
    {
        OE::PrivateData<Base> source(std::make_unique<Derived>("a"));
        OE::PrivateData<Base> copy(source);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), source.get());
        static_cast<Derived*>(copy.get())->value = "b";
        EXPECT_EQ(source->name(), "a");
        EXPECT_EQ(Derived::live, 2);

        OE::PrivateData<Base> assigned(std::make_unique<Derived>("c"));
        assigned = source;
        EXPECT_EQ(assigned->name(), "a");
        OE::PrivateData<Base>& alias = assigned;
        assigned = alias;  // self-assignment keeps the object
        EXPECT_EQ(assigned->name(), "a");
        EXPECT_EQ(Derived::live, 3);

        OE::PrivateData<Base> moved(std::move(source));
        EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): the source is empty by contract
        EXPECT_EQ(moved->name(), "a");
        copy = std::move(moved);
        EXPECT_EQ(copy->name(), "a");
        // Taking over moved's object destroys the "b" that copy held, which leaves those of copy
        // and assigned.
        EXPECT_EQ(Derived::live, 2);
    }
    EXPECT_EQ(Derived::live, 0);
}

TEST(VisionPrivateData, EmptyHandlesCopyEmpty) {
    OE::PrivateData<Base> empty;
    OE::PrivateData<Base> copy(empty);
    EXPECT_FALSE(copy);
    OE::PrivateData<Base> full(std::make_unique<Derived>("x"));
    full = empty;
    EXPECT_FALSE(full);
    // Assigning an empty handle must destroy "x" at once, as full is still in scope here.
    EXPECT_EQ(Derived::live, 0);
}

}  // namespace
