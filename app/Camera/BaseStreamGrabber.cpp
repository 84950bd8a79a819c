#include "app/Camera/BaseStreamGrabber.h"

#include <QPointer>
#include <QThread>

namespace VCam {

BaseStreamGrabber::BaseStreamGrabber(const StreamFactory& factory, QObject* parent)
    : QObject(parent), stream(factory()) {}

BaseStreamGrabber::~BaseStreamGrabber() = default;

void BaseStreamGrabber::start() {
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &BaseStreamGrabber::tick);
}

void BaseStreamGrabber::stop() {
    if (timer)
        timer->stop();
    state = StopState;
    emit finished();
}

void BaseStreamGrabber::requestStreamState() { emit streamStateChanged(state); }

void BaseStreamGrabber::changeStreamState(State requested) {
    if (requested == state)
        return;
    switch (requested) {
        case PlayState:
            if (state == StopState) {
                tryToOpenStream();
            } else {
                if (timer)
                    timer->start();
                stream->resumeStream();
                state = PlayState;
            }
            break;
        case PauseState:
            if (state == PlayState) {
                stream->pauseStream();
                state = PauseState;
            }
            break;
        case StopState:
            if (opened) {
                stream->closeStream();
                opened = false;
            }
            if (timer)
                timer->stop();
            state = StopState;
            break;
    }
    emit streamStateChanged(state);
}

bool BaseStreamGrabber::changeStreamResolution(const VideoStreamQuality& quality) {
    IFrameStream::Format format = stream->getFormat(quality.getSize(), quality.getFps());
    if (!format.isValid())
        return false;
    stream->setFormat(format);
    emit streamResolutionChanged(VideoStreamQuality(format.width, format.height, format.maxFps));
    return true;
}

IFrameStream::Frame BaseStreamGrabber::getNextFrame() {
    IFrameStream::Frame frame = stream->getNextFrame();
    restartRequired = frame.restartRequired;
    return frame;
}

void BaseStreamGrabber::tryToOpenStream() {
    if (opened)
        stream->closeStream();
    opened = stream->openStream();
    if (!opened) {
        state = StopState;
        return;
    }
    emit streamOpened();
    emit streamFormatsChanged(stream->getAvailableFormats());
    const IFrameStream::Format& active = stream->getActiveFormat();
    emit streamResolutionChanged(VideoStreamQuality(active.width, active.height, active.maxFps));
    state = PlayState;
    restartRequired = false;
    if (timer) {
        timer->setInterval(static_cast<int>(1000.0f / stream->getFrameRate()));
        timer->start();
    }
    emitNextFrame();
}

void BaseStreamGrabber::tick() {
    if (opened && restartRequired)
        tryToOpenStream();
    emitNextFrame();
}

void BaseStreamGrabber::emitNextFrame() {
    if (state != PlayState || !opened || restartRequired) {
        if (timer)
            timer->stop();
        return;
    }
    IFrameStream::Frame frame = getNextFrame();
    if (!frame.image.isNull())
        emit frameReady(frame.image, frame.timestamp);
}

void BaseStreamGrabber::startInSeparateThread() {
    QPointer<QObject> formerParent = parent();
    setParent(nullptr);
    auto* thread = new QThread();
    moveToThread(thread);
    connect(thread, &QThread::started, this, &BaseStreamGrabber::start, Qt::QueuedConnection);
    if (formerParent)
        connect(formerParent, &QObject::destroyed, this, &BaseStreamGrabber::stop, Qt::QueuedConnection);
    connect(this, &BaseStreamGrabber::finished, thread, &QThread::quit, Qt::QueuedConnection);
    connect(this, &BaseStreamGrabber::finished, this, &QObject::deleteLater, Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

}  // namespace VCam
