/*
 * Checks BlockRecycler together with the allocators and the storage base class that hand out
 * reused blocks. Reuse is recognised by comparing addresses, which works only while no other code
 * takes or gives blocks of the same size in between. A new test therefore needs a block size or
 * element type that is not used here yet.
 */
#include "Src/Common/Base/BlockRecycler.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using BV::BlockRecycler;
namespace Constants = BV::BlockRecyclerConstants;

// Each test uses a block size of its own, so the recyclers start empty.
TEST(BlockRecycler, GivenBlocksAreTakenAgainUpToTheKeptLimit) {
    auto& recycler = BlockRecycler<24, 8>::instance();
    ASSERT_EQ(recycler.keptCount(), 0u);
    void* first = recycler.take();
    recycler.give(first);
    EXPECT_EQ(recycler.take(), first) << "the block given back is the next one taken";

    // With the block already held this makes MAX_KEPT + 6 blocks, so six of them find no room when
    // all are given back.
    std::vector<void*> blocks{first};
    for (std::size_t i = 0; i < Constants::MAX_KEPT + 5; ++i)
        blocks.push_back(recycler.take());
    for (void* block : blocks)
        recycler.give(block);
    EXPECT_EQ(recycler.keptCount(), Constants::MAX_KEPT) << "the rest go back to the heap";
    // Only the first MAX_KEPT slots get new blocks. The last six still hold pointers that were
    // given back already and must not be given a second time.
    for (std::size_t i = 0; i < Constants::MAX_KEPT; ++i)
        blocks[i] = recycler.take();
    EXPECT_EQ(recycler.keptCount(), 0u);
    for (std::size_t i = 0; i < Constants::MAX_KEPT; ++i)
        recycler.give(blocks[i]);
}

// Counts through a reference, so the test's counter must outlive every object made with it.
struct Counted {
    explicit Counted(int& alive) : alive(alive) { ++alive; }
    ~Counted() { --alive; }
    int& alive;
};

TEST(BlockRecycler, SharedCountsComeFromRecycledBlocks) {
    int alive = 0;
    const BV::RecyclingAllocator<Counted> allocator;
    // With allocate_shared the object sits in the count's block, so its address shows
    // the block being reused; a weak owner keeps the block until it goes too.
    auto first = std::allocate_shared<Counted>(allocator, alive);
    const void* address = first.get();
    std::weak_ptr<Counted> watcher = first;
    // The object is destroyed here, but the watcher still needs the count, and object and count
    // share one block.
    first.reset();
    EXPECT_EQ(alive, 0);
    auto whileWatched = std::allocate_shared<Counted>(allocator, alive);
    EXPECT_NE(static_cast<const void*>(whileWatched.get()), address) << "the watched block is still in use";
    watcher.reset();
    whileWatched.reset();
    // Two blocks are free by now, and either may be taken. The test notes which one it was, then
    // expects the same one right after it is freed.
    auto reused = std::allocate_shared<Counted>(allocator, alive);
    const void* reusedAddress = reused.get();
    reused.reset();
    EXPECT_EQ(std::allocate_shared<Counted>(allocator, alive).get(), reusedAddress);

    // With a deleter of its own the object comes from plain new, and the allocator serves only the
    // count's block.
    int deleted = 0;
    auto owned = std::shared_ptr<Counted>(
        new Counted(alive),
        [&deleted](Counted* c) {
            ++deleted;
            delete c;
        },
        allocator);
    owned.reset();
    EXPECT_EQ(deleted, 1) << "a deleter runs with the last owner";
    EXPECT_EQ(alive, 0);
}

struct Recycled : BV::RecycledStorage<Recycled> {
    double payload[5] = {};
};
// Inherits the storage functions meant for the smaller Recycled: eight doubles would not fit a
// block made for five.
struct Larger : Recycled {
    double more[3] = {};
};

TEST(BlockRecycler, ClassStorageIsReusedAndRefusedToLargerDerivedClasses) {
    auto* first = new Recycled;
    void* address = first;
    delete first;
    auto* second = new Recycled;
    EXPECT_EQ(static_cast<void*>(second), address);
    delete second;
    // The throw comes from new, before any object exists, so the delete is never reached and
    // nothing leaks.
    EXPECT_THROW(delete new Larger, std::bad_alloc);
}

