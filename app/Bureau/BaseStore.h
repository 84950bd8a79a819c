#pragma once
// A holder of application state: receives every action after the middlewares
// and ignores the types it does not handle.

#include <QObject>
#include <memory>

#include "app/Bureau/Action.h"

namespace Bureau {

class BaseStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void process(std::shared_ptr<Action> action) = 0;
    // A store may report stopped() later than stop() returns.
    virtual void start() { emit started(); }
    virtual void stop() { emit stopped(); }

signals:
    void started();
    void stopped();
};

}  // namespace Bureau
