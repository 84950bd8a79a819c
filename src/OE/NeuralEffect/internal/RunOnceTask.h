#pragma once
// Work handed to the effect's worker that runs at most once: normally on the
// worker, but a waiter that would otherwise wait for ever (see
// DuvazezovEffect::Impl::await) runs it itself. The first to run it wins;
// later waiters wait for its result.

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

namespace OE::NeuralEffect {

template <class Result>
class RunOnceTask {
public:
    explicit RunOnceTask(std::function<Result()> work)
        : m_task(std::move(work)), m_future(m_task.get_future().share()) {}

    // The task stores its result or exception in the future; it never throws.
    void run() {
        std::call_once(m_once, [this] { m_task(); });
    }
    // The result once somebody has run it; rethrows the task's exception.
    Result wait() const { return m_future.get(); }

    // Position in the worker's queue; set when submitted, before anyone can wait.
    std::uint64_t sequence() const { return m_sequence; }
    void setSequence(std::uint64_t sequence) { m_sequence = sequence; }

private:
    std::packaged_task<Result()> m_task;
    std::shared_future<Result> m_future;
    std::once_flag m_once;
    std::uint64_t m_sequence = 0;
};

}  // namespace OE::NeuralEffect