TEST(BlockRecycler, ListArraysShareTheBlockOfTheirSizeClass) {
    // Element types of sizes no other test uses, so the classes start from what this one gives.
    struct Triple {
        float v[3];
    };
    using Vertices = std::vector<Triple, BV::ListArrayAllocator<Triple>>;
    // Kept only for comparison; the list it pointed into is gone by then, so it must not be read
    // through.
    const Triple* address = nullptr;
    {
        const Vertices first(300);  // 3600 bytes: the 4096-byte class
        address = first.data();
    }
    // At 12 bytes an element, 341 elements take 4092 bytes and still fit 4096, while 342 take 4104
    // and do not.
    EXPECT_EQ(Vertices(341).data(), address) << "a list of the same class takes the block given back";
    EXPECT_NE(Vertices(342).data(), address) << "one more element takes the next class";
    Vertices growing;
    for (int i = 0; i < 2000; ++i)
        growing.push_back({{float(i), 0, 0}});
    EXPECT_EQ(growing.back().v[0], 1999.0f) << "past 16 KB the heap serves it";
    // The smallest class holds 128 bytes and each further one twice as much: 10 elements are 120
    // bytes, 11 are 132, and 1365 are 16380, just within the 16384 of class 7.
    EXPECT_EQ(BV::ListArrayAllocator<Triple>::classOf(10), 0u);
    EXPECT_EQ(BV::ListArrayAllocator<Triple>::classOf(11), 1u);
    EXPECT_EQ(BV::ListArrayAllocator<Triple>::classOf(1365), 7u);
    // This many elements of 12 bytes overflow size_t, so the count has to be refused rather than
    // multiplied and wrapped.
    EXPECT_THROW(BV::ListArrayAllocator<Triple>().allocate(static_cast<std::size_t>(-1) / 4),
                 std::bad_array_new_length);
}

// A list of exactly a class's size belongs to that class, up to the largest: 4,096 floats
// fill the 16 KB blocks and are served by them, not past the table of classes.
TEST(BlockRecycler, ListArraysOfExactlyAClassSizeTakeThatClass) {
    struct Case {
        std::size_t floats;
        std::size_t sizeClass;
    };
    // A float takes 4 bytes, so 32 floats fill the 128 bytes of class 0 exactly, and 33 floats,
    // 132 bytes, move on to class 1.
    for (const Case c : {Case{17, 0}, Case{32, 0}, Case{33, 1}, Case{64, 1}, Case{65, 2}, Case{1024, 5}, Case{2048, 6},
                         Case{2049, 7}, Case{4096, 7}})
        EXPECT_EQ(BV::ListArrayAllocator<float>::classOf(c.floats), c.sizeClass) << c.floats << " floats";

    using Floats = std::vector<float, BV::ListArrayAllocator<float>>;
    const float* address = nullptr;
    {
        Floats full(4096, 1.0f);
        full.back() = 2.0f;
        address = full.data();
    }
    Floats again(4096);
    EXPECT_EQ(again.data(), address) << "the largest class keeps its block for the next list";
    EXPECT_EQ(Floats(4097, 3.0f).back(), 3.0f) << "one more float goes to the heap";
}

TEST(BlockRecycler, BlocksTakenOnOneThreadComeBackFromAnother) {
    auto& recycler = BlockRecycler<40, 8>::instance();
    constexpr int ROUNDS = 2000;
    std::vector<void*> handed(ROUNDS);
    std::thread taker([&] {
        for (int i = 0; i < ROUNDS; ++i)
            handed[i] = recycler.take();
    });
    // The taker is joined before the giver starts, so the list of blocks is complete and is only
    // read from then on.
    taker.join();
    std::thread giver([&] {
        for (void* block : handed)
            recycler.give(block);
    });
    // Runs alongside the giver, so both threads work on the same recycler at once.
    std::thread other([&] {
        for (int i = 0; i < ROUNDS; ++i)
            recycler.give(recycler.take());
    });
    giver.join();
    other.join();
    // How many blocks remain depends on how the threads interleave, so only the upper limit can be
    // checked.
    EXPECT_LE(recycler.keptCount(), Constants::MAX_KEPT);
}

}  // namespace
