#include "src/OE/Debug/ThreadPool.h"

#include <stdexcept>

namespace OE::PlatformSpecific::iOS {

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

}  // namespace OE::PlatformSpecific::iOS
