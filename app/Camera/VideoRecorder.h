#pragma once
// Writes the processed picture, and when asked the microphone's sound, into an
// MP4 file in the temporary folder while the user records; reports the file
// when the recording stops and copies it to the user's place or deletes it on
// request. Encoding runs on the recorder's own thread, so finishing a file
// never holds up the processing thread.

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "app/Camera/AudioSampleBlock.h"
#include "app/Camera/NamedMetaType.h"

namespace BV {
class ImageObjC;
using Image = ImageObjC;
class VideoWriter;
struct AudioInfo;
template <class T>
struct Size;
}  // namespace BV

namespace VCam {

class VideoRecorderWorker;

class VideoRecorder : public QThread {
    Q_OBJECT
public:
    enum RecorderState { Idle = 0, Requested = 1, Recording = 2 };
    Q_ENUM(RecorderState)

    // Makes the engine writer of a recording (tests may hand in their own);
    // the default is the platform's MP4 writer.
    using WriterMaker = std::function<std::unique_ptr<BV::VideoWriter>(int width, int height, const std::string& path,
                                                                       bool withAudio, int sampleRate, int channels)>;

    // `tempTemplate`: where recordings are prepared (default: the system's
    // temporary folder, "rec_XXXXXX.mp4").
    explicit VideoRecorder(QObject* parent = nullptr, WriterMaker makeWriter = {}, QString tempTemplate = {});
    ~VideoRecorder() override;

    RecorderState state() const { return currentState_; }
    // The platform's MP4 writer (H.264, with AAC when audio is on).
    static std::unique_ptr<BV::VideoWriter> platformWriter(int width, int height, const std::string& path,
                                                           bool withAudio, int sampleRate, int channels);

signals:
    void startRecording();
    void stopRecording();
    void save(const QString& filename);
    void discard();
    void setAudioEnabled(bool enabled);
    void setAudioFormat(int sampleRate, int channelsCount);
    void updateFrame(std::shared_ptr<BV::Image> frame, double timestamp);
    void addAudioData(std::shared_ptr<std::vector<char>> data, double timestamp);

    void stateChanged(VideoRecorder::RecorderState state);
    void videoReady(const QString& path);
    // The recording ended without a file: none could be made or finished.
    void recordingFailed();
    void videoSaved();
    void videoSaveFailed();

private:
    void handleStateChanged(VideoRecorder::RecorderState state);

    RecorderState currentState_ = Idle;
};

class VideoRecorderWorker : public QObject {
    Q_OBJECT
public:
    VideoRecorderWorker(VideoRecorder::WriterMaker makeWriter, QString tempTemplate);
    ~VideoRecorderWorker() override;

    VideoRecorder::RecorderState state() const { return recorderState_; }
    bool isConfigurated() const { return writer_ != nullptr; }

public slots:
    void startRecording();
    void stopRecording();
    bool save(const QString& path);
    void discard();
    void setAudioEnabled(bool enabled) { audioEnabled_ = enabled; }
    void setAudioFormat(int rate, int channels) {
        sampleRate_ = rate;
        channelsCount_ = channels;
    }
    void updateFrame(std::shared_ptr<BV::Image> frame, double timestamp);
    void addAudioData(std::shared_ptr<std::vector<char>> data, double timestamp);

signals:
    void stateChanged(VideoRecorder::RecorderState state);
    void videoReady(const QString& path);
    // The recording ended without a file: none could be made or finished.
    void recordingFailed();
    void videoSaved();
    void videoSaveFailed();

private:
    void setState(VideoRecorder::RecorderState state);
    // False (logged) when no temporary file can be made.
    bool configurate(int width, int height);
    QString generateTempFileName();
    void writeFrame();

    VideoRecorder::WriterMaker makeWriter_;
    QString tempTemplate_;
    QString tempFilePath_;
    std::unique_ptr<BV::VideoWriter> writer_;
    std::shared_ptr<BV::ImageObjC> lastFrame_;
    double lastFrameTime_ = 0;
    double lastWrittenTime_ = 0;
    double videoStartTime_ = 0;
    bool writePending_ = false;
    VideoRecorder::RecorderState recorderState_ = VideoRecorder::Idle;
    bool audioEnabled_ = false;
    bool audioStarted_ = false;
    int sampleRate_ = 0;
    int channelsCount_ = 0;
};

}  // namespace VCam

QUOR_DECLARE_METATYPE_NAMED(VCam::VideoRecorder::RecorderState, "VideoRecorder::RecorderState")
Q_DECLARE_METATYPE(std::shared_ptr<BV::Image>)
