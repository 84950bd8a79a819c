/*
 * Runs the action queue and the life cycle of the registered components. A hand-over appends to
 * the queue under the mutex and posts an event; the posted call then drains the queue on the
 * owning thread. start() and stop() ask each component in turn, and two counters of outstanding
 * reports decide when the state moves on. The mutex guards only the queue: the state, the counters
 * and the component lists belong to the owning thread.
 */
#include "app/Bureau/Dispatcher.h"

namespace Bureau {

Dispatcher::Dispatcher() {
    // Every hand-over posts one processing call to the owning thread.
    connect(this, &Dispatcher::actionAdded, this, &Dispatcher::processPendingActions, Qt::QueuedConnection);
}

// The members go in reverse order of declaration: the mutex, the pending actions (unprocessed),
// the stores, the middlewares.
Dispatcher::~Dispatcher() = default;

void Dispatcher::registerMiddlewareInternal(std::shared_ptr<Middleware> middleware) {
    // Direct connections let a report sent inside start() or stop() count at once. They also run
    // the slot on the emitting thread, so components must report on the owning thread.
    connect(middleware.get(), &Middleware::started, this, &Dispatcher::processStarted, Qt::DirectConnection);
    connect(middleware.get(), &Middleware::stopped, this, &Dispatcher::processStopped, Qt::DirectConnection);
    middlewares_.push_back(std::move(middleware));
    ++startingCount_;
    ++stoppingCount_;
}

void Dispatcher::registerStoreInternal(std::shared_ptr<BaseStore> store) {
    connect(store.get(), &BaseStore::started, this, &Dispatcher::processStarted, Qt::DirectConnection);
    connect(store.get(), &BaseStore::stopped, this, &Dispatcher::processStopped, Qt::DirectConnection);
    stores_.push_back(std::move(store));
    ++startingCount_;
    ++stoppingCount_;
}

void Dispatcher::addAction(std::unique_ptr<Action> action) {
    std::lock_guard lock(mutex_);
    pendingActions_.push_back(std::shared_ptr<Action>(std::move(action)));
    // Only a queued connection listens, so this merely posts an event.
    emit actionAdded();
}

void Dispatcher::processPendingActions() {
    if (state_ != Started)
        return;
    std::unique_lock lock(mutex_);
    // The queue is tested again after each action, so a follow-up added by a component is handled
    // in this same run, behind those already waiting.
    while (!pendingActions_.empty()) {
        std::shared_ptr<Action> action = pendingActions_.front();
        // Taken off before any component sees it, so a component that throws cannot make the same
        // action come round again.
        pendingActions_.pop_front();
        // Components run without the lock so that they may hand over actions.
        lock.unlock();
        for (const auto& middleware : middlewares_)
            action = middleware->process(std::move(action));
        for (const auto& store : stores_)
            store->process(action);
        lock.lock();
        action.reset();
    }
}

void Dispatcher::start() {
    state_ = Starting;
    for (const auto& middleware : middlewares_)
        middleware->start();
    for (const auto& store : stores_)
        store->start();
    // Without components no signal arrives to trigger this check. If the last component has
    // already reported inside the loop, the state is past Starting and the call does nothing.
    checkIfStarted();
}

void Dispatcher::stop() {
    // Must come before the state changes, because processing returns at once in Stopping.
    processPendingActions();
    state_ = Stopping;
    for (const auto& middleware : middlewares_)
        middleware->stop();
    for (const auto& store : stores_)
        store->stop();
    checkIfStopped();
}

void Dispatcher::setState(State state) {
    state_ = state;
    if (state == Started) {
        // The backlog is delivered before started() is emitted, so listeners hear of the start
        // after the actions that waited for it.
        processPendingActions();
        emit started();
    } else if (state == Stopped) {
        emit stopped();
    }
}

void Dispatcher::checkIfStarted() {
    if (state_ == Starting && startingCount_ == 0)
        setState(Started);
}

void Dispatcher::checkIfStopped() {
    if (state_ == Stopping && stoppingCount_ == 0)
        setState(Stopped);
}

void Dispatcher::processStarted() {
    --startingCount_;
    checkIfStarted();
}

void Dispatcher::processStopped() {
    --stoppingCount_;
    checkIfStopped();
}

}  // namespace Bureau
