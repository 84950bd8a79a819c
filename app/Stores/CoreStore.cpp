/*
 * Keeps the state of the camera pipeline and stands between the actions and the processing thread
 * run by CoreService. Actions enter through process(), which updates members and passes work on by
 * emitting the service's signals inside request(); until the service reports that it has started,
 * those calls wait in a queue. Reports come back through the connections made in the constructor,
 * and several of them, such as frames, become actions again before the interface sees them. A
 * timer sends the current devices through the same setters as a user's choice, so a device that
 * disappears is replaced. The lens's code picture is downloaded separately, and the answer is
 * dropped if the lens has changed meanwhile.
 */
#include "app/Stores/CoreStore.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QPointer>
#include <utility>

#include "app/Actions/ActionProvider.h"
#include "app/Camera/CaptureDevices.h"
#include "app/Camera/CoreService.h"
#include "app/Foundation/Constants.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/NetworkRequest.h"
#include "app/Network/PictureCheck.h"

namespace VCam {

namespace {
// Sets how long a plugged or unplugged device can go unnoticed: about a second and a half.
constexpr int REFRESH_INTERVAL_MS = 1500;
// Used in both directions: looked for among the events a lens supports, and sent as the event in
// emulateExternalEvent(). Both must use the same text, or a trigger would be offered that the lens
// does not answer.
const QString TRIGGER_EVENT = QStringLiteral("trigger1");
// The hint that marks a lens as reacting to a tap; updateMainLensHint() compares the whole id with
// it.
const QString TAP_HINT = QStringLiteral("lens_hint_tap");

namespace Keys {
// These names are the stored format, written by getConfig() and read by loadConfig(). Renaming one
// makes existing settings fall back to their defaults, because a missing key is not an error.
constexpr const char* WEBCAM = "webcam";
constexpr const char* SHOW_OVERLAY = "showOverlay";
constexpr const char* DISABLE_COLOR_CORRECTION = "disableColorCorrection";
constexpr const char* MICROPHONE = "microphone";
constexpr const char* WEBCAM_RESOLUTION = "webcamResolution";
}  // namespace Keys

// Reads `key` of the section with the type of `fallback`; a value of another type throws.
template <typename T>
T read(const nlohmann::json& section, const char* key, T fallback) {
    // A missing key gives the fallback, so an empty object loads as all defaults. A section that
    // is not a JSON object throws as well.
    return section.value(key, fallback);
}
}  // namespace

// Passes an empty makeWorker on, so both ways of building a store share the wiring below.
CoreStore::CoreStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
                     std::shared_ptr<NetworkManager> networkManager)
    : CoreStore(actionProvider, std::move(lensInfoStorage), std::move(networkManager), {}) {}

