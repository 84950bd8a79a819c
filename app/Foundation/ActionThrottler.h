#pragma once
// Turns a burst of requests into few signals: the first request is served at
// once, the rest of the burst by at most one more signal after the interval.

#include <QObject>
#include <QTimer>
#include <chrono>

namespace VCam {

class ActionThrottler : public QObject {
    Q_OBJECT
public:
    enum Mode : int32_t {
        FixedInterval = 0,     // the wait runs from the last emission
        RestartOnTrigger = 1,  // every request during the wait starts it again
    };
    Q_ENUM(Mode)

    ActionThrottler(std::chrono::milliseconds interval, Mode mode);

    void trigger();

signals:
    void triggered();

private:
    void onTimeout();

    QTimer* timer_;
    bool pending_ = false;
    Mode mode_;
};

}  // namespace VCam
