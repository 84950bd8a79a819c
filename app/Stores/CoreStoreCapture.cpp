// Photos and videos of the processed picture: the recorder state the
// interface follows, saving at once under a free default name or waiting for
// the user, and the save results the processing thread reports.
#include <QCoreApplication>
#include <QDebug>
#include <QStandardPaths>

#include "app/Actions/ActionProvider.h"
#include "app/Camera/CoreService.h"
#include "app/Foundation/FileUtils.h"
#include "app/Stores/CoreStore.h"

namespace VCam {

namespace {

// A payload that carries no save mode, such as the empty one of a plain button press, means the
// user is to be asked: the capture then stops in a ReadyToSave state instead of being written at
// once.
RecordingSaveMode modeOf(const QVariant& payload) {
    return payload.canConvert<RecordingSaveMode>() ? payload.value<RecordingSaveMode>()
                                                   : RecordingSaveMode::CustomRecordingSave;
}

QString defaultTarget(QStandardPaths::StandardLocation location, const QString& name, const QString& extension) {
    return FileUtils::findAvailablePath(QStandardPaths::writableLocation(location) + "/" + name, extension);
}

}  // namespace

// The recorder state moves on here without waiting for the processing thread. The lambdas capture
// by value because request may keep them until the worker is wired, long after the action and its
// payload are gone.
void CoreStore::processCapture(const Bureau::Action& action) {
    switch (static_cast<ActionType>(action.type)) {
        case ActionType::CaptureScreenshot: captureScreenshot(modeOf(action.payload)); break;
        case ActionType::SaveScreenshot: {
            const QString path = action.payload.toString();
            request([=, this] { emit service_->saveScreenshot(path); });
            // The result comes back with the path alone, so onScreenshotSaved compares it with
            // this one to recognise the user's own save.
            pendingPhotoSave_ = path;
            setRecorderState(Recorder::Default);
            break;
        }
        case ActionType::DiscardScreenshot:
            request([=, this] { emit service_->discardScreenshot(); });
            // Default has to be set before resetCapture: with the state still at
            // ReadyToSaveScreenshot it would send a second discard.
            setRecorderState(Recorder::Default);
            resetCapture();
            break;
        case ActionType::StartVideoCapture:
            // The opposite order from a discard: resetCapture must still see the old state to stop
            // or drop what is left over. With PreparingToRecordVideo set first, it would send a
            // stop meant for the new recording.
            resetCapture();
            request([=, this] { emit service_->startVideoCapture(); });
            setRecorderState(Recorder::PreparingToRecordVideo);
            break;
        case ActionType::StopVideoCapture: stopVideoCapture(modeOf(action.payload)); break;
        case ActionType::ToggleVideoCapture:
            // A recording that is still being prepared counts as running, so a second press
            // cancels it. The save mode matters only when stopping.
            if (recorderState_ == Recorder::PreparingToRecordVideo || recorderState_ == Recorder::RecordingVideo)
                actionProvider_.stopVideoCapture(modeOf(action.payload));
            else
                actionProvider_.startVideoCapture();
            break;
        case ActionType::SaveVideoCapture: {
            const QString path = action.payload.toString();
            request([=, this] { emit service_->saveVideoCapture(path); });
            pendingVideoSave_ = path;
            setRecorderState(Recorder::Default);
            break;
        }
        case ActionType::DiscardVideoCapture:
            request([=, this] { emit service_->discardVideoCapture(); });
            setRecorderState(Recorder::Default);
            resetCapture();
            break;
        default: break;
    }
}

// The mode is only remembered here; onScreenshotReady acts on it once the picture exists.
void CoreStore::captureScreenshot(RecordingSaveMode mode) {
    saveMode_ = mode;
    resetCapture();
    request([=, this] { emit service_->captureScreenshot(); });
    setRecorderState(Recorder::CapturingScreenshot);
}

void CoreStore::stopVideoCapture(RecordingSaveMode mode) {
    saveMode_ = mode;
    // Stopped before the first frame was recorded, there is nothing to keep: with the state at
    // Default, a late onVideoRecordingStarted is ignored and onVideoReady discards the file. A
    // recording already running stays in RecordingVideo until its file is ready.
    if (recorderState_ == Recorder::PreparingToRecordVideo)
        setRecorderState(Recorder::Default);
    request([=, this] { emit service_->stopVideoCapture(); });
    recordingStopMs_ = recordingClock_.elapsed();
}

// Clears both paths and lets recorderState_ decide what the processing thread must stop or
// discard. The state itself is left alone, so a caller that sets it afterwards must do so for the
// next capture to start clean.
void CoreStore::resetCapture() {
    setCapturedScreenshotPath(QString());
    setCapturedVideoPath(QString());
    switch (recorderState_) {
        // The recording is only stopped here; once the state has moved on, onVideoReady discards
        // the file it leaves.
        case Recorder::PreparingToRecordVideo:
        case Recorder::RecordingVideo: request([=, this] { emit service_->stopVideoCapture(); }); break;
        case Recorder::ReadyToSaveVideo: request([=, this] { emit service_->discardVideoCapture(); }); break;
        case Recorder::ReadyToSaveScreenshot: request([=, this] { emit service_->discardScreenshot(); }); break;
        default: break;
    }
}

// Like the two path setters below, it signals only a real change, and after the assignment, so
// that a slot reading the property gets the new value.
void CoreStore::setRecorderState(Recorder::RecorderState state) {
    if (state == recorderState_)
        return;
    recorderState_ = state;
    emit recorderStateChanged();
}

void CoreStore::setCapturedScreenshotPath(const QString& path) {
    if (path == capturedScreenshotPath_)
        return;
    capturedScreenshotPath_ = path;
    emit capturedScreenshotUrlChanged();
}

void CoreStore::setCapturedVideoPath(const QString& path) {
    if (path == capturedVideoPath_)
        return;
    capturedVideoPath_ = path;
    emit capturedVideoUrlChanged();
}

// Both marks are readings of recordingClock_: started at 2000 and stopped at 7500 gives 5500. A
// stop mark older than the start mark belongs to an earlier recording, so start 9000 with stop
// 7500 gives 0 and not a negative length.
int CoreStore::getLastVideoCaptureDurationDisplay() const {
    if (recordingStartMs_ < 0)
        return 0;
    switch (recorderState_) {
        case Recorder::PreparingToRecordVideo: return 0;
        case Recorder::RecordingVideo: return static_cast<int>(recordingClock_.elapsed() - recordingStartMs_);
        default:
            return recordingStopMs_ < recordingStartMs_ ? 0 : static_cast<int>(recordingStopMs_ - recordingStartMs_);
    }
}

void CoreStore::onScreenshotReady(const QString& path) {
    setCapturedScreenshotPath(path);
    if (recorderState_ != Recorder::CapturingScreenshot)
        return;
    // Without the default mode the picture waits for SaveScreenshot or DiscardScreenshot; with it,
    // ReadyToSaveScreenshot is skipped and nothing is left to review.
    if (saveMode_ != RecordingSaveMode::DefaultRecordingSave) {
        setRecorderState(Recorder::ReadyToSaveScreenshot);
        return;
    }
    const QString target =
        defaultTarget(QStandardPaths::PicturesLocation, QStringLiteral("Quor Camera Photo"), QStringLiteral("jpg"));
    // A list, since another photo may be taken before this result arrives. The target is noted
    // before the request goes out, so the result always finds it.
    pendingDefaultPhotoSaves_ << target;
    request([=, this] { emit service_->saveScreenshot(target); });
    setRecorderState(Recorder::Default);
}

// The recording goes on without sound; the message says so in a user's words, and
// the step that failed goes to the log for whoever looks further.
void CoreStore::onRecordingWithoutSound(const QString& reason) {
    // The cause is chosen by a marker inside the reason's text; a reason worded without it gets
    // the general message.
    const QString cause = reason.contains(QStringLiteral("!dev")) ? tr("no microphone was found")
                                                                  : tr("the microphone could not be used");
    qWarning().noquote() << "Recording without sound:" << reason;
    actionProvider_.showPopupMessage(tr("The video has no sound: %1.").arg(cause), MessageType::Warning);
}

void CoreStore::onVideoRecordingStarted() {
    if (recorderState_ != Recorder::PreparingToRecordVideo)
        return;
    // The start is marked when recording really begins, so the time spent preparing is not part of
    // the length.
    recordingStartMs_ = recordingClock_.elapsed();
    setRecorderState(Recorder::RecordingVideo);
}

void CoreStore::onVideoReady(const QString& path) {
    // This is where a recording given up early ends: cancelled while preparing, or replaced by
    // another capture, its file is dropped without touching the captured path.
    if (recorderState_ != Recorder::RecordingVideo) {
        request([=, this] { emit service_->discardVideoCapture(); });
        return;
    }
    setCapturedVideoPath(path);
    if (saveMode_ != RecordingSaveMode::DefaultRecordingSave) {
        setRecorderState(Recorder::ReadyToSaveVideo);
        return;
    }
    const QString target =
        defaultTarget(QStandardPaths::MoviesLocation, QStringLiteral("Quor Camera Video"), QStringLiteral("mp4"));
    pendingDefaultVideoSaves_ << target;
    request([=, this] { emit service_->saveVideoCapture(target); });
    setRecorderState(Recorder::Default);
}

// No file to review: the user is told instead.
void CoreStore::onVideoRecordingFailed() {
    // A failure that arrives after the user has cancelled says nothing new, so it shows no
    // message.
    if (recorderState_ != Recorder::PreparingToRecordVideo && recorderState_ != Recorder::RecordingVideo)
        return;
    setRecorderState(Recorder::Default);
    actionProvider_.showPopupMessage(QCoreApplication::translate("VCam::CoreStore", "Video could not be recorded"),
                                     MessageType::Warning);
}

// Default-mode saves tell the user where the file went once it is there.
void CoreStore::onScreenshotSaved(const QString& path, bool saved) {
    // The captured file has moved to the chosen place, so the captured path follows it; after a
    // failed save it keeps the earlier one. The empty check keeps a result with an empty path from
    // matching when no save is pending.
    if (!pendingPhotoSave_.isEmpty() && path == pendingPhotoSave_) {
        pendingPhotoSave_.clear();
        if (saved)
            setCapturedScreenshotPath(path);
    }
    // Only default-mode saves get a message. One entry goes per result, so a path queued twice
    // waits for two results.
    if (!pendingDefaultPhotoSaves_.removeOne(path))
        return;
    if (saved)
        actionProvider_.showPopupMessage(QCoreApplication::translate("VCam::CoreStore", "Photo was saved to ") +
                                             FileUtils::getUserHomeRelativePath(path),
                                         MessageType::Info);
    else
        actionProvider_.showPopupMessage(
            QCoreApplication::translate("VCam::CoreStore", "Photo could not be saved to ") +
                FileUtils::getUserHomeRelativePath(path),
            MessageType::Warning);
}

// Works as onScreenshotSaved does, with the video's own pending path and list.
void CoreStore::onVideoSaved(const QString& path, bool saved) {
    if (!pendingVideoSave_.isEmpty() && path == pendingVideoSave_) {
        pendingVideoSave_.clear();
        if (saved)
            setCapturedVideoPath(path);
    }
    if (!pendingDefaultVideoSaves_.removeOne(path))
        return;
    if (saved)
        actionProvider_.showPopupMessage(QCoreApplication::translate("VCam::CoreStore", "Video was saved to ") +
                                             FileUtils::getUserHomeRelativePath(path),
                                         MessageType::Info);
    else
        actionProvider_.showPopupMessage(
            QCoreApplication::translate("VCam::CoreStore", "Video could not be saved to ") +
                FileUtils::getUserHomeRelativePath(path),
            MessageType::Warning);
}

}  // namespace VCam
