#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/Tracking/AsyncHelper.h"
#include "Src/BrevantTracking/Tracking/ThreadPool.h"
#include "Src/BrevantTracking/Tracking/ThreadPoolBuilder.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using namespace BV;

int hardware() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
};

void waitAtGate(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [gate] { return gate->open; });
}

struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    ThreadPool::WaitToken token;
};

struct Item {
    Recorder* recorder;
    int index;
};

void record(void* argument) {
    auto* item = static_cast<Item*>(argument);
    {
        std::lock_guard lock(item->recorder->mutex);
        item->recorder->order.push_back(item->index);
    }
    item->recorder->token.leave();
}

TEST(PackageThreadPool, SizesAndSharing) {
    EXPECT_EQ(ThreadPool(0).getThreads(), 1);
    EXPECT_EQ(ThreadPool(-3).getThreads(), 1);
    EXPECT_EQ(ThreadPool(100000).getThreads(), hardware());
    ThreadPool pool(2);
    ThreadPool copy = pool;
    EXPECT_EQ(copy.getThreads(), pool.getThreads());
    EXPECT_EQ(ThreadPoolBuilder().getMaxThreads(), hardware());
    Object holder;
    EXPECT_TRUE(ThreadPool::getThreadPool(holder).isNone());
    ThreadPool::setThreadPool(holder, pool);
    EXPECT_TRUE(ThreadPool::getThreadPool(holder).isSameObject(pool));
    EXPECT_FALSE(pool.queueWorkItem(nullptr, nullptr));
    EXPECT_FALSE(static_cast<bool>(AsyncHelper::getAsyncRunnerFunction(holder)));
    AsyncHelper::setAsyncRunnerFunction(
        holder, [](std::function<void()> job) { return std::async(std::launch::deferred, job); });
    EXPECT_TRUE(static_cast<bool>(AsyncHelper::getAsyncRunnerFunction(holder)));
}

// The slots of one work-item block alone: 126 items of two machine words.
constexpr std::int64_t BLOCK_SLOT_BYTES = ThreadPool::ITEMS_PER_BLOCK * 2 * std::int64_t{sizeof(void*)};

TEST(PackageThreadPool, ThreeHundredItemsFillThreeBlocksAndRunInOrder) {
    Recorder recorder;
    recorder.order.reserve(300);
    std::vector<Item> items(300);
    std::optional<QuorTesting::AllocationCounter> threeBlocksHeld;
    {
        ThreadPool pool(1);
        Gate gate;
        pool.queueWorkItem(&waitAtGate, &gate);
        {
            std::unique_lock lock(gate.mutex);
            gate.changed.wait(lock, [&gate] { return gate.entered; });
        }
        std::uint64_t queueing = 0;
        {
            QuorTesting::AllocationCounter counter;
            for (int i = 0; i < 300; ++i) {
                items[static_cast<std::size_t>(i)] = {&recorder, i};
                recorder.token.enter();
                pool.queueWorkItem(&record, &items[static_cast<std::size_t>(i)]);
            }
            queueing = counter.allocations();
        }
        // 301 items: 126 + 126 + 49 slots; the first block came with the pool.
        EXPECT_EQ(queueing, 2u);
        threeBlocksHeld.emplace();
        {
            std::lock_guard lock(gate.mutex);
            gate.open = true;
            gate.changed.notify_all();
        }
        recorder.token.wait();
        // The worker moved past the first two blocks before it ran the last item, and
        // they went then; it holds the last one.
        EXPECT_LE(threeBlocksHeld->heldBytes(), -2 * BLOCK_SLOT_BYTES);
        EXPECT_GT(threeBlocksHeld->heldBytes(), -3 * BLOCK_SLOT_BYTES);
    }
    EXPECT_LE(threeBlocksHeld->heldBytes(), -3 * BLOCK_SLOT_BYTES);
    std::vector<int> expected(300);
    for (int i = 0; i < 300; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(recorder.order, expected);
}

std::atomic<int> ran{0};
void count(void*) { ran.fetch_add(1); }

struct Spawner {
    ThreadPool* pool;
};
void spawn(void* argument) { static_cast<Spawner*>(argument)->pool->queueWorkItem(&count, nullptr); }

TEST(PackageThreadPool, PendingItemsRunAtReleaseAndItemsMayQueueItems) {
    ran = 0;
    {
        ThreadPool pool(2);
        for (int i = 0; i < 1000; ++i)
            pool.queueWorkItem(&count, nullptr);
    }
    EXPECT_EQ(ran.load(), 1000);
    ran = 0;
    {
        ThreadPool pool(1);
        Spawner spawner{&pool};
        pool.queueWorkItem(&spawn, &spawner);
        for (int spins = 0; ran.load() == 0 && spins < 1000000; ++spins)
            std::this_thread::yield();
    }
    EXPECT_EQ(ran.load(), 1);
}

TEST(PackageThreadPool, WaitTokenReturnsOnceTheLastLeaveRan) {
    ThreadPool::WaitToken idle;
    idle.wait();
    ThreadPool::WaitToken token;
    for (int i = 0; i < 3; ++i)
        token.enter();
    std::atomic<int> left{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            left.fetch_add(1);
            token.leave();
        });
    token.wait();
    EXPECT_EQ(left.load(), 3);
    for (auto& t : threads)
        t.join();
}

}  // namespace
