#pragma once
// Passes actions, one at a time and in the order handed over, through every
// middleware and then to every store, on the thread that owns the dispatcher.
// Actions may be handed over from any thread and in any state; they are
// processed only while the dispatcher is Started.

#include <QObject>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Bureau/Action.h"
#include "app/Bureau/BaseStore.h"
#include "app/Bureau/Middleware.h"

namespace Bureau {

class Dispatcher : public QObject {
    Q_OBJECT
public:
    enum State : int32_t { Stopped = 0, Starting = 1, Started = 2, Stopping = 3 };
    Q_ENUM(State)

    Dispatcher();
    ~Dispatcher() override;

    // All components are registered before start(), on the owning thread.
    void registerMiddlewareInternal(std::shared_ptr<Middleware> middleware);
    void registerStoreInternal(std::shared_ptr<BaseStore> store);

    // Callable from any thread.
    void addAction(std::unique_ptr<Action> action);

    void start();
    // Drains the queue (while Started), then stops the components.
    void stop();
    State getState() const { return state_; }

public slots:
    void processPendingActions();

signals:
    void actionAdded();
    void started();
    void stopped();

private:
    void setState(State state);
    void checkIfStarted();
    void checkIfStopped();
    void processStarted();
    void processStopped();

    std::vector<std::shared_ptr<Middleware>> middlewares_;
    std::vector<std::shared_ptr<BaseStore>> stores_;
    std::deque<std::shared_ptr<Action>> pendingActions_;
    std::mutex mutex_;
    int32_t startingCount_ = 0;
    int32_t stoppingCount_ = 0;
    State state_ = Stopped;
};

}  // namespace Bureau
