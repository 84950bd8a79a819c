#include "Src/Common/Threading/ThreadPool.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPoolCommon.h"
#include "Src/Common/Threading/ThreadPoolGCD.h"

namespace BV::Threading {
namespace {

ThreadPriority effectivePriority(ThreadPriority priority) {
    return ThreadPool::isForcingDefaultPriority.load() ? ThreadPriority::Default : priority;
}

int sharedPoolIndex(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::UserInteractive: return 0;
        case ThreadPriority::UserInitiated: return 1;
        case ThreadPriority::Utility: return 3;
        case ThreadPriority::Background: return 4;
        default: return 2;
    }
}

}  // namespace

ThreadPool::~ThreadPool() = default;

std::shared_ptr<ThreadPool> ThreadPool::createThreadPool(int threadCount, const std::string& name,
                                                         ThreadPriority priority, Config config,
                                                         WorkerExitHook onWorkerExit) {
    priority = effectivePriority(priority);
    const std::string label = "com.brvn." + name;
    ThreadPool* pool = nullptr;
    if (config.idleTimeout != NEVER_RETIRE && config.syncOnCaller && config.systemQueueAllowed && !onWorkerExit)
        pool = new ThreadPoolGCD(threadCount, label, priority, false);
    else
        pool = new ThreadPoolCommon<ThreadImplGCD>(threadCount, label, config, priority, std::move(onWorkerExit));
    return std::shared_ptr<ThreadPool>(pool, &ThreadPool::deleter);
}

const std::shared_ptr<ThreadPool>& ThreadPool::sharedWorkerPool(ThreadPriority priority) {
    auto make = [](ThreadPriority p) {
        // Kept for the life of the process: tasks may still arrive during exit.
        return new std::shared_ptr<ThreadPool>(new ThreadPoolGCD(0, sharedPoolNameOf(p), p, true), &deleter);
    };
    static const std::shared_ptr<ThreadPool>* pools[] = {
        make(ThreadPriority::UserInteractive), make(ThreadPriority::UserInitiated), make(ThreadPriority::Default),
        make(ThreadPriority::Utility), make(ThreadPriority::Background)};
    return *pools[sharedPoolIndex(effectivePriority(priority))];
}

void ThreadPool::deleter(ThreadPool* pool) {
    if (pool)
        pool->deleteImpl();
}

void Detail::logEscapedException(const std::string& label, const std::exception_ptr& exception) noexcept {
    BV_LOG_ERROR("%s: exception escaped an asynchronous task: %s\n", label.c_str(),
                 ExceptionUtils::getExceptionMessage(exception).c_str());
}

}  // namespace BV::Threading
