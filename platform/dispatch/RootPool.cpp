#include "platform/dispatch/internal/RootPool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <mutex>
#include <thread>

namespace Platform::Dispatch {
namespace {

constexpr std::size_t KERNEL_THREAD_NAME_BYTES = 15;

thread_local const Detail::CurrentQueueScope* currentScope = nullptr;

void defaultUncaughtExceptionHandler(const std::string& label, std::exception_ptr exception) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Dispatch: exception escaped work on queue '%s': %s\n", label.c_str(), what.c_str());
}

std::atomic<UncaughtExceptionHandler> uncaughtHandler{&defaultUncaughtExceptionHandler};

// Lower classes run at a higher nice value; nothing is raised above the
// process's own priority, which needs no privilege.
int niceIncrementOf(QoS qos) {
    switch (qos) {
        case QoS::Utility: return 5;
        case QoS::Background: return 10;
        default: return 0;
    }
}

// The kernel keeps 15 bytes; cut at a UTF-8 character boundary.
void nameThisThread(const std::string& label) {
    thread_local std::string named;
    std::size_t length = std::min(label.size(), KERNEL_THREAD_NAME_BYTES);
    while (length > 0 && length < label.size() && (static_cast<unsigned char>(label[length]) & 0xC0) == 0x80)
        --length;
    if (named.compare(0, std::string::npos, label, 0, length) == 0)
        return;
    named.assign(label, 0, length);
    pthread_setname_np(pthread_self(), named.c_str());
}

// Every worker thread of every class, and how many of them are parked without work. Never
// destroyed: threads use it until the process is gone.
class Census {
public:
    static Census& instance() {
        static Census* const census = new Census;
        return *census;
    }
    // Counted before the thread is made, so that a thread on its way to its first item
    // counts as running.
    void threadStarting() {
        std::lock_guard lock(mutex_);
        ++alive_;
    }
    // From the thread's last thread-local destructor (its teardown is over), or when no
    // thread could be made.
    void threadEnded() {
        {
            std::lock_guard lock(mutex_);
            --alive_;
        }
        changed_.notify_all();
    }
    void parked() {
        {
            std::lock_guard lock(mutex_);
            ++parked_;
        }
        changed_.notify_all();
    }
    // By whoever hands a parked thread work, before it runs.
    void unparked() {
        std::lock_guard lock(mutex_);
        --parked_;
    }
    // A parked thread whose wait ran out: true when it may end, false when the process
    // is exiting and it stays parked.
    bool mayEndParked() {
        std::lock_guard lock(mutex_);
        if (exiting_)
            return false;
        --parked_;
        return true;
    }
    bool quiesce(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        exiting_ = true;
        exitingFlag_.store(true, std::memory_order_release);
        return changed_.wait_for(lock, timeout, [this] { return parked_ == alive_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int alive_ = 0;
    int parked_ = 0;
    bool exiting_ = false;

public:
    std::atomic<bool> exitingFlag_{false};  // exiting_, read without the lock
};

thread_local bool onWorkerThread = false;

struct InjectedStartFailures {
    std::mutex mutex;
    std::atomic<int> count{0};
    std::exception_ptr error;
};

InjectedStartFailures& injectedStartFailures() {
    static InjectedStartFailures* const failures = new InjectedStartFailures;
    return *failures;
}

void failThisStartIfAsked() {
    InjectedStartFailures& failures = injectedStartFailures();
    if (failures.count.load(std::memory_order_relaxed) == 0)
        return;
    std::exception_ptr error;
    {
        std::lock_guard lock(failures.mutex);
        if (failures.count.load(std::memory_order_relaxed) == 0)
            return;
        failures.count.fetch_sub(1, std::memory_order_relaxed);
        error = failures.error;
    }
    std::rethrow_exception(error);
}

// Made first on each worker thread, so that it is the last of the thread's thread-local
// objects to go and the census counts the thread until its teardown has ended.
struct CensusLease {
    CensusLease() = default;
    ~CensusLease() { Census::instance().threadEnded(); }
    CensusLease(const CensusLease&) = delete;
    CensusLease& operator=(const CensusLease&) = delete;
};

}  // namespace

bool quiesceForExit(std::chrono::nanoseconds timeout) {
    // A worker thread that exits the process (its item called exit) waits for the others only.
    const ParkedScope caller;
    return Census::instance().quiesce(timeout);
}

bool isExiting() noexcept { return Census::instance().exitingFlag_.load(std::memory_order_acquire); }

ParkedScope::ParkedScope() noexcept : counted_(onWorkerThread) {
    if (counted_)
        Census::instance().parked();
}

ParkedScope::~ParkedScope() {
    if (counted_)
        Census::instance().unparked();
}

namespace Detail {

RootPool& RootPool::forQoS(QoS qos) {
    // Never destroyed: detached threads may still use them while the process exits.
    static RootPool* pools[] = {new RootPool(QoS::UserInteractive), new RootPool(QoS::UserInitiated),
                                new RootPool(QoS::Default), new RootPool(QoS::Utility), new RootPool(QoS::Background)};
    switch (qos) {
        case QoS::UserInteractive: return *pools[0];
        case QoS::UserInitiated: return *pools[1];
        case QoS::Utility: return *pools[3];
        case QoS::Background: return *pools[4];
        default: return *pools[2];
    }
}

RootPool::RootPool(QoS qos) : qos_(qos), width_(concurrencyLimit()) {}

void RootPool::push(std::shared_ptr<const Queue> queue, Work work, bool overcommit) {
    Item item{std::move(queue), std::move(work), overcommit};
    std::unique_lock lock(mutex_);
    if (overcommit) {
        if (!idle_.empty()) {
            Waiter* waiter = idle_.back();
            idle_.pop_back();
            Census::instance().unparked();
            waiter->assigned = std::move(item);
            waiter->hasItem = true;
            waiter->wake.notify_one();
            return;
        }
        lock.unlock();
        startThread(std::move(item), false);
        return;
    }
    waiting_.push_back(std::move(item));
    if (requestThread()) {
        lock.unlock();
        startThread(Item{}, true);
    }
}

// At most one thread is on its way to the waiting items at a time; it asks
// for the next one when it finds more waiting. A burst of small items thus
// costs the submitter one wake-up, not one per item.
bool RootPool::requestThread() {
    if (requested_ > 0 || waiting_.empty() || widthUsed_ + requested_ >= width_)
        return false;
    ++requested_;
    if (idle_.empty())
        return true;  // the caller starts a thread once it has unlocked
    Waiter* waiter = idle_.back();
    idle_.pop_back();
    Census::instance().unparked();
    waiter->requested = true;
    waiter->wake.notify_one();
    return false;
}

void RootPool::startThread(Item first, bool requested) {
    Census::instance().threadStarting();
    // The item stays ours until the thread has really started.
    std::unique_ptr<Item> holder;
    try {
        failThisStartIfAsked();
        holder = std::make_unique<Item>(std::move(first));
        Item* handed = holder.get();
        std::thread([this, handed, requested] {
            std::unique_ptr<Item> item(handed);
            threadMain(std::move(*item), requested);
        }).detach();
        holder.release();
        return;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Dispatch: cannot start a worker thread: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Dispatch: cannot start a worker thread\n");
    }
    // No thread to be had (no thread or no memory for one): the work waits for the next
    // thread that finishes an item, and a later push may ask for a thread again.
    Census::instance().threadEnded();
    std::lock_guard lock(mutex_);
    if (requested)
        --requested_;
    else
        stranded_.push_back(std::move(holder ? *holder : first));
}

bool RootPool::parkUntilWoken(Waiter& self, std::unique_lock<std::mutex>& lock) {
    idle_.push_back(&self);
    Census& census = Census::instance();
    census.parked();
    auto woken = [&] { return self.hasItem || self.requested; };
    while (!self.wake.wait_for(lock, Detail::IDLE_THREAD_LIFETIME, woken)) {
        if (census.mayEndParked()) {
            idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
            return false;
        }
    }
    return true;  // unparked by the waker
}

void RootPool::threadMain(Item item, bool requested) {
    thread_local CensusLease lease;
    (void)lease;
    onWorkerThread = true;
    if (int increment = niceIncrementOf(qos_))
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), increment);
    Waiter self;
    for (;;) {
        const bool ran = item.work || item.queue;
        if (item.queue)
            runItem(*item.queue, item.work);
        else if (item.work)
            item.work();  // a serial queue's drain, which runs its items through runItem
        const bool ranLimited = ran && !item.overcommit;
        item = Item{};

        std::unique_lock lock(mutex_);
        if (ranLimited)
            --widthUsed_;
        if (requested) {
            --requested_;
            requested = false;
        }
        if (!stranded_.empty() && (stranded_.front().overcommit || widthUsed_ < width_)) {
            item = std::move(stranded_.front());
            stranded_.pop_front();
            if (!item.overcommit)
                ++widthUsed_;
            continue;
        }
        if (!waiting_.empty() && widthUsed_ < width_) {
            item = std::move(waiting_.front());
            waiting_.pop_front();
            ++widthUsed_;
            if (requestThread()) {
                lock.unlock();
                startThread(Item{}, true);
            }
            continue;
        }
        if (!parkUntilWoken(self, lock))
            return;
        if (self.requested) {
            self.requested = false;
            requested = true;  // counted down at the top, then the waiting items are taken
            continue;
        }
        item = std::move(self.assigned);
        self.hasItem = false;
    }
}

void failThreadStartsForTesting(int count, std::exception_ptr error) {
    InjectedStartFailures& failures = injectedStartFailures();
    std::lock_guard lock(failures.mutex);
    failures.error = std::move(error);
    failures.count.store(failures.error ? count : 0, std::memory_order_relaxed);
}

int threadStartFailuresLeftForTesting() { return injectedStartFailures().count.load(std::memory_order_relaxed); }

void runItem(const Queue& queue, Work& work) noexcept {
    CurrentQueueScope scope(&queue);
    nameThisThread(queue.label());
    try {
        work();
    } catch (...) {
        uncaughtHandler.load()(queue.label(), std::current_exception());
    }
}

CurrentQueueScope::CurrentQueueScope(const Queue* queue) noexcept : queue_(queue), outer_(currentScope) {
    currentScope = this;
}

CurrentQueueScope::~CurrentQueueScope() { currentScope = outer_; }

bool isCurrent(const Queue* queue) noexcept {
    for (const CurrentQueueScope* s = currentScope; s; s = s->outer_)
        if (s->queue_ == queue)
            return true;
    return false;
}

}  // namespace Detail

const Queue* currentQueue() noexcept { return currentScope ? currentScope->queue_ : nullptr; }

std::string currentQueueLabel() {
    const Queue* queue = currentQueue();
    return queue ? queue->label() : std::string();
}

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) noexcept {
    uncaughtHandler.store(handler ? handler : &defaultUncaughtExceptionHandler);
}

int concurrencyLimit() noexcept {
    static const int limit = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
    return limit;
}

}  // namespace Platform::Dispatch
