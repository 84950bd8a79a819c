#pragma once
// A repeating timer whose periods follow the wall clock (UTC): after the
// machine slept it fires at once when the due time has passed, and it corrects
// its remaining time when the event loop's clock drifted from the wall clock.

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace VCam {

class RealTimer : public QObject {
    Q_OBJECT
public:
    explicit RealTimer(QObject* parent = nullptr);
    RealTimer(qint64 intervalMs, QObject* parent = nullptr);

    void start();
    void start(qint64 intervalMs);
    // Periods as long as from now to `at`; a moment already past fires at once, once.
    void start(const QDateTime& at);
    void stop();
    bool isActive() const { return timer_.isActive(); }

signals:
    void timeout();

protected slots:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onTimeout();

private:
    using Clock = std::function<QDateTime()>;  // the current UTC time
    // Tests move time by hand and read the inner timer through it.
    friend struct RealTimerProbe;

    void startPeriod();
    void startInner(qint64 ms);

    QDateTime startTime_;
    QDateTime dueTime_;
    QTimer timer_;
    qint64 interval_ = -1;
    Clock clock_;
};

}  // namespace VCam
