#include "app/Camera/VideoRecorder.h"

#include <QDebug>
#include <QDir>
#include <QTemporaryFile>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "app/Camera/internal/CallAsync.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/TemporaryFileManager.h"

namespace VCam {

namespace {
// How long the end waits for the recorder thread before it says that it waits on.
constexpr unsigned long QUIT_NOTICE_MS = 3000;
}  // namespace

std::unique_ptr<BV::VideoWriter> VideoRecorder::platformWriter(int width, int height, const std::string& path,
                                                               bool withAudio, int sampleRate, int channels) {
    auto factory = std::make_shared<BV::BVAVideoCodecFactory>();
    if (withAudio)
        return factory->createWriter({width, height}, path, BV::AudioInfo{channels, 0, sampleRate});
    return factory->createWriter({width, height}, path);
}

VideoRecorder::VideoRecorder(QObject* parent, WriterMaker makeWriter, QString tempTemplate) : QThread(parent) {
    qRegisterMetaType<VideoRecorder::RecorderState>();
    qRegisterMetaType<std::shared_ptr<BV::Image>>();
    qRegisterMetaType<std::shared_ptr<std::vector<char>>>();
    if (tempTemplate.isEmpty())
        tempTemplate = QDir::tempPath() + QStringLiteral("/rec_XXXXXX.mp4");
    auto* worker = new VideoRecorderWorker(
        makeWriter ? std::move(makeWriter) : WriterMaker(&VideoRecorder::platformWriter), std::move(tempTemplate));
    worker->moveToThread(this);
    connect(this, &QThread::finished, worker, &QObject::deleteLater);
    connect(this, &VideoRecorder::startRecording, worker, &VideoRecorderWorker::startRecording);
    connect(this, &VideoRecorder::stopRecording, worker, &VideoRecorderWorker::stopRecording);
    connect(this, &VideoRecorder::save, worker, &VideoRecorderWorker::save);
    connect(this, &VideoRecorder::discard, worker, &VideoRecorderWorker::discard);
    connect(this, &VideoRecorder::setAudioEnabled, worker, &VideoRecorderWorker::setAudioEnabled);
    connect(this, &VideoRecorder::setAudioFormat, worker, &VideoRecorderWorker::setAudioFormat);
    connect(this, &VideoRecorder::updateFrame, worker, &VideoRecorderWorker::updateFrame);
    connect(this, &VideoRecorder::addAudioData, worker, &VideoRecorderWorker::addAudioData);
    connect(worker, &VideoRecorderWorker::stateChanged, this, &VideoRecorder::handleStateChanged);
    connect(worker, &VideoRecorderWorker::videoReady, this, &VideoRecorder::videoReady);
    connect(worker, &VideoRecorderWorker::recordingFailed, this, &VideoRecorder::recordingFailed);
    connect(worker, &VideoRecorderWorker::videoSaved, this, &VideoRecorder::videoSaved);
    connect(worker, &VideoRecorderWorker::videoSaveFailed, this, &VideoRecorder::videoSaveFailed);
    start(QThread::InheritPriority);
}

VideoRecorder::~VideoRecorder() {
    quit();
    // The thread ends once the write it may be in returns; its worker then drops the
    // recording without finishing the file. Ending the thread by force instead would tear
    // through the writer mid-call, and glibc aborts the process on the way.
    if (!wait(QUIT_NOTICE_MS)) {
        qWarning() << "The recorder thread is still writing a frame: waiting for it to end";
        wait();
    }
}

void VideoRecorder::handleStateChanged(RecorderState state) {
    if (state == currentState_)
        return;
    currentState_ = state;
    emit stateChanged(state);
}

VideoRecorderWorker::VideoRecorderWorker(VideoRecorder::WriterMaker maker, QString templ)
    : makeWriter_(std::move(maker)), tempTemplate_(std::move(templ)) {
    emit stateChanged(VideoRecorder::Idle);
}

VideoRecorderWorker::~VideoRecorderWorker() {
    // A recording still going at the end (the application quits) is dropped: its file would
    // be removed below anyway, and finishing it first could take seconds on a busy machine.
    // The writer, dropped unfinished, cancels its file.
    writer_.reset();
    if (!tempFilePath_.isEmpty())
        FileUtils::removeFile(tempFilePath_);
}

void VideoRecorderWorker::setState(VideoRecorder::RecorderState state) {
    recorderState_ = state;
    emit stateChanged(state);
}

void VideoRecorderWorker::startRecording() {
    if (recorderState_ == VideoRecorder::Idle)
        setState(VideoRecorder::Requested);
}

void VideoRecorderWorker::updateFrame(std::shared_ptr<BV::ImageObjC> frame, double timestamp) {
    if (recorderState_ == VideoRecorder::Idle)
        return;
    if (frame && lastFrame_ && (frame->width != lastFrame_->width || frame->height != lastFrame_->height)) {
        qCritical() << "wrong size, ignoring frame";
        return;
    }
    lastFrame_ = std::move(frame);
    lastFrameTime_ = timestamp;
    if (writePending_)
        return;
    callAsync(this, &VideoRecorderWorker::writeFrame);
    writePending_ = true;
}

void VideoRecorderWorker::writeFrame() {
    writePending_ = false;
    if (!lastFrame_ || recorderState_ == VideoRecorder::Idle)
        return;
    if (audioEnabled_ && !audioStarted_) {
        qInfo() << "Ignoring video frame, waiting for audio";
        return;
    }
    if (!writer_) {
        qInfo() << "Configurate recording " << lastFrame_->width << " x " << lastFrame_->height;
        if (!configurate(lastFrame_->width, lastFrame_->height))
            return;
        videoStartTime_ = lastFrameTime_;
    }
    if (qFuzzyCompare(lastWrittenTime_, lastFrameTime_))
        return;
    try {
        writer_->write(lastFrame_, BV::VideoWriter::Timestamp(lastFrameTime_ - videoStartTime_));
    } catch (const std::exception& error) {
        qCritical() << "Critical! Exception converting writing video frame: " << error.what();
        return;
    }
    lastWrittenTime_ = lastFrameTime_;
}

bool VideoRecorderWorker::configurate(int width, int height) {
    QString path = generateTempFileName();
    if (path.isEmpty()) {
        // Without a file nothing can be recorded: the recording ends here
        // instead of an exception leaving the slot and ending the application.
        lastFrame_.reset();
        audioStarted_ = false;
        setState(VideoRecorder::Idle);
        emit recordingFailed();
        return false;
    }
    tempFilePath_ = path;
    qInfo() << "Start video at " << tempFilePath_;
    writer_ = makeWriter_(width, height, tempFilePath_.toStdString(), audioEnabled_, sampleRate_, channelsCount_);
    if (!writer_) {
        // Without a writer every later frame would open another temporary file while the
        // state said Recording: the recording ends as it does without a file.
        qCritical() << "Can not create the video writer for " << tempFilePath_;
        FileUtils::removeFile(tempFilePath_);
        tempFilePath_.clear();
        lastFrame_.reset();
        audioStarted_ = false;
        setState(VideoRecorder::Idle);
        emit recordingFailed();
        return false;
    }
    setState(VideoRecorder::Recording);
    return true;
}

QString VideoRecorderWorker::generateTempFileName() {
    std::unique_ptr<QTemporaryFile> file = TemporaryFileManager::getInstance().createTemporaryFile(tempTemplate_);
    if (!file || !file->open()) {
        qCritical() << "Can not create temporary file: " << (file ? file->errorString() : QString());
        return {};
    }
    file->setAutoRemove(false);
    QString name = file->fileName();
    file->close();
    return name;
}

void VideoRecorderWorker::addAudioData(std::shared_ptr<std::vector<char>> data, double timestamp) {
    if (!audioEnabled_ || recorderState_ == VideoRecorder::Idle || !data)
        return;
    // The first buffer only says the sound runs: no file is open for it yet.
    audioStarted_ = true;
    if (writer_) {
        // Sound and picture are stamped by the same clock and both count from the first
        // frame written, so they stay in step however long that frame took to come after
        // the sound started (seconds on a busy machine); sound from before it is left out.
        std::shared_ptr<const std::uint8_t> bytes(data, reinterpret_cast<const std::uint8_t*>(data->data()));
        writer_->writeAudio(bytes, data->size(), BV::VideoWriter::Timestamp(timestamp - videoStartTime_));
    }
}

void VideoRecorderWorker::stopRecording() {
    if (recorderState_ == VideoRecorder::Idle)
        return;
    setState(VideoRecorder::Idle);
    audioStarted_ = false;
    if (!writer_)
        return;
    auto [finished, path] = writer_->finish(BV::VideoWriter::Timestamp(lastFrameTime_ - videoStartTime_)).get();
    writer_.reset();
    lastFrame_.reset();
    lastWrittenTime_ = 0;
    if (!finished) {
        // What is left of the file would not play: nothing is offered.
        qCritical() << "The recording could not be finished";
        FileUtils::removeFile(tempFilePath_);
        tempFilePath_.clear();
        emit recordingFailed();
        return;
    }
    emit videoReady(tempFilePath_);
}

bool VideoRecorderWorker::save(const QString& path) {
    const bool copied = !tempFilePath_.isEmpty() && FileUtils::copyFile(tempFilePath_, path);
    // A copy that failed keeps the recording, so that it can be saved elsewhere.
    if (copied) {
        FileUtils::removeFile(tempFilePath_);
        tempFilePath_.clear();
    }
    qInfo() << "Move temp record file to " << path << (copied ? "true" : "false");
    if (copied)
        emit videoSaved();
    else
        emit videoSaveFailed();
    return copied;
}

void VideoRecorderWorker::discard() {
    if (recorderState_ != VideoRecorder::Idle)
        stopRecording();
    QFile file(tempFilePath_);
    if (!file.remove())
        qCritical() << "Can't remove temporary file:" << file.errorString();
    tempFilePath_.clear();
}

}  // namespace VCam