// Starts with the invalid lens id, for which updateOverlay() downloads nothing. All connections
// have a context object, so Qt drops them when that object goes, and reports emitted on another
// thread are delivered on the thread of the context object.
CoreStore::CoreStore(const ActionProvider& actionProvider, std::shared_ptr<LensInfoStorage> lensInfoStorage,
                     std::shared_ptr<NetworkManager> networkManager, std::function<CoreServiceWorker*()> makeWorker)
    : Store(actionProvider),
      currentLensId_(Constants::General::INVALID_LENS_ID),
      lensInfoStorage_(std::move(lensInfoStorage)),
      networkManager_(std::move(networkManager)) {
    recordingClock_.start();
    deviceList_ = std::make_unique<WebcamDeviceListProvider>();
    service_ = new CoreService(this, std::move(makeWorker));
    // Requests made before the worker is wired would reach nobody: they wait for it.
    connect(service_, &CoreService::started, this, [this] {
        // Set before the queue is emptied, so that a request made by one of the waiting calls is
        // sent at once instead of joining a queue nobody would empty again.
        serviceReady_ = true;
        // exchange() empties the member first and the loop runs over the old contents, in the
        // order they were asked for. Calls made during the loop cannot disturb it, and a second
        // start repeats nothing.
        for (const auto& pending : std::exchange(pendingRequests_, {}))
            pending();
    });
    connect(service_, &CoreService::frameReady, this, &CoreStore::onServiceFrameReady);
    connect(service_, &CoreService::lensLoaded, this, &CoreStore::onServiceLensLoaded);
    connect(service_, &CoreService::lensLoadError, this, &CoreStore::onServiceLensLoadError);
    connect(service_, &CoreService::supportedExternalEventsChanged, this,
            &CoreStore::onSeviceSupportedExternalEventsChanged);
    connect(service_, &CoreService::inputCameraResolutionsChanged, this, &CoreStore::onSupportedResolutionsChanged);
    connect(service_, &CoreService::activeInputCameraResolutionChanged, this,
            &CoreStore::onActiveInputCameraResolutionChanged);
    // The provider itself is the context object, so the reference captured by the lambda is not
    // used after the provider is destroyed.
    connect(service_, &CoreService::showHintRequested, &actionProvider,
            [&actionProvider](const QString& hintId) { actionProvider.showLensHint(hintId); });
    connect(service_, &CoreService::hideHintRequested, &actionProvider,
            [&actionProvider] { actionProvider.hideLensHint(); });
    connect(service_, &CoreService::showImagePickerRequested, this, [this] { setShowImagePicker(true); });
    connect(service_, &CoreService::hideImagePickerRequested, this, [this] { setShowImagePicker(false); });
    connect(service_, &CoreService::streamStateChanged, this, &CoreStore::onStreamStateChanged);
    connect(service_, &CoreService::cameraFailureChanged, this, &CoreStore::onCameraFailureChanged);
    connect(service_, &CoreService::relayAnswersChanged, this, &CoreStore::onRelayAnswersChanged);
    connect(service_, &CoreService::frameScalingChanged, this, &CoreStore::onFrameScalingActiveChanged);
    // Only announces the change. The sessions are counted when the action reaches process(), in
    // onSessionStatusChanged().
    connect(service_, &CoreService::sessionStatusChanged, this, [this](bool started, const std::string& sessionName) {
        actionProvider_.notifySessionStatusChanged(started, sessionName);
    });
    connect(service_, &CoreService::screenshotReady, this, &CoreStore::onScreenshotReady);
    connect(service_, &CoreService::videoRecordingStarted, this, &CoreStore::onVideoRecordingStarted);
    connect(service_, &CoreService::videoReady, this, &CoreStore::onVideoReady);
    // At start the lens runs before the lists that bring its record fill.
    const auto onRecordChanged = [this](const LensId& lensId) {
        // Comparing with the address last asked for keeps unrelated updates of the record from
        // downloading the same picture again. If the lens started without a record,
        // overlayAddress_ is empty, so the first record with an address differs and starts the
        // download.
        if (alwaysShowQuorcode_ && lensId == currentLensId_ &&
            lensInfoStorage_->getLens(lensId).getQuorcodeUrl() != overlayAddress_)
            updateOverlay();
    };
    connect(lensInfoStorage_.get(), &LensInfoStorage::lensAdded, this, onRecordChanged);
    connect(lensInfoStorage_.get(), &LensInfoStorage::lensUpdated, this, onRecordChanged);
    connect(service_, &CoreService::videoRecordingFailed, this, &CoreStore::onVideoRecordingFailed);
    connect(service_, &CoreService::recordingWithoutSound, this, &CoreStore::onRecordingWithoutSound);
    connect(service_, &CoreService::screenshotSaved, this, &CoreStore::onScreenshotSaved);
    connect(service_, &CoreService::videoSaved, this, &CoreStore::onVideoSaved);
}

// Defined here because deleting the unique_ptr deviceList_ needs the complete type of the
// provider.
CoreStore::~CoreStore() = default;

// The call may run long after the caller has returned, so callers capture their arguments by
// value. Deferred calls keep their order, so the last of several settings still wins.
void CoreStore::request(std::function<void()> send) {
    if (serviceReady_)
        send();
    else
        pendingRequests_.push_back(std::move(send));
}

// ---- Dispatcher ----

