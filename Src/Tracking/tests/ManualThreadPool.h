#pragma once
// A worker pool for tracker tests that runs its tasks inline, or keeps them until the
// test runs them, so that background loads finish exactly when a test says so.

#include <memory>
#include <vector>

#include "Src/Common/Threading/ThreadPool.h"

namespace BV::Tracking::Testing {

class ManualPool final : public Threading::ThreadPool {
public:
    static std::shared_ptr<ManualPool> create(bool runInline) {
        auto* pool = new ManualPool(runInline);
        return std::shared_ptr<ManualPool>(pool, [](ManualPool* p) { Threading::ThreadPool::deleter(p); });
    }
    std::size_t pendingCount() const { return tasks_.size(); }
    void runPending() {
        auto tasks = std::move(tasks_);
        tasks_.clear();
        for (auto& task : tasks)
            run(task);
    }
    // Whether one of the pool's tasks is running (what runs on "the pool").
    bool runningTask() const { return running_ > 0; }

protected:
    void runAsyncImpl(Threading::Task task) override {
        if (runInline_)
            run(task);
        else
            tasks_.push_back(std::move(task));
    }
    void runAsyncAfterImpl(double, Threading::Task task) override { runAsyncImpl(std::move(task)); }
    void runSyncImpl(Threading::Task task) override { task(); }
    void runAsyncBatchImpl(std::vector<Threading::Task> tasks) override {
        for (auto& task : tasks)
            runAsyncImpl(std::move(task));
    }
    void deleteImpl() override { delete this; }

private:
    explicit ManualPool(bool runInline) : runInline_(runInline) {}
    void run(Threading::Task& task) {
        ++running_;
        task();
        --running_;
    }
    bool runInline_;
    int running_ = 0;
    std::vector<Threading::Task> tasks_;
};

}  // namespace BV::Tracking::Testing
