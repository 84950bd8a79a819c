#pragma once
// Turns a frame stream that fills a newest-frame slot at its own pace into a
// steady series of frameReady signals: on every tick of a precise timer the
// newest frame is pulled and emitted, so a consumer never gets a backlog.
// Open, pause and close follow a three-state machine.

#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/Camera/FrameStream.h"
#include "app/Camera/VideoStreamQuality.h"

namespace VCam {

class BaseStreamGrabber : public QObject {
    Q_OBJECT
public:
    enum State { PlayState = 0, PauseState = 1, StopState = 2 };
    Q_ENUM(State)

    using StreamFactory = std::function<std::unique_ptr<IFrameStream>()>;

    // An empty factory throws std::bad_function_call.
    BaseStreamGrabber(const StreamFactory& factory, QObject* parent = nullptr);
    ~BaseStreamGrabber() override;

    // Moves the grabber to a thread of its own, which ends with stop().
    void startInSeparateThread();
    IFrameStream::Frame getNextFrame();
    // The stream's newest frame, for another thread while the grabber's own is
    // busy (the stream's slot is locked): the grabber's state is left alone.
    IFrameStream::Frame peekNextFrame() { return stream_->getNextFrame(); }
    State getState() const { return state_; }
    // Why the stream last failed to open or stopped by itself (the device's
    // words); empty while it runs.
    const QString& failure() const { return failure_; }

signals:
    void streamOpened();
    void streamStateChanged(VCam::BaseStreamGrabber::State state);
    void streamFormatsChanged(const std::vector<VCam::IFrameStream::Format>& formats);
    void finished();
    void frameReady(const QImage& frame, const double& timestamp);
    void streamResolutionChanged(const VideoStreamQuality& quality);
    void streamFailureChanged(const QString& reason);

public slots:
    void requestStreamState();
    void changeStreamState(VCam::BaseStreamGrabber::State requested);
    bool changeStreamResolution(const VideoStreamQuality& quality);
    void start();
    void stop();

protected:
    void emitNextFrame();
    void tryToOpenStream();
    IFrameStream& frameStream() { return *stream_; }

private:
    void tick();
    void setFailure(const std::string& reason);

    QTimer* timer_ = nullptr;
    State state_ = StopState;
    std::unique_ptr<IFrameStream> stream_;
    bool opened_ = false;
    bool restartRequired_ = false;
    QString failure_;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::BaseStreamGrabber::State)