void CoreStore::start() {
    refreshTimer_ = new QTimer(this);
    connect(refreshTimer_, &QTimer::timeout, this, [this] {
        // Passing the current names back in looks pointless but is how lost devices are noticed:
        // each setter reads the device list again and switches to a fallback if the name is gone.
        setCurrentMicrophone(currentMicrophoneName_);
        setCurrentWebcam(currentWebcamName_);
    });
    refreshTimer_->start(REFRESH_INTERVAL_MS);
    emit started();
}

// Ends with stopped() in either case: at once if the thread is not running, otherwise when it
// finishes. The store must stay alive until then to pass the signal on.
void CoreStore::stop() {
    // The timer exists only after start(), so stopping a store that was never started has to be
    // allowed for.
    if (refreshTimer_)
        refreshTimer_->stop();
    if (!service_->isRunning()) {
        // The thread is gone already: nothing more will finish.
        emit stopped();
        return;
    }
    // Connected before the service is asked to stop, so a quick finish is still heard. The unique
    // connection keeps a repeated stop() from announcing stopped() twice.
    connect(service_, &QThread::finished, this, &CoreStore::stopped, Qt::UniqueConnection);
    service_->stop();
}

// The entry point for actions. Types not listed fall through to the default and are ignored, as
// they may be meant for another store.
void CoreStore::process(std::shared_ptr<Bureau::Action> action) {
    const QVariant& payload = action->payload;
    switch (static_cast<ActionType>(action->type)) {
        case ActionType::Started:
            processingState_ = Started;
            emit processingStateChanged();
            break;
        case ActionType::SetChromakeyEnabled: setChromakeyEnabled(payload.toBool()); break;
        case ActionType::SetInputCamera: setCurrentWebcam(payload.toString()); break;
        case ActionType::SetInputMicrophone: setCurrentMicrophone(payload.toString()); break;
        case ActionType::SetInputCameraResolution: setCurrentWebcamResolution(payload.toString()); break;
        case ActionType::SetAlwaysShowQuorcode: setOverlayEnabled(payload.toBool()); break;
        case ActionType::SetDisableColorCorrection: setDisableColorCorrection(payload.toBool()); break;
        case ActionType::SetCoreProcessingLens: {
            const auto lens = qvariant_cast<CoreProcessingLens>(payload);
            setLens(lens.lensId, lens.path);
            // The tap hint belonged to the previous lens. It is cleared here, so the trigger stays
            // available only if the lens's own events offer it or a new hint arrives.
            triggerFromLensHint_ = false;
            emit triggerAvailableChanged();
            setShowImagePicker(false);
            break;
        }
        case ActionType::SetCoreProcessingOverlay: setOverlay(qvariant_cast<QImage>(payload)); break;
        case ActionType::SetCoreProcessingOverlayMirrored: setOverlayMirrored(payload.toBool()); break;
        // Second half of a frame's way: onServiceFrameReady() turned it into this action, and only
        // here does it reach the listeners of frameReady.
        case ActionType::UpdateFrame: emit frameReady(qvariant_cast<std::shared_ptr<OpenGLTexture>>(payload)); break;
        case ActionType::GestureEvent: processGestureEvent(qvariant_cast<GestureEvent>(payload)); break;
        case ActionType::ExternalEvent: processExternalEvent(qvariant_cast<ExternalEvent>(payload)); break;
        case ActionType::EmulateExternalEvent: emulateExternalEvent(); break;
        case ActionType::SetMainLensHint: updateMainLensHint(payload.toString()); break;
        case ActionType::SetExternalImage:
            // payload is a reference, but capturing it by value copies the QVariant itself, so a
            // waiting request does not depend on the action still existing.
            request([=, this] { emit service_->setExternalImage(payload.toString()); });
            break;
        case ActionType::NotifySessionStatusChanged:
            onSessionStatusChanged(qvariant_cast<SessionStatusChangedData>(payload));
            break;
        case ActionType::NotifyMinimizedModeChanged:
            minimized_ = payload.toBool();
            updateCoreProcessingState();
            break;
        case ActionType::CaptureScreenshot:
        case ActionType::SaveScreenshot:
        case ActionType::DiscardScreenshot:
        case ActionType::StartVideoCapture:
        case ActionType::StopVideoCapture:
        case ActionType::ToggleVideoCapture:
        case ActionType::SaveVideoCapture:
        case ActionType::DiscardVideoCapture: processCapture(*action); break;
        default: break;
    }
}

