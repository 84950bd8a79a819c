#include "app/Foundation/ActionThrottler.h"

namespace VCam {

ActionThrottler::ActionThrottler(std::chrono::milliseconds interval, Mode mode)
    : timer_(new QTimer(this)), mode_(mode) {
    timer_->setInterval(interval);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &ActionThrottler::onTimeout);
}

void ActionThrottler::trigger() {
    if (!timer_->isActive()) {
        // Started first: a request made by a receiver counts inside the new interval.
        timer_->start();
        emit triggered();
        return;
    }
    pending_ = true;
    if (mode_ == RestartOnTrigger)
        timer_->start();
}

void ActionThrottler::onTimeout() {
    if (!pending_)
        return;
    pending_ = false;
    trigger();
}

}  // namespace VCam
