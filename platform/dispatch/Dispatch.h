#pragma once
// Dispatch queues: serial and concurrent queues with a label and a QoS class,
// async / sync / after, groups, and one global concurrent queue per priority
// (and per QoS class).
//
// All queues of one QoS class share that class's worker threads. Serial
// queues always get a thread when they have work (their work may block for a
// long time, e.g. a worker loop); items of concurrent queues run at most
// `concurrencyLimit()` at a time per class. Threads are started on demand and
// end after a few seconds without work.
//
// Linux keeps only 15 bytes of a thread name; the full label stays with the
// queue (`label()`, `currentQueueLabel()`).

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Work.h"

namespace Platform::Dispatch {

// Quality-of-service classes with the values the engine's priority table uses.
enum class QoS : int {
    UserInteractive = 33,
    UserInitiated = 25,
    Default = 21,
    Utility = 17,
    Background = 9,
};

// Priorities of the global concurrent queues.
enum class GlobalPriority : long {
    High = 2,
    Default = 0,
    Low = -2,
    Background = -32768,
};

class Group;

class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue();

    const std::string& label() const noexcept { return label_; }
    QoS qos() const noexcept { return qos_; }
    bool isSerial() const noexcept { return serial_; }

    // Queue the work and return at once.
    virtual void async(Work work) = 0;
    // Run the work and return when it has finished. On a serial queue it runs
    // after everything queued before it; when the calling thread is already
    // running work of this queue it runs inline (it would otherwise wait for
    // itself). An exception thrown by the work reaches the caller.
    virtual void sync(Work work) = 0;
    // Queue the work once the steady clock has advanced by `delay`.
    void after(std::chrono::nanoseconds delay, Work work);
    // Queue the work as a member of the group.
    void async(const std::shared_ptr<Group>& group, Work work);

protected:
    Queue(std::string label, QoS qos, bool serial);

private:
    std::string label_;
    QoS qos_;
    bool serial_;
};

using QueuePtr = std::shared_ptr<Queue>;

QueuePtr createSerialQueue(std::string label, QoS qos = QoS::Default);
QueuePtr createConcurrentQueue(std::string label, QoS qos = QoS::Default);

// The process-wide concurrent queue of a priority (made on first use, never
// destroyed), labelled "global.high", "global.default", "global.low" or
// "global.background".
const QueuePtr& globalQueue(GlobalPriority priority);
// The process-wide concurrent queue of a QoS class: the queue of the priority
// that class serves, and for UserInteractive (which no priority has) a queue
// of its own, "global.user-interactive".
const QueuePtr& globalQueue(QoS qos);

// The QoS class that serves a global queue priority.
QoS qosOfGlobalPriority(GlobalPriority priority) noexcept;

// The queue whose work the calling thread is running (innermost), or null.
const Queue* currentQueue() noexcept;
// Full label of `currentQueue()`, empty when the thread runs no queue work.
std::string currentQueueLabel();

// Tracks a set of work items: wait for all of them, or have work queued when
// they are done.
class Group {
public:
    static std::shared_ptr<Group> create();

    void enter();
    void leave();
    // Waits until every entered item has left; false when the timeout passed first.
    bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
    // Queues `work` on `queue` once the group is empty (at once when it is).
    void notify(QueuePtr queue, Work work);

private:
    Group() = default;
    struct State;
    std::shared_ptr<State> state_;
};

// Work queued with async must not throw; an exception that escapes it is
// caught and handed to this handler (queue label and the exception) instead
// of ending the process. The default handler prints one line to stderr.
using UncaughtExceptionHandler = void (*)(const std::string& queueLabel, std::exception_ptr exception);
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) noexcept;

// How many items of concurrent queues run at once per QoS class.
int concurrencyLimit() noexcept;

// For a process that is about to exit: from this call on, worker threads that run out of
// work stay parked instead of ending (a thread's end runs its thread-local teardown, which
// must not meet the process destroying its objects), and the call waits, at most `timeout`,
// until every worker thread is parked: no item runs and no thread is still ending. Work
// queued afterwards still runs. True when all were parked in time.
bool quiesceForExit(std::chrono::nanoseconds timeout);
// True once quiesceForExit has been called.
bool isExiting() noexcept;

// Marks the calling worker thread, for a scope, as waiting for work of its own (a worker
// pool's loop between its tasks): quiesceForExit counts it as parked. Elsewhere it does
// nothing.
class ParkedScope {
public:
    ParkedScope() noexcept;
    ~ParkedScope();
    ParkedScope(const ParkedScope&) = delete;
    ParkedScope& operator=(const ParkedScope&) = delete;

private:
    bool counted_;
};

}  // namespace Platform::Dispatch