// Example: with one session open, two reports of closing give 0 and 0, and the next start gives 1,
// so processing runs even when minimized. Without the lower bound the count would go to -1 and
// back to 0, and that consumer would get no processing.
void CoreStore::onSessionStatusChanged(const SessionStatusChangedData& status) {
    // A session reported closed twice must not leave a debt that hides the next consumer.
    consumerSessions_ = status.started ? consumerSessions_ + 1 : std::max(0, consumerSessions_ - 1);
    updateCoreProcessingState();
    emit isConsumingVideoFeedChanged();
}

// The lens's own trigger event goes first; a tap is sent only when the lens does not list that
// event.
void CoreStore::emulateExternalEvent() {
    if (triggerFromLensEvents_) {
        qInfo() << "Process external event as trigger1";
        actionProvider_.externalEvent(TRIGGER_EVENT.toStdString(), std::string());
        return;
    }
    qInfo() << "Process external event as tap";
    emulateTap();
}

// Sends a complete press at the origin before the tap, so a lens that follows touches sees a
// beginning and an end, not a touch left open.
void CoreStore::emulateTap() {
    actionProvider_.touchBegin(QPointF(0, 0));
    actionProvider_.touchEnd(QPointF(0, 0));
    actionProvider_.tapEvent(QPointF(0, 0));
}

// ---- Settings ----

nlohmann::json CoreStore::getConfig() {
    // Starts as an object, not as JSON null, so the section has the form that read() needs.
    nlohmann::json section = nlohmann::json::object();
    section[Keys::WEBCAM] = currentWebcamName_.toStdString();
    section[Keys::SHOW_OVERLAY] = alwaysShowQuorcode_;
    section[Keys::DISABLE_COLOR_CORRECTION] = disableColorCorrection_;
    if (Constants::General::IS_MICROPHONE_CHOOSING_ENABLED)
        section[Keys::MICROPHONE] = currentMicrophoneName_.toStdString();
    // Left out while no resolutions are known, for example without a camera. The next load then
    // reads an empty string.
    if (Constants::General::IS_RESOLUTION_CHOOSING_ENABLED && !webcamResolutions_.isEmpty())
        section[Keys::WEBCAM_RESOLUTION] = currentWebcamResolution_.toStdString();
    return section;
}

// Also works as a reset: a key missing from the section puts its setting back to the default
// instead of keeping the present value.
void CoreStore::loadConfig(nlohmann::json config) {
    alwaysShowQuorcode_ = read(config, Keys::SHOW_OVERLAY, false);
    // Mirroring is not part of the saved section, so loading always returns it to off; the worker
    // is told only if it was on.
    if (mirrorQuorcode_) {
        mirrorQuorcode_ = false;
        request([=, this] { emit service_->setOverlayMirrored(false); });
        emit mirrorQuorcodeChanged();
    }
    // The name is stored at once, so getConfig() already returns it before the action is handled.
    // The action then checks it against the cameras present and passes it to the worker.
    applyWebcamName(QString::fromStdString(read(config, Keys::WEBCAM, std::string())));
    actionProvider_.setInputCamera(currentWebcamName_);
    setDisableColorCorrection(read(config, Keys::DISABLE_COLOR_CORRECTION, false));
    // Unlike the camera name, this one must not be stored beforehand: setCurrentMicrophone()
    // returns early for an unchanged name, so the worker would never be told.
    if (Constants::General::IS_MICROPHONE_CHOOSING_ENABLED)
        actionProvider_.setMicrophone(QString::fromStdString(read(config, Keys::MICROPHONE, std::string())));
    if (Constants::General::IS_RESOLUTION_CHOOSING_ENABLED)
        actionProvider_.setInputCameraResolution(
            QString::fromStdString(read(config, Keys::WEBCAM_RESOLUTION, std::string())));
}

// ---- Operations ----

