#include "Src/Common/Threading/TaskScheduler.h"

namespace BV {

TaskScheduler::~TaskScheduler() = default;

bool TaskScheduler::checkCanRunTasks() { return holds_ == 0; }

void TaskScheduler::startTask() {
    std::unique_lock lock(mutex_);
    mayRun_.wait(lock, [&] { return checkCanRunTasks(); });
    ++running_;
}

bool TaskScheduler::tryStartTask() {
    std::lock_guard lock(mutex_);
    if (!checkCanRunTasks())
        return false;
    ++running_;
    return true;
}

void TaskScheduler::endTask() {
    std::lock_guard lock(mutex_);
    --running_;
    allDone_.notify_all();
}

void TaskScheduler::runTask(const Function& task) {
    startTask();
    struct End {
        TaskScheduler& scheduler;
        ~End() { scheduler.endTask(); }
    } end{*this};
    task();
}

bool TaskScheduler::tryRunTask(const Function& task) {
    if (!tryStartTask())
        return false;
    struct End {
        TaskScheduler& scheduler;
        ~End() { scheduler.endTask(); }
    } end{*this};
    task();
    return true;
}

void TaskScheduler::waitForAllTasksToComplete() {
    std::unique_lock lock(mutex_);
    ++holds_;
    allDone_.wait(lock, [&] { return running_ == 0; });
}

void TaskScheduler::continueTasks() {
    std::lock_guard lock(mutex_);
    --holds_;
    mayRun_.notify_all();
}

}  // namespace BV
