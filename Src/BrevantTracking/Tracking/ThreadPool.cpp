#include "Src/BrevantTracking/Tracking/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {
namespace {

struct WorkItem {
    ThreadPool::WorkFunction function;
    void* argument;
};

struct WorkItemBlock {
    WorkItem items[ThreadPool::ITEMS_PER_BLOCK]{};
    std::atomic<int> readIndex{0};
    std::atomic<int> committed{0};
    std::atomic<int> reserved{0};
    std::atomic<std::shared_ptr<WorkItemBlock>> next;

    // A slot whose item is ready, taken for this worker; -1 when there is none.
    int take() {
        int at = readIndex.load();
        while (at < committed.load())
            if (readIndex.compare_exchange_weak(at, at + 1))
                return at;
        return -1;
    }
    bool usedUp() const { return readIndex.load() >= ThreadPool::ITEMS_PER_BLOCK; }
    void publish(int slot) {
        int expected = slot;
        while (!committed.compare_exchange_weak(expected, slot + 1))
            expected = slot;  // earlier reservations publish first
    }
};

int hardwareThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

}  // namespace

template <>
struct ObjectFields<ThreadPool> {
    std::atomic<WorkItemBlock*> tail{nullptr};
    std::mutex mutex;
    std::condition_variable wakeup;
    std::vector<std::thread> threads;

    explicit ObjectFields(int count) {
        auto first = std::make_shared<WorkItemBlock>();
        tail.store(first.get());
        try {
            for (int i = 0; i < count; ++i)
                threads.emplace_back([this, start = first]() mutable { work(std::move(start)); });
        } catch (std::system_error const&) {
            shutdown();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread constructor failed");
        }
    }
    ~ObjectFields() { shutdown(); }

    void shutdown() {
        if (tail.exchange(nullptr)) {
            std::lock_guard lock(mutex);
            wakeup.notify_all();
        }
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
        threads.clear();
    }

    bool queue(ThreadPool::WorkFunction function, void* argument) {
        if (!function)
            return false;
        std::lock_guard lock(mutex);
        WorkItemBlock* block = tail.load();
        if (!block)
            return false;
        for (;;) {
            int slot = block->reserved.fetch_add(1);
            if (slot < ThreadPool::ITEMS_PER_BLOCK) {
                block->items[slot] = {function, argument};
                block->publish(slot);
                break;
            }
            auto fresh = std::make_shared<WorkItemBlock>();
            std::shared_ptr<WorkItemBlock> existing;
            if (block->next.compare_exchange_strong(existing, fresh)) {
                int first = fresh->reserved.fetch_add(1);
                fresh->items[first] = {function, argument};
                fresh->publish(first);
                tail.store(fresh.get());
                break;
            }
            block = existing.get();
        }
        wakeup.notify_one();
        return true;
    }

    void work(std::shared_ptr<WorkItemBlock> current) {
        for (;;) {
            int slot = current->take();
            if (slot >= 0) {
                current->items[slot].function(current->items[slot].argument);
                continue;
            }
            if (current->usedUp()) {
                if (auto next = current->next.load()) {
                    current = std::move(next);
                    continue;
                }
            }
            std::unique_lock lock(mutex);
            for (;;) {
                slot = current->take();
                if (slot >= 0)
                    break;
                if (current->usedUp()) {
                    if (auto next = current->next.load()) {
                        current = std::move(next);
                        continue;
                    }
                }
                if (!tail.load())
                    return;
                wakeup.wait(lock);
            }
            lock.unlock();
            current->items[slot].function(current->items[slot].argument);
        }
    }
};

namespace {

using ThreadPoolFields = Detail::VirtualObjectFields<ThreadPool>;

ThreadPoolFields& fieldsOf(ThreadPool const& pool) { return Detail::ObjectDetails::fields<ThreadPoolFields>(pool); }

}  // namespace

template <>
struct ObjectFields<ThreadPool::WaitToken> {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::condition_variable done;
};

namespace {

using WaitTokenFields = Detail::VirtualObjectFields<ThreadPool::WaitToken>;

WaitTokenFields& fieldsOf(ThreadPool::WaitToken const& token) {
    return Detail::ObjectDetails::fields<WaitTokenFields>(token);
}

}  // namespace

AttachedProperty const ThreadPool::ThreadPoolProperty =
    Detail::makeAttachedProperty<ThreadPool, ThreadPool>("ThreadPool", PropertyFlags::ORDINARY, None{});

ThreadPool::ThreadPool() : ThreadPool(hardwareThreads()) {}

ThreadPool::ThreadPool(int threads) {
    int count = std::max(1, std::min(threads, hardwareThreads()));
    Detail::ObjectDetails::emplaceFields<ThreadPoolFields>(*this, count);
    Detail::ObjectDetails::setClass<ThreadPool>(*this);
}

int ThreadPool::getThreads() const { return static_cast<int>(fieldsOf(*this).threads.size()); }

bool ThreadPool::queueWorkItem(WorkFunction function, void* argument) {
    return fieldsOf(*this).queue(function, argument);
}

ThreadPool ThreadPool::getThreadPool(Object const& object) {
    void const* stored = object.getValuePtr(ThreadPoolProperty);
    return stored ? *static_cast<ThreadPool const*>(stored) : ThreadPool(None{});
}

void ThreadPool::setThreadPool(Object& object, ThreadPool const& pool) {
    Detail::writeValue(object, ThreadPoolProperty, pool);
}

ThreadPool::WaitToken::WaitToken() {
    Detail::ObjectDetails::emplaceFields<WaitTokenFields>(*this);
    Detail::ObjectDetails::setClass<WaitToken>(*this);
}

void ThreadPool::WaitToken::enter() const { fieldsOf(*this).count.fetch_add(1); }

void ThreadPool::WaitToken::leave() const {
    WaitTokenFields& f = fieldsOf(*this);
    if (f.count.fetch_sub(1) == 1) {
        std::lock_guard lock(f.mutex);
        f.done.notify_all();
    }
}

void ThreadPool::WaitToken::wait() const {
    WaitTokenFields& f = fieldsOf(*this);
    std::unique_lock lock(f.mutex);
    f.done.wait(lock, [&f] { return f.count.load() == 0; });
}

BV_REGISTER_CLASS(ThreadPool::WaitToken)

}  // namespace BV