void CoreStore::setCurrentWebcam(const QString& name) {
    updateAvailableWebcams();
    QString fallback = deviceList_->getDefaultCamera(Constants::General::QUOR_CAMERA_NAME);
    // The system's default counts only if it is in the filtered list; otherwise the first camera
    // is taken, or an empty name when there is none.
    if (!webcamNames_.contains(fallback))
        fallback = webcamNames_.isEmpty() ? QString() : webcamNames_.first();
    // With cameras present the fallback is itself in the list, so the second test matters only
    // without any: the empty name is then accepted, and the store does not keep asking for it by
    // action.
    if (webcamNames_.contains(name) || fallback == name) {
        applyWebcamName(name);
        emit currentWebcamNameChanged();
        request([=, this] { emit service_->setInputCamera(name); });
        return;
    }
    // Comes back to this method with a name it can accept. With cameras A and B, default B and a
    // request for C, the action names B, and that second pass stores it and tells the worker.
    actionProvider_.setInputCamera(fallback);
}

void CoreStore::setCurrentWebcamResolution(const QString& resolution) {
    if (resolution == currentWebcamResolution_)
        return;
    currentWebcamResolution_ = resolution;
    request([=, this] { emit service_->setInputCameraResolution(VideoStreamQuality(resolution)); });
    emit currentWebcamResolutionChanged();
}

// Follows setCurrentWebcam(), with the first microphone as the fallback.
void CoreStore::setCurrentMicrophone(const QString& name) {
    if (!Constants::General::IS_MICROPHONE_CHOOSING_ENABLED)
        return;
    updateAvailableMicrophones();
    const QString fallback = microphoneNames_.isEmpty() ? QString() : microphoneNames_.first();
    if (microphoneNames_.contains(name) || fallback == name) {
        // Keeps the regular refresh quiet: the worker and the interface hear only of a real
        // change.
        if (name == currentMicrophoneName_)
            return;
        currentMicrophoneName_ = name;
        emit currentMicrophoneNameChanged();
        request([=, this] { emit service_->setInputMicrophone(name); });
        return;
    }
    actionProvider_.setMicrophone(fallback);
}

void CoreStore::setLens(const LensId& lensId, const QString& path) {
    currentLensId_ = lensId;
    // The worker answers each setLens once, in order: its answers name no lens.
    lensesLoading_.push_back(lensId);
    request([=, this] { emit service_->setLens(lensId, path); });
    updateOverlay();
}

void CoreStore::updateMainLensHint(const QString& hintId) {
    triggerFromLensHint_ = hintId == TAP_HINT;
    emit triggerAvailableChanged();
}

// Both the worker and a change of lens call this, often with the value already set, so repeats are
// not announced.
void CoreStore::setShowImagePicker(bool value) {
    if (value == showImagePicker_)
        return;
    showImagePicker_ = value;
    emit isShowImagePickerChanged();
}

void CoreStore::setOverlay(const QImage& image) {
    request([=, this] { emit service_->setOverlay(image); });
}

void CoreStore::setOverlayMirrored(bool mirrored) {
    if (mirrored == mirrorQuorcode_)
        return;
    mirrorQuorcode_ = mirrored;
    request([=, this] { emit service_->setOverlayMirrored(mirrored); });
    emit mirrorQuorcodeChanged();
}

void CoreStore::setOverlayEnabled(bool enabled) {
    if (enabled == alwaysShowQuorcode_)
        return;
    // Has to be set before updateOverlay(), which reads it to choose between clearing the picture
    // and downloading it.
    alwaysShowQuorcode_ = enabled;
    updateOverlay();
    emit alwaysShowQuorcodeChanged();
}

void CoreStore::setChromakeyEnabled(bool enabled) {
    request([=, this] { emit service_->setChromakeyEnabled(enabled); });
}

void CoreStore::setDisableColorCorrection(bool disabled) {
    if (disabled == disableColorCorrection_)
        return;
    disableColorCorrection_ = disabled;
    request([=, this] { emit service_->setDisableColorCorrection(disabled); });
    emit disableColorCorrectionChanged();
}

void CoreStore::processGestureEvent(const GestureEvent& event) {
    request([=, this] { emit service_->processGesture(event); });
}

