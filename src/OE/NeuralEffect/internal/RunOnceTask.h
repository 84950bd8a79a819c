#pragma once
// Work that runs at most once, on whichever thread asks first: the
// worker that was handed it, or a waiter that needs the result before the
// worker got to it (a waiter on the one worker thread would otherwise wait for
// work queued behind itself). get() runs it if nobody has, then waits.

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
    Result get() {
        run();
        return m_future.get();
    }

private:
    std::packaged_task<Result()> m_task;
    std::shared_future<Result> m_future;
    std::once_flag m_once;
};

}  // namespace OE::NeuralEffect
