#include "src/OE/Debug/ThreadPool.h"

#include <stdexcept>
#include <system_error>
#include <thread>

namespace OE::PlatformSpecific::iOS {

namespace {

// The pool goes before the piece ends: members are destroyed in reverse order.
struct Retiring {
    BV::Threading::BackgroundWork::Piece piece;
    std::unique_ptr<ThreadPool> pool;
};

}  // namespace

ThreadPool::ThreadPool(int threads) {
    // Below one thread there would be no queue for stop to release.
    if (threads < 1)
        throw std::invalid_argument("ThreadPool needs at least one thread");
    queue_ = threads == 1 ? Platform::Dispatch::createSerialQueue("com.velmo.oedispatchqueueserial")
                          : Platform::Dispatch::createConcurrentQueue("com.velmo.oedispatchqueueconcurrent");
    group_ = Platform::Dispatch::Group::create();
}

ThreadPool::~ThreadPool() { stop(); }

void ThreadPool::throwStopped() { throw std::logic_error("ThreadPool is stopped"); }

void ThreadPool::stop() {
    std::lock_guard guard(lock_);
    if (stopped_)
        return;
    group_->wait();
    group_.reset();
    queue_.reset();
    stopped_ = true;
}

void ThreadPool::retire(std::unique_ptr<ThreadPool> pool) {
    if (!pool)
        return;
    auto retiring = std::make_unique<Retiring>();
    retiring->pool = std::move(pool);
    try {
        std::thread([retiring = std::move(retiring)]() mutable {
            BV::Threading::BackgroundWork::keepUntilThisThreadEnds(std::move(retiring->piece));
            retiring->pool->stop();
            retiring.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the caller's thread waits instead (the lambda, and with
        // it the pool, went with the failed start).
    }
}

}  // namespace OE::PlatformSpecific::iOS
