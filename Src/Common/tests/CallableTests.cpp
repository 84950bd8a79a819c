/*
 * Checks the callables Callable, MoveOnlyCallable and Task: what an empty one does, who owns the
 * target after a copy or move, and which targets fit inside the object. Two function objects, one
 * small and one too big for the inline space, keep a static count of their living instances. The
 * tests read these counts as absolute numbers, so every test must bring them back to zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "Src/Common/Base/Callable.h"

namespace {

using BV::Common::Callable;
using BV::Common::MoveOnlyCallable;
using BV::Common::Task;

// Counts live instances so tests can see leaks and double destruction.
struct Tracked {
    static inline int alive = 0;
    std::array<void*, 8> padding{};  // 64 bytes: too big for inline storage
    int value;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    // A moved-from object is still destroyed later, so the move constructor has to count as well;
    // otherwise the count would fall below zero.
    Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
    ~Tracked() { --alive; }
    int operator()(int x) const { return value + x; }
};

// The counterpart that fits inline. It multiplies where Tracked adds.
struct SmallTracked {
    static inline int alive = 0;
    int value;
    explicit SmallTracked(int v) : value(v) { ++alive; }
    SmallTracked(const SmallTracked& o) : value(o.value) { ++alive; }
    SmallTracked(SmallTracked&& o) noexcept : value(o.value) { ++alive; }
    ~SmallTracked() { --alive; }
    int operator()(int x) const { return value * x; }
};

int twice(int x) { return 2 * x; }

TEST(Callable, EmptyCallThrowsAndNullFunctionPointerIsEmpty) {
    Callable<void()> empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(), std::bad_function_call);
    // A null function pointer must give an empty callable, so that calling it throws instead of
    // jumping to address zero.
    int (*none)(int) = nullptr;
    Callable<int(int)> fromNull(none);
    EXPECT_FALSE(fromNull);
    EXPECT_THROW(fromNull(1), std::bad_function_call);
    Callable<int(int)> f(&twice);
    EXPECT_EQ(f(4), 8);
}

TEST(Callable, InlineAndHeapTargetsCopyMoveAndDestroy) {
    {
        Callable<int(int)> small(SmallTracked(3));
        Callable<int(int)> big(Tracked(10));
        // The temporaries used to build the callables are gone already, so only the stored targets
        // count.
        EXPECT_EQ(SmallTracked::alive, 1);
        EXPECT_EQ(Tracked::alive, 1);
        Callable<int(int)> smallCopy = small;
        Callable<int(int)> bigCopy = big;
        EXPECT_EQ(SmallTracked::alive, 2);
        EXPECT_EQ(Tracked::alive, 2);
        // Both results are 15, but by different ways: 3 * 5 here and 10 + 5 below.
        EXPECT_EQ(smallCopy(5), 15);
        EXPECT_EQ(bigCopy(5), 15);

        // Moving hands the target over and leaves the source empty, so the count stays at 2: this
        // one and the one in bigCopy.
        Callable<int(int)> moved = std::move(big);
        EXPECT_FALSE(big);
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_EQ(moved(1), 11);

        // The old inline target must be destroyed before the heap target takes its place: one
        // SmallTracked remains in small, and three Tracked live in moved, bigCopy and smallCopy.
        smallCopy = bigCopy;  // replace inline by heap target
        EXPECT_EQ(SmallTracked::alive, 1);
        EXPECT_EQ(Tracked::alive, 3);
        smallCopy = nullptr;
        EXPECT_EQ(Tracked::alive, 2);
        Callable<int(int)>& alias = small;
        // An assignment that destroyed the old target before copying would lose it here; 3 * 2 = 6
        // shows that it survived.
        small = alias;  // self-assignment keeps the target
        EXPECT_EQ(small(2), 6);
    }
    EXPECT_EQ(SmallTracked::alive, 0);
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(Callable, SixPointersStayInline) {
    // A lambda with six captured pointers fits; the callable must not allocate.
    void* p = nullptr;
    auto six = [a = p, b = p, c = p, d = p, e = p, f = p] { return a == b && c == d && e == f; };
    // The sizes assume pointers of 8 bytes: 6 * 8 = 48 here, and 4 * 8 = 32 for Task.
    static_assert(sizeof(six) == 48);
    static_assert(Callable<bool()>::INLINE_SIZE == 48);
    static_assert(Task::INLINE_SIZE == 32);
    Callable<bool()> c(six);
    EXPECT_TRUE(c());
}

TEST(Callable, ArgumentsAreForwardedWithoutCopies) {
    // A unique_ptr cannot be copied, so this compiles only if arguments are moved through to the
    // target. The last parameter must reach it as a reference to the caller's own string.
    Callable<std::size_t(std::unique_ptr<std::string>, const std::string&, std::string&)> f =
        [](std::unique_ptr<std::string> owned, const std::string& in, std::string& out) {
            out = *owned + in;
            return out.size();
        };
    std::string out;
    EXPECT_EQ(f(std::make_unique<std::string>("ab"), "cd", out), 4u);
    EXPECT_EQ(out, "abcd");
}

TEST(MoveOnlyCallable, HoldsMoveOnlyTargets) {
    static_assert(!std::is_copy_constructible_v<Task>);
    static_assert(std::is_nothrow_move_constructible_v<Task>);
    // The double negation says that Callable, unlike Task, can be copied.
    static_assert(!std::is_copy_constructible_v<Callable<void()>> == false);
    auto value = std::make_unique<int>(7);
    int seen = 0;
    // The captured unique_ptr makes this lambda move-only, so a Callable could not hold it.
    Task task = [v = std::move(value), &seen] { seen = *v; };
    Task other = std::move(task);
    EXPECT_FALSE(task);
    EXPECT_THROW(task(), std::bad_function_call);
    other();
    EXPECT_EQ(seen, 7);

    // Beyond the four-pointer space the target goes to the heap and still moves.
    {
        MoveOnlyCallable<int(int)> big(Tracked(1));
        MoveOnlyCallable<int(int)> moved(std::move(big));
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(moved(1), 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(MoveOnlyCallable, WrapsCopyableCallablesAndKeepsEmptiness) {
    int calls = 0;
    Callable<void()> copyable = [&calls] { ++calls; };
    Task task = copyable;
    task();
    EXPECT_EQ(calls, 1);
    // Wrapping an empty callable must give an empty task, not a task that looks filled and throws
    // when it runs.
    Task fromEmpty = Callable<void()>();
    EXPECT_FALSE(fromEmpty);
}

}  // namespace
