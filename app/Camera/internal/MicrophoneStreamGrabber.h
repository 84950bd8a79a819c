#pragma once
// Records the default audio input while a video is recorded: 48,000 Hz
// stereo 16-bit buffers of 5 ms, each copied and handed on with its capture
// time in seconds through dataReceived on the grabber's own thread.

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/Camera/AudioSampleBlock.h"
#include "platform/audioqueue/AudioQueue.h"

namespace VCam {

class MicrophoneStreamGrabber;

struct MicrophoneStreamGrabberPrivateData {
    Platform::AudioQueue::QueueRef queue = nullptr;
    MicrophoneStreamGrabber* owner = nullptr;
    std::thread thread;  // starts the queue, then ends
    std::atomic<bool> running{false};
};

class MicrophoneStreamGrabber : public QObject {
    Q_OBJECT
public:
    explicit MicrophoneStreamGrabber(QObject* parent = nullptr);
    ~MicrophoneStreamGrabber() override;

    void start();
    void stop();
    void changeMicrophoneName(const QString& name);

signals:
    void dataReceived(std::shared_ptr<std::vector<char>> data, double timestamp);
    void audioFormatChanged(int sampleRate, int channelsCount);
    // The microphone cannot record; `reason` says why (the step and its status).
    void errorOccured(const QString& reason);

private:
    void emitData(std::shared_ptr<std::vector<char>> data, double timestamp) { emit dataReceived(data, timestamp); }
    void emitError(const QString& reason) { emit errorOccured(reason); }
    static void inputCallback(void* userData, Platform::AudioQueue::QueueRef queue,
                              Platform::AudioQueue::Buffer* buffer);

    std::shared_ptr<MicrophoneStreamGrabberPrivateData> data_;
};

}  // namespace VCam
