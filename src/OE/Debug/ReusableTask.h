#pragma once
// A task run on a ThreadPool again and again whose launches allocate nothing:
// made once with its body, each launch queues only a pointer to it. One run at
// a time: it is launched again only once the last run is collected, and its
// payload (what the body reads) is written only while no run is launched. The
// result, or the exception the body threw, is collected as from a future.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "src/OE/Debug/ThreadPool.h"

namespace OE {

template <class R, class Payload>
class ReusableTask : public std::enable_shared_from_this<ReusableTask<R, Payload>> {
    static_assert(!std::is_void_v<R>, "a result is collected");

public:
    explicit ReusableTask(std::function<R(Payload&)> body) : body_(std::move(body)) {}

    Payload& payload() { return payload_; }

    // Queues a run on `pool`. Throws std::logic_error while a run is launched
    // and not collected, or once the pool is stopped.
    void launch(PlatformSpecific::iOS::ThreadPool& pool) {
        begin();
        try {
            pool.post([self = this->shared_from_this()] { self->run(); });
        } catch (...) {
            std::lock_guard lock(mutex_);
            launched_ = false;
            throw;
        }
    }
    // Runs it on the caller's thread; collect gives its result.
    void runHere() {
        begin();
        run();
    }

    // Launched and not collected.
    bool pending() const {
        std::lock_guard lock(mutex_);
        return launched_;
    }
    // The launched run has finished.
    bool ready() const {
        std::lock_guard lock(mutex_);
        return launched_ && finished_;
    }
    // Waits until the launched run has finished (at once when nothing is launched).
    void wait() const {
        std::unique_lock lock(mutex_);
        finishedSignal_.wait(lock, [&] { return !launched_ || finished_; });
    }
    // Waits for the launched run and gives its result, or throws what it threw;
    // afterwards nothing is pending. Throws std::logic_error when nothing was launched.
    R collect() {
        std::unique_lock lock(mutex_);
        if (!launched_)
            throw std::logic_error("ReusableTask: nothing launched");
        finishedSignal_.wait(lock, [&] { return finished_; });
        launched_ = false;
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
        return std::move(*result_);
    }

private:
    void begin() {
        std::lock_guard lock(mutex_);
        if (launched_)
            throw std::logic_error("ReusableTask: the last run is not collected");
        launched_ = true;
        finished_ = false;
    }
    void run() {
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result.emplace(body_(payload_));
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            error_ = std::move(error);
            finished_ = true;
        }
        finishedSignal_.notify_all();
    }

    std::function<R(Payload&)> body_;
    Payload payload_{};
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedSignal_;
    bool launched_ = false;
    bool finished_ = false;
    std::optional<R> result_;
    std::exception_ptr error_;
};

}  // namespace OE