void CoreStore::processExternalEvent(const ExternalEvent& event) {
    request([=, this] { emit service_->proccessExternalEvent(event); });
}

// Processing runs while the window is visible or someone consumes the feed. Minimized with no
// session it stops; minimized with one session it goes on. processingRunning_ holds what was last
// asked of the worker, while streamRunning_ holds what the worker reports.
void CoreStore::updateCoreProcessingState() {
    const bool wanted = !minimized_ || consumerSessions_ > 0;
    if (wanted == processingRunning_)
        return;
    processingRunning_ = wanted;
    if (wanted)
        request([=, this] { emit service_->startProcessing(); });
    else
        request([=, this] { emit service_->stopProcessing(); });
}

void CoreStore::updateAvailableWebcams() {
    const QStringList list = fetchAvailableWebcamsList();
    if (list == webcamNames_)
        return;
    webcamNames_ = list;
    emit webcamNamesChanged();
    // Without a camera the resolutions describe nothing, so they are cleared here without waiting
    // for the worker. An empty list also keeps getConfig() from saving a resolution.
    if (list.isEmpty()) {
        webcamResolutions_.clear();
        emit webcamResolutionsChanged();
    }
}

void CoreStore::updateAvailableMicrophones() {
    if (!Constants::General::IS_MICROPHONE_CHOOSING_ENABLED)
        return;
    const QStringList list = deviceList_->getAvailableMicrophones();
    if (list == microphoneNames_)
        return;
    microphoneNames_ = list;
    emit microphoneNamesChanged();
}

// Takes the camera named QUOR_CAMERA_NAME out of the list, so it can neither be chosen nor become
// the fallback in setCurrentWebcam().
QStringList CoreStore::fetchAvailableWebcamsList() const {
    QStringList cameras = deviceList_->getAvailableCameras();
    cameras.removeAll(Constants::General::QUOR_CAMERA_NAME);
    return cameras;
}

void CoreStore::updateOverlay() {
    // Cleared first, so that after each early return an address arriving later in the record
    // counts as new to the handler in the constructor.
    overlayAddress_.clear();
    if (!alwaysShowQuorcode_ || currentLensId_ == Constants::General::INVALID_LENS_ID) {
        actionProvider_.setCoreProcessingOverlay(QImage());
        return;
    }
    // Remembered before the download ends, so updates of the record with the same address in the
    // meantime do not start another one.
    overlayAddress_ = lensInfoStorage_->getLens(currentLensId_).getQuorcodeUrl();
    if (overlayAddress_.isEmpty()) {
        // No record yet, or a lens without a code: no other lens's code stays over the stream.
        actionProvider_.setCoreProcessingOverlay(QImage());
        return;
    }
    // This local variable hides the method request() for the rest of the function.
    NetworkRequest request(NetworkRequest::Get, NetworkErrorHandling::ReportErrors, QUrl(overlayAddress_));
    const LensId lensId = currentLensId_;
    // Becomes null when the store is destroyed, which the answer checks before touching any
    // member.
    QPointer<CoreStore> self(this);
    networkManager_->doRequest(request, [self, lensId](const NetworkResponse& response) {
        // Switching from A to B while A's picture is on its way must not put A's code over B's
        // stream, so an answer for another lens is dropped.
        if (!self || self->currentLensId_ != lensId)
            return;
        if (response.hasError()) {
            qCritical() << "Can't download quorcode for stream:" << response.getError();
            return;
        }
        // Refused before decoding: a PNG only, of bounded work, and one this large is no scannable code.
        constexpr int MAX_SIDE = 2048;
        QByteArray data = response.getData();
        QByteArray format;
        // An empty result means the picture passed; otherwise it holds the reason. The format is
        // filled in separately because a picture can pass and still not be a PNG.
        const QString refusal = PictureCheck::refusal(data, MAX_SIDE, &format);
        if (!refusal.isEmpty() || format != "png") {
            qCritical().noquote() << "Can't download quorcode for stream: the image is not a PNG of at most 2048x2048"
                                  << (refusal.isEmpty() ? QStringLiteral("(a JPEG)") : "(" + refusal + ")");
            // As a body that does not decode: the previous lens's code does not stay.
            self->actionProvider_.setCoreProcessingOverlay(QImage());
            return;
        }
        // The buffer reads from data without owning it, so data has to be declared first and
        // outlive both buffer and reader.
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "png");
        // Keeps the reader to the PNG handler; with detection on, Qt could choose another decoder
        // from the contents.
        reader.setAutoDetectImageFormat(false);
        // A failed read returns a null image, which clears the overlay just as QImage() does.
        self->actionProvider_.setCoreProcessingOverlay(reader.read());
    });
}

