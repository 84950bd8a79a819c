/*
 * Drives a frame stream from a timer and announces its state, format, failures and frames as
 * signals. changeStreamState() handles requests, while tick() pulls the next frame or, when the
 * last one asked for a restart, closes and reopens the stream first. The opened flag, the restart
 * flag and the state together decide whether a frame may be pulled. The timer does not exist until
 * start() has run, hence the null checks around it.
 */
#include "app/Camera/BaseStreamGrabber.h"

#include <QPointer>
#include <QThread>

namespace VCam {

BaseStreamGrabber::BaseStreamGrabber(const StreamFactory& factory, QObject* parent)
    : QObject(parent), stream_(factory()) {}

BaseStreamGrabber::~BaseStreamGrabber() = default;

void BaseStreamGrabber::start() {
    // Created here and not in the constructor, so that the timer belongs to the thread the grabber
    // has been moved to.
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &BaseStreamGrabber::tick);
}

void BaseStreamGrabber::stop() {
    if (timer_)
        timer_->stop();
    state_ = StopState;
    emit finished();
}

void BaseStreamGrabber::requestStreamState() { emit streamStateChanged(state_); }

void BaseStreamGrabber::changeStreamState(State requested) {
    if (requested == state_)
        return;
    switch (requested) {
        case PlayState:
            if (state_ == StopState) {
                tryToOpenStream();
            } else {
                // The timer may have stopped itself during the pause, so resuming has to start it
                // again.
                if (timer_)
                    timer_->start();
                stream_->resumeStream();
                state_ = PlayState;
            }
            break;
        case PauseState:
            if (state_ == PlayState) {
                stream_->pauseStream();
                // The timer is left running; its next tick finds the state is not PlayState and
                // stops it.
                state_ = PauseState;
            }
            break;
        case StopState:
            if (opened_) {
                stream_->closeStream();
                opened_ = false;
            }
            if (timer_)
                timer_->stop();
            state_ = StopState;
            break;
    }
    // Reports the state reached, not the one requested: a failed open announces StopState, and so
    // does a pause requested while stopped.
    emit streamStateChanged(state_);
}

bool BaseStreamGrabber::changeStreamResolution(const VideoStreamQuality& quality) {
    IFrameStream::Format format = stream_->getFormat(quality.getSize(), quality.getFps());
    if (!format.isValid())
        return false;
    stream_->setFormat(format);
    emit streamResolutionChanged(VideoStreamQuality(format.width, format.height, format.maxFps));
    return true;
}

IFrameStream::Frame BaseStreamGrabber::getNextFrame() {
    IFrameStream::Frame frame = stream_->getNextFrame();
    restartRequired_ = frame.restartRequired;
    return frame;
}

void BaseStreamGrabber::tryToOpenStream() {
    if (opened_)
        stream_->closeStream();
    opened_ = stream_->openStream();
    // A successful open passes an empty text, which clears an earlier failure.
    setFailure(opened_ ? std::string() : stream_->failureReason());
    if (!opened_) {
        state_ = StopState;
        return;
    }
    emit streamOpened();
    emit streamFormatsChanged(stream_->getAvailableFormats());
    const IFrameStream::Format& active = stream_->getActiveFormat();
    emit streamResolutionChanged(VideoStreamQuality(active.width, active.height, active.maxFps));
    // Set before the first frame is pulled, because emitNextFrame() delivers nothing in another
    // state.
    state_ = PlayState;
    restartRequired_ = false;
    if (timer_) {
        // The interval is cut to whole milliseconds: 30 frames a second give 33, and 60 give 16.
        timer_->setInterval(static_cast<int>(1000.0f / stream_->getFrameRate()));
        timer_->start();
    }
    // Delivers a first frame now instead of after one interval.
    emitNextFrame();
}

void BaseStreamGrabber::tick() {
    if (opened_ && restartRequired_) {
        // A stream that stopped by itself and cannot be opened again keeps the
        // reason it stopped when the reopen gives none.
        const std::string ended = stream_->failureReason();
        tryToOpenStream();
        if (!opened_ && failure_.isEmpty())
            setFailure(ended);
    }
    emitNextFrame();
}

void BaseStreamGrabber::setFailure(const std::string& reason) {
    const QString text = QString::fromStdString(reason);
    // Repeated failures with the same text are announced once.
    if (text == failure_)
        return;
    failure_ = text;
    emit streamFailureChanged(failure_);
}

void BaseStreamGrabber::emitNextFrame() {
    if (state_ != PlayState || !opened_ || restartRequired_) {
        if (timer_)
            timer_->stop();
        return;
    }
    IFrameStream::Frame frame = getNextFrame();
    // An empty image means there is nothing to show on this tick; the timer keeps running.
    if (!frame.image.isNull())
        emit frameReady(frame.image, frame.timestamp);
}

// Needs a grabber made with new, since it deletes itself after finished(). The caller must not
// delete it or rely on its pointer after that.
void BaseStreamGrabber::startInSeparateThread() {
    QPointer<QObject> formerParent = parent();
    // Qt refuses to move an object that has a parent to another thread. The former parent's
    // destruction is connected to stop() instead.
    setParent(nullptr);
    auto* thread = new QThread();
    moveToThread(thread);
    connect(thread, &QThread::started, this, &BaseStreamGrabber::start, Qt::QueuedConnection);
    if (formerParent)
        connect(formerParent, &QObject::destroyed, this, &BaseStreamGrabber::stop, Qt::QueuedConnection);
    // The thread object lives in the calling thread, so this queued quit() and the thread's own
    // deletion need that thread's event loop to run.
    connect(this, &BaseStreamGrabber::finished, thread, &QThread::quit, Qt::QueuedConnection);
    connect(this, &BaseStreamGrabber::finished, this, &QObject::deleteLater, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

}  // namespace VCam
