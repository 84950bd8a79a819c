/*
 * Hands every task to a dispatch queue, which does the scheduling, so the pool keeps no workers or
 * task list of its own. The constructor either makes a queue or leaves queue_ null; targetQueue
 * settles that choice again at each submission, and the immediate, delayed, synchronous and batch
 * paths all go through it.
 */
#include "Src/Common/Threading/ThreadPoolGCD.h"

#include <chrono>
#include <mutex>

#include "Src/Common/Threading/internal/Seconds.h"

namespace BV::Threading {
namespace {

// Work that escapes a task on a dispatch queue is logged like any pool task.
void logDispatchException(const std::string& label, std::exception_ptr exception) {
    Detail::logEscapedException(label, exception);
}

}  // namespace

ThreadPoolGCD::ThreadPoolGCD(int threadCount, const std::string& label, ThreadPriority priority, bool useGlobalQueue)
    : priority_(priority) {
    static std::once_flag handlerInstalled;
    // Set once per process by the first pool made, even when that pool goes on to use a global
    // queue.
    std::call_once(handlerInstalled, [] { Platform::Dispatch::setUncaughtExceptionHandler(&logDispatchException); });
    if (useGlobalQueue)
        return;
    // The count only picks the kind of queue: 1 gives a serial one, 2 and 8 the same concurrent
    // one.
    queue_ = threadCount < 2 ? Platform::Dispatch::createSerialQueue(label, qosOfPriority(priority))
                             : Platform::Dispatch::createConcurrentQueue(label, qosOfPriority(priority));
}

ThreadPoolGCD::~ThreadPoolGCD() = default;

const Platform::Dispatch::QueuePtr& ThreadPoolGCD::targetQueue() const noexcept {
    return queue_ ? queue_ : Platform::Dispatch::globalQueue(globalPriorityOf(priority_));
}

void ThreadPoolGCD::runAsyncImpl(Task task) { targetQueue()->async(std::move(task)); }

void ThreadPoolGCD::runAsyncAfterImpl(double seconds, Task task) {
    auto delay = std::chrono::nanoseconds(secondsToNanoseconds(seconds));
    targetQueue()->after(delay, std::move(task));
}

void ThreadPoolGCD::runSyncImpl(Task task) { targetQueue()->sync(std::move(task)); }

void ThreadPoolGCD::runAsyncBatchImpl(std::vector<Task> tasks) {
    for (auto& task : tasks)
        runAsyncImpl(std::move(task));
}

// Queued work keeps the released queue alive until it has run.
void ThreadPoolGCD::deleteImpl() { delete this; }

}  // namespace BV::Threading