// ---- Reports of the processing thread ----

void CoreStore::onServiceFrameReady(std::shared_ptr<OpenGLTexture> texture) {
    actionProvider_.updateFrame(std::move(texture));
}

// The answer does not name its lens: it belongs to the oldest entry of lensesLoading_. The check
// allows for an answer with no entry left.
void CoreStore::onServiceLensLoaded() {
    if (!lensesLoading_.isEmpty())
        lensesLoading_.removeFirst();
}

void CoreStore::onServiceLensLoadError(const QString& message) {
    qWarning() << QStringLiteral("Lens not loaded exception: %1").arg(message);
    // Taking the first entry both names the lens that failed and keeps the list in step with the
    // answers still to come.
    if (!lensesLoading_.isEmpty())
        emit lensLoadFailed(lensesLoading_.takeFirst(), message);
}

void CoreStore::onSeviceSupportedExternalEventsChanged(const QStringList& events) {
    const bool trigger = events.contains(TRIGGER_EVENT);
    if (trigger == triggerFromLensEvents_)
        return;
    triggerFromLensEvents_ = trigger;
    emit triggerAvailableChanged();
}

void CoreStore::onSupportedResolutionsChanged(const QStringList& resolutions) {
    webcamResolutions_ = resolutions;
    emit webcamResolutionsChanged();
    // The chosen resolution has to be one of those offered: with A and B offered and C current, A
    // becomes current. An empty list leaves the current one alone. Nothing is sent to the worker,
    // which reports the resolution in use separately.
    if (!resolutions.isEmpty() && !resolutions.contains(currentWebcamResolution_)) {
        currentWebcamResolution_ = resolutions.first();
        emit currentWebcamResolutionChanged();
    }
}

// What the camera really runs at replaces what was chosen. Later choices are compared with this
// value, so choosing the active resolution sends nothing.
void CoreStore::onActiveInputCameraResolutionChanged(const VideoStreamQuality& quality) {
    currentWebcamResolution_ = quality.toString();
    emit currentWebcamResolutionChanged();
}

void CoreStore::onStreamStateChanged(bool running) {
    if (running == streamRunning_)
        return;
    streamRunning_ = running;
    emit streamStateChanged();
}

void CoreStore::onCameraFailureChanged(const QString& reason) {
    if (reason == cameraFailure_)
        return;
    cameraFailure_ = reason;
    emit cameraFailureChanged();
}

void CoreStore::onRelayAnswersChanged(bool answers) {
    if (answers == relayAnswers_)
        return;
    relayAnswers_ = answers;
    emit relayAnswersChanged();
}

// The stream counts as running only with a camera chosen, so a choice that turns
// it on or off is announced too: at a first start the stream is already taken
// as running when the first camera is chosen.
void CoreStore::applyWebcamName(const QString& name) {
    // Has to be read before the name changes. With the stream taken as running, going from no
    // camera to A is announced, while going from A to B is not.
    const bool wasRunning = isStreamRunning();
    currentWebcamName_ = name;
    if (isStreamRunning() != wasRunning)
        emit streamStateChanged();
}

void CoreStore::onFrameScalingActiveChanged(bool active) {
    if (active == frameScalingActive_)
        return;
    frameScalingActive_ = active;
    emit isFrameScalingActiveChanged();
    // Reached only when the state has changed, so the warning comes once each time scaling turns
    // on and not when it turns off.
    if (active)
        actionProvider_.warnAboutActiveFrameScaling();
}

}  // namespace VCam
