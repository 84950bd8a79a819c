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

std::unique_ptr<BV::VideoWriter> VideoRecorder::platformWriter(int width, int height, const std::string& path,
                                                               bool withAudio, int sampleRate, int channels) {
    auto factory = std::make_shared<BV::BVAVideoCodecFactory>();
    if (withAudio)
        return factory->createWriter({width, height}, path, BV::AudioInfo{channels, 0, sampleRate});
    return factory->createWriter({width, height}, path);
}

VideoRecorder::VideoRecorder(QObject* parent, WriterMaker makeWriter, QString tempTemplate) : QThread(parent) {
    qRegisterMetaType<VCam::VideoRecorder::RecorderState>("VideoRecorder::RecorderState");
    qRegisterMetaType<VCam::VideoRecorder::RecorderState>("VCam::VideoRecorder::RecorderState");
    qRegisterMetaType<std::shared_ptr<BV::ImageObjC>>("std::shared_ptr<BV::Image>");
    qRegisterMetaType<std::shared_ptr<BV::ImageObjC>>("std::shared_ptr<BV::ImageObjC>");
    qRegisterMetaType<std::shared_ptr<std::vector<char>>>("std::shared_ptr<std::vector<char>>");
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
    connect(worker, &VideoRecorderWorker::videoSaved, this, &VideoRecorder::videoSaved);
    connect(worker, &VideoRecorderWorker::videoSaveFailed, this, &VideoRecorder::videoSaveFailed);
    start(QThread::InheritPriority);
}

VideoRecorder::~VideoRecorder() {
    quit();
    if (!wait(3000)) {
        terminate();
        wait();
        qWarning() << "Recorded thread quiting timed out and was force terminated";
    }
}

void VideoRecorder::handleStateChanged(RecorderState state) {
    if (state == currentState)
        return;
    currentState = state;
    emit stateChanged(state);
}

VideoRecorderWorker::VideoRecorderWorker(VideoRecorder::WriterMaker maker, QString templ)
    : makeWriter(std::move(maker)), tempTemplate(std::move(templ)) {
    emit stateChanged(VideoRecorder::Idle);
}

VideoRecorderWorker::~VideoRecorderWorker() {
    if (recorderState != VideoRecorder::Idle)
        stopRecording();
    if (!tempFilePath.isEmpty())
        FileUtils::removeFile(tempFilePath);
}

void VideoRecorderWorker::setState(VideoRecorder::RecorderState state) {
    recorderState = state;
    emit stateChanged(state);
}

void VideoRecorderWorker::startRecording() {
    if (recorderState == VideoRecorder::Idle)
        setState(VideoRecorder::Requested);
}

void VideoRecorderWorker::updateFrame(std::shared_ptr<BV::ImageObjC> frame, double timestamp) {
    if (recorderState == VideoRecorder::Idle)
        return;
    if (frame && lastFrame && (frame->width != lastFrame->width || frame->height != lastFrame->height)) {
        qCritical() << "wrong size, ignoring frame";
        return;
    }
    lastFrame = std::move(frame);
    lastFrameTime = timestamp;
    if (writePending)
        return;
    callAsync(this, &VideoRecorderWorker::writeFrame);
    writePending = true;
}

void VideoRecorderWorker::writeFrame() {
    writePending = false;
    if (!lastFrame || recorderState == VideoRecorder::Idle)
        return;
    if (audioEnabled && !audioStarted) {
        qInfo() << "Ignoring video frame, waiting for audio";
        return;
    }
    if (!writer) {
        qInfo() << "Configurate recording " << lastFrame->width << " x " << lastFrame->height;
        if (!configurate(lastFrame->width, lastFrame->height))
            return;
        videoStartTime = lastFrameTime;
    }
    if (qFuzzyCompare(lastWrittenTime, lastFrameTime))
        return;
    try {
        writer->write(lastFrame, BV::VideoWriter::Timestamp(lastFrameTime - videoStartTime));
    } catch (const std::exception& error) {
        qCritical() << "Critical! Exception converting writing video frame: " << error.what();
        return;
    }
    lastWrittenTime = lastFrameTime;
}

bool VideoRecorderWorker::configurate(int width, int height) {
    QString path = generateTempFileName();
    if (path.isEmpty()) {
        // Without a file nothing can be recorded: the recording ends here
        // instead of an exception leaving the slot and ending the application.
        lastFrame.reset();
        audioStarted = false;
        setState(VideoRecorder::Idle);
        return false;
    }
    tempFilePath = path;
    qInfo() << "Start video at " << tempFilePath;
    writer = makeWriter(width, height, tempFilePath.toStdString(), audioEnabled, sampleRate, channelsCount);
    setState(VideoRecorder::Recording);
    return writer != nullptr;
}

QString VideoRecorderWorker::generateTempFileName() {
    std::unique_ptr<QTemporaryFile> file = TemporaryFileManager::getInstance().createTemporaryFile(tempTemplate);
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
    if (!audioEnabled || recorderState == VideoRecorder::Idle || !data)
        return;
    if (!audioStarted) {
        audioStarted = true;
        audioStartTime = timestamp;
    }
    if (writer) {
        std::shared_ptr<const std::uint8_t> bytes(data, reinterpret_cast<const std::uint8_t*>(data->data()));
        writer->writeAudio(bytes, data->size(), BV::VideoWriter::Timestamp(timestamp - audioStartTime));
    }
}

void VideoRecorderWorker::stopRecording() {
    if (recorderState == VideoRecorder::Idle)
        return;
    setState(VideoRecorder::Idle);
    audioStarted = false;
    if (!writer)
        return;
    auto [finished, path] = writer->finish(BV::VideoWriter::Timestamp(lastFrameTime - videoStartTime)).get();
    if (!finished)
        qCritical() << "The recording could not be finished";
    writer.reset();
    lastFrame.reset();
    lastWrittenTime = 0;
    emit videoReady(tempFilePath);
}

bool VideoRecorderWorker::save(const QString& path) {
    const bool copied = !tempFilePath.isEmpty() && FileUtils::copyFile(tempFilePath, path);
    // A copy that failed keeps the recording, so that it can be saved elsewhere.
    if (copied) {
        FileUtils::removeFile(tempFilePath);
        tempFilePath.clear();
    }
    qInfo() << "Move temp record file to " << path << (copied ? "true" : "false");
    if (copied)
        emit videoSaved();
    else
        emit videoSaveFailed();
    return copied;
}

void VideoRecorderWorker::discard() {
    if (recorderState != VideoRecorder::Idle)
        stopRecording();
    QFile file(tempFilePath);
    if (!file.remove())
        qCritical() << "Can't remove temporary file:" << file.errorString();
    tempFilePath.clear();
}

}  // namespace VCam
