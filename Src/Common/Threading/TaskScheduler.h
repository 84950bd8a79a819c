#pragma once
// A gate for tasks that run on the calling thread: counts running tasks and
// can hold new ones back until the running ones have finished.

#include <condition_variable>
#include <mutex>

#include "Src/Common/Base/Callable.h"

namespace BV {

class TaskScheduler {
protected:
    // Called with the lock held; true while tasks may start. Declared before the
    // destructor, which takes the slots after it.
    virtual bool checkCanRunTasks();

public:
    using Function = BV::Common::Callable<void()>;

    TaskScheduler() = default;
    virtual ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Waits while tasks are held back, then counts one more running task.
    void startTask();
    // Counts one more running task unless tasks are held back.
    bool tryStartTask();
    void endTask();

    // Runs `task` between startTask and endTask (the count is released also
    // when it throws; the exception goes on to the caller).
    void runTask(const Function& task);
    // As runTask, but returns false at once while tasks are held back.
    bool tryRunTask(const Function& task);

    // Holds new tasks back and waits until none runs. Holds nest: every call
    // needs its own continueTasks.
    void waitForAllTasksToComplete();
    void continueTasks();

private:
    std::condition_variable allDone_;
    std::condition_variable mayRun_;
    int running_ = 0;
    int holds_ = 0;
    std::mutex mutex_;
};

}  // namespace BV
