#pragma once
// The package's thread pool for work split into many short pieces. Copies of a handle
// share one pool; the pool stops when the last handle goes, after running every item
// queued before. Work items are a function pointer and an argument, queued in blocks
// of 126 so that queueing allocates once every 126 items.

#include "Src/BrevantTracking/Data/Property.h"

namespace BV {

class ThreadPool : public Object {
    BV_OBJECT_HANDLE(ThreadPool, Object)

public:
    using WorkFunction = void (*)(void* argument);
    static constexpr int ITEMS_PER_BLOCK = 126;

    // As many workers as the hardware has threads.
    ThreadPool();
    // max(1, min(threads, hardware threads)) workers.
    explicit ThreadPool(int threads);

    int getThreads() const;
    // False for a null function or once the pool is shutting down.
    bool queueWorkItem(WorkFunction function, void* argument);

    static ThreadPool getThreadPool(Object const& object);
    static void setThreadPool(Object& object, ThreadPool const& pool);
    static AttachedProperty const ThreadPoolProperty;

    // A counter a caller waits on for a group of items: enter() before queueing each,
    // leave() at the end of each, then wait().
    class WaitToken : public Object {
        BV_OBJECT_HANDLE(WaitToken, Object)

    public:
        WaitToken();
        void enter() const;
        void leave() const;
        void wait() const;
    };
};

}  // namespace BV
