#include "src/OE/Debug/BackgroundWork.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "src/OE/Debug/ThreadPool.h"

namespace OE::BackgroundWork {

namespace {

// Made at the first piece, so destroyed (waiting) before what existed earlier.
class Count {
public:
    void begin() {
        std::lock_guard<std::mutex> guard(mutex_);
        ++running_;
    }
    void end() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
    ~Count() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

Count& count() {
    static Count running;
    return running;
}

// The pool goes before the piece ends: members are destroyed in reverse order.
struct Stopping {
    Piece piece;
    std::shared_ptr<PlatformSpecific::iOS::ThreadPool> pool;
};

}  // namespace

Piece::Piece() { count().begin(); }

Piece::~Piece() { count().end(); }

void stopInBackground(std::unique_ptr<PlatformSpecific::iOS::ThreadPool> pool) {
    if (!pool)
        return;
    auto stopping = std::make_shared<Stopping>();
    stopping->pool = std::move(pool);
    try {
        std::thread([stopping]() mutable {
            stopping->pool->stop();
            stopping.reset();
        }).detach();
    } catch (const std::system_error&) {
        stopping->pool->stop();
    }
}

}  // namespace OE::BackgroundWork
