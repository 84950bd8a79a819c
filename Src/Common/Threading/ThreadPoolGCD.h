#pragma once
// A pool that is one dispatch queue: its own (serial below two threads,
// concurrent otherwise) or the global queue of its priority.

#include "Src/Common/Threading/ThreadPool.h"

namespace BV::Threading {

class ThreadPoolGCD final : public ThreadPool {
public:
    ThreadPoolGCD(int threadCount, const std::string& label, ThreadPriority priority, bool useGlobalQueue);

    ThreadPriority priority() const noexcept { return priority_; }
    // The queue the tasks go to (own or global).
    const Platform::Dispatch::QueuePtr& targetQueue() const noexcept;
    bool ownsQueue() const noexcept { return queue_ != nullptr; }

protected:
    ~ThreadPoolGCD() override;
    void runAsyncImpl(Task task) override;
    void runAsyncAfterImpl(double seconds, Task task) override;
    void runSyncImpl(Task task) override;
    void runAsyncBatchImpl(std::vector<Task> tasks) override;
    void deleteImpl() override;

private:
    ThreadPriority priority_;
    Platform::Dispatch::QueuePtr queue_;  // null: the global queue of the priority
};

}  // namespace BV::Threading
