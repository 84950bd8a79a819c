/*
 * Records 16-bit PCM from an audio input queue and hands it on in timestamped chunks. start()
 * prepares the queue and its buffers, then starts it on a separate thread; inputCallback copies
 * each filled buffer, passes the copy to the owner through callAsync and gives the buffer back to
 * the queue. The running flag in the shared private data ties these together, and stop() clears it
 * before taking the queue down.
 */
#include "app/Camera/internal/MicrophoneStreamGrabber.h"

#include <QDebug>
#include <cctype>

#include "app/Camera/internal/CallAsync.h"
#include "app/Foundation/Constants.h"

namespace VCam {

namespace {

constexpr int BUFFER_COUNT = 4;

// The status's four bytes as characters when they are all printable, else the number.
QString statusText(Platform::AudioQueue::Status status) {
    // The highest byte comes first: 0x666D743F reads "fmt?", while 1 has unprintable bytes and is
    // shown as a number.
    char text[5] = {char((status >> 24) & 0xFF), char((status >> 16) & 0xFF), char((status >> 8) & 0xFF),
                    char(status & 0xFF), 0};
    bool printable = true;
    for (int i = 0; i < 4; ++i)
        printable = printable && std::isprint(static_cast<unsigned char>(text[i]));
    return printable ? QString::fromLatin1(text) : QString::number(status);
}

// Logs a failed step; `reason` (when given) gets the step and its status.
bool check(Platform::AudioQueue::Status status, const char* message, QString* reason = nullptr) {
    if (status == Platform::AudioQueue::NO_ERR)
        return true;
    qCritical().noquote() << message << ":" << statusText(status);
    if (reason)
        *reason = QString("%1: %2").arg(QString::fromLatin1(message), statusText(status));
    return false;
}

}  // namespace

MicrophoneStreamGrabber::MicrophoneStreamGrabber(QObject* parent)
    : QObject(parent), data_(std::make_shared<MicrophoneStreamGrabberPrivateData>()) {
    // The queue's callback gets only the private data, so it reaches the grabber through this
    // pointer.
    data_->owner = this;
}

MicrophoneStreamGrabber::~MicrophoneStreamGrabber() { stop(); }

void MicrophoneStreamGrabber::start() {
    if (data_->running)
        return;
    const int sampleRate = Constants::General::AUDIO_RECORDING_SAMPLE_RATES.front();
    const int channels = Constants::General::AUDIO_RECORDING_CHANNELS_COUNTS.front();
    Platform::AudioQueue::StreamDescription format;
    format.sampleRate = sampleRate;
    format.formatId = Platform::AudioQueue::FORMAT_LINEAR_PCM;
    format.formatFlags = Platform::AudioQueue::FORMAT_FLAG_SIGNED_INTEGER;
    // Samples are interleaved and a packet is one frame, so both sizes are two bytes per channel:
    // 4 for stereo.
    format.bytesPerPacket = 2 * channels;
    format.framesPerPacket = 1;
    format.bytesPerFrame = 2 * channels;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = 16;
    // A queue a failed start left behind goes before a new one is made.
    if (data_->queue) {
        Platform::AudioQueue::dispose(data_->queue, true);
        data_->queue = nullptr;
    }
    QString reason;
    if (!check(Platform::AudioQueue::newInput(format, &inputCallback, data_.get(), &data_->queue),
               "Can't create audio queue input", &reason)) {
        emit errorOccured(reason);
        return;
    }
    const auto bytes = static_cast<uint32_t>((sampleRate * channels) / 100.0);
    // The buffers are queued before the start, so that recording finds room at once; afterwards
    // the callback keeps the same ones circulating.
    for (int i = 0; i < BUFFER_COUNT; ++i) {
        Platform::AudioQueue::Buffer* buffer = nullptr;
        if (!check(Platform::AudioQueue::allocateBuffer(data_->queue, bytes, &buffer), "Can't allocate audio buffer",
                   &reason)) {
            // The queue stays behind with running still false; the next start() or stop() disposes
            // of it.
            emit errorOccured(reason);
            return;
        }
        if (!check(Platform::AudioQueue::enqueueBuffer(data_->queue, buffer), "Can't enqueue audio buffer", &reason)) {
            Platform::AudioQueue::freeBuffer(data_->queue, buffer);
            emit errorOccured(reason);
            return;
        }
    }
    // Set before the queue starts: a callback that found it false would not give its buffer back.
    data_->running = true;
    // A thread whose queue start failed has cleared running but is still joinable, and assigning
    // over a joinable std::thread ends the program.
    if (data_->thread.joinable())
        data_->thread.join();
    // The thread holds its own reference to the private data and reports a failed start through
    // callAsync, since it does not run on the caller's thread.
    data_->thread = std::thread([d = data_] {
        QString why;
        if (!check(Platform::AudioQueue::start(d->queue), "Can't start audio queue", &why)) {
            d->running = false;
            callAsync(d->owner, &MicrophoneStreamGrabber::emitError, why);
        }
    });
    // Tells the format once the queue is prepared; an error from the thread's start may still
    // follow.
    emit audioFormatChanged(sampleRate, channels);
}

void MicrophoneStreamGrabber::stop() {
    // Order matters: clearing the flag stops buffers from being queued again, and joining makes
    // sure the thread is no longer using the queue when it is disposed of. Calling this again
    // finds no thread and no queue and does nothing.
    data_->running = false;
    if (data_->thread.joinable())
        data_->thread.join();
    if (data_->queue) {
        check(Platform::AudioQueue::stop(data_->queue, true), "Can't stop audio queue");
        Platform::AudioQueue::dispose(data_->queue, true);
        data_->queue = nullptr;
    }
}

void MicrophoneStreamGrabber::changeMicrophoneName(const QString&) {
    qWarning() << "Changing microphone is not supported on macOS, default one will be used";
}

void MicrophoneStreamGrabber::inputCallback(void* userData, Platform::AudioQueue::QueueRef queue,
                                            Platform::AudioQueue::Buffer* buffer) {
    auto* d = static_cast<MicrophoneStreamGrabberPrivateData*>(userData);
    if (!d->running)
        return;  // not enqueued again: the queue runs dry
    const char* bytes = static_cast<const char*>(buffer->audioData);
    // The queue may refill the buffer as soon as it is enqueued again, so the samples are copied
    // first; the shared pointer keeps them for the later call.
    auto copy = std::make_shared<std::vector<char>>(bytes, bytes + buffer->audioDataByteSize);
    // Nanoseconds to seconds: 2500000000 becomes 2.5.
    const double timestamp = static_cast<double>(buffer->startHostTime) / 1000000000.0;
    callAsync(d->owner, &MicrophoneStreamGrabber::emitData, copy, timestamp);
    check(Platform::AudioQueue::enqueueBuffer(queue, buffer), "Can't reenqueue audio buffer");
}

}  // namespace VCam
