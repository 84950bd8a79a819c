#pragma once
// Sees every action before the stores and may replace it.

#include <QObject>
#include <memory>

#include "app/Bureau/Action.h"

namespace Bureau {

class Middleware : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The action that goes on: the same one or a replacement, never empty.
    virtual std::shared_ptr<Action> process(std::shared_ptr<Action> action) = 0;
    virtual void start() { emit started(); }
    virtual void stop() { emit stopped(); }

signals:
    void started();
    void stopped();
};

}  // namespace Bureau
