/*
 * Runs each period on a single-shot QTimer and remembers the due time by the wall clock. onTimeout
 * emits and starts the next period; a change of application state compares the due time with the
 * clock and fires or re-arms the timer.
 */
#include "app/Foundation/RealTimer.h"

#include <QGuiApplication>
#include <algorithm>
#include <limits>

namespace VCam {

namespace {
// QTimer takes an int, and a long coarse timer counts whole seconds, rounded: the last
// seconds of the int range would come back from remainingTime() wrapped.
constexpr qint64 MAX_TIMER_MS = (std::numeric_limits<int>::max() / 1000 - 1) * qint64(1000);
// Covers the coarse timer's own rounding, so that small differences do not restart it.
constexpr qint64 DRIFT_TOLERANCE_MS = 1000;
}  // namespace

RealTimer::RealTimer(QObject* parent) : QObject(parent), clock_([] { return QDateTime::currentDateTimeUtc(); }) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &RealTimer::onTimeout);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &RealTimer::onApplicationStateChanged);
}

RealTimer::RealTimer(qint64 intervalMs, QObject* parent) : RealTimer(parent) { interval_ = intervalMs; }

void RealTimer::start() { startPeriod(); }

void RealTimer::start(qint64 intervalMs) {
    interval_ = intervalMs;
    startPeriod();
}

void RealTimer::start(const QDateTime& at) {
    const qint64 ms = clock_().msecsTo(at.toUTC());
    if (ms <= 0) {
        // No period to repeat: fire once, from the event loop.
        interval_ = -1;
        startTime_ = dueTime_ = clock_();
        timer_.start(0);
        return;
    }
    start(ms);
}

void RealTimer::stop() { timer_.stop(); }

void RealTimer::startPeriod() {
    // A negative interval means no period: start() does nothing before one is set, and a one-time
    // shot ends here.
    if (interval_ < 0)
        return;
    startTime_ = clock_();
    dueTime_ = startTime_.addMSecs(interval_);
    startInner(interval_);
}

void RealTimer::startInner(qint64 ms) { timer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, MAX_TIMER_MS))); }

void RealTimer::onTimeout() {
    emit timeout();
    startPeriod();
}

void RealTimer::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationSuspended || !timer_.isActive())
        return;
    const QDateTime now = clock_();
    if (dueTime_ < now) {
        // Stopped first, so the pending shot cannot fire as well.
        timer_.stop();
        onTimeout();
        return;
    }
    const qint64 wallRemaining = now.msecsTo(dueTime_);
    // With 60 s left by the wall clock and 90 s on the timer, the 30 s gap restarts it at 60 s.
    if (std::abs(wallRemaining - timer_.remainingTime()) > DRIFT_TOLERANCE_MS)
        startInner(wallRemaining);
}

}  // namespace VCam
