#include "app/Camera/CoreServiceWorker.h"

#include <glm/vec4.hpp>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QScopeGuard>
#include <cmath>
#include <limits>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "CommunicationServiceClient/Types.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Logging.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "app/Camera/ApplicationGLContext.h"
#include "app/Camera/FrameReadback.h"
#include "app/Camera/RecordedMotion.h"
#include "app/Camera/internal/FreeMemoryReturn.h"
#include "app/Camera/internal/SwitchBridge.h"
#include "app/Camera/internal/DataDelegates.h"
#include "app/Camera/internal/DetectionConverterWarmup.h"
#include "app/Camera/internal/HostDelegates.h"
#include "app/Camera/internal/MotionTrackerDelegate.h"
#include "app/Camera/internal/RemoteAssetsDelegate.h"
#include "app/Camera/internal/SilentVideoCodecFactory.h"
#include "app/Camera/internal/InputHelpers.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "app/Camera/internal/OpenGLTextureHolder.h"
#include "app/Camera/internal/RenderUtils.h"
#include "app/Camera/internal/RenderingGuard.h"
#include "app/Camera/internal/SceneFixes.h"
#include "app/Camera/internal/UnmirroredFrames.h"
#include "app/Camera/internal/ResolutionMatcher.h"
#include "app/Camera/internal/WebcamFrameStream.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "app/Foundation/TemporaryFileManager.h"
#include "lns/ZFileSystem.h"
#include "platform/xpc/XpcLinux.h"

namespace VCam {

namespace {

constexpr int MAX_FAIL_COUNT = 5;
constexpr int OVERLAY_SIZE = 150;
constexpr int OVERLAY_MARGIN = 10;
constexpr double OUTPUT_BASE_WIDTH = 1280.0;
constexpr float HORIZONTAL_FIELD_OF_VIEW = 82.0f;
// The face tracker's detection mode that runs every face search beside the frame.
constexpr std::uint8_t FACE_SEARCH_BESIDE_THE_FRAME = 1;

// The camera frame as the engine takes it: a view of its pixels, lent for the call.
BV::ImageObjC engineImage(const QImage& frame) {
    return BV::ImageObjC(const_cast<unsigned char*>(frame.constBits()), frame.width(), frame.height(),
                         static_cast<std::uint64_t>(frame.bytesPerLine()), BV::ColorSpace::RGBA,
                         BV::ImageBase::doNothingDeallocator);
}

}  // namespace

CoreServiceWorker::CoreServiceWorker(QObject* parent) : CoreServiceWorker(parent, nullptr) {}

CoreServiceWorker::CoreServiceWorker(QObject* parent, std::shared_ptr<IVirtualCamService> service,
                                     std::shared_ptr<RecordedMotion> motion)
    : QObject(parent),
      webcamGrabber_(std::make_unique<WebcamStreamGrabber>(nullptr)),
      microphoneGrabber_(std::make_unique<MicrophoneStreamGrabber>(nullptr)),
      motion_(std::move(motion)),
      frameCameraType_(BV::CameraType::Front),
      frameFieldOfView_(HORIZONTAL_FIELD_OF_VIEW) {
    BV::OpenGL::createOrSetOpenGLContext(glContext_, ApplicationGLContext::shareContext());
    coreManager_ = std::make_shared<BV::CoreManager>(glContext_, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    searchForFacesBesideTheFrame();
    if (motion_) {
        coreManager_->setMetadataPlaybackDelegate(motion_);
        coreManager_->setMetadataPlaybackType(BV::MetadataRecording::MetadataRecordingType::Multipart);
        // The player reads the recording at a lens change; removing no lens is one, so the
        // frames before the first lens are played back too.
        coreManager_->removeComplexEffect(std::string());
    }
    virtualCamService_ = service
                             ? std::move(service)
                             : Builders::createVirtualCamService(QCoreApplication::applicationDirPath().toStdWString());
    textureReader_ = std::make_unique<BV::TextureReader>();
    readback_ = std::make_unique<FrameReadback>();
    resolutionMatcher_ = std::make_unique<MacResolutionMatcher>();
    gestureHandler_ = std::make_shared<GestureHandler>();
    imageFaceTracker_ = std::make_unique<ImageFaceTracker>();
    compassDelegate_ = std::make_shared<CompassTrackerDelegate>();
    locationDelegate_ = std::make_shared<LocationTrackerDelegate>();
    motionDelegate_ = std::make_shared<MotionTrackerDelegate>();
    userDataDelegate_ = std::make_shared<UserDataTrackerDelegate>(coreManager_.get());
    quorcodeDelegate_ = std::make_shared<QuorcodeDelegate>();
    audioDelegate_ = std::make_shared<DiorelAudioDelegate>();
    remoteAssetsDelegate_ = std::make_shared<RemoteAssetsDelegate>(coreManager_, getRemoteAssetsPath().toStdString());
    hintsDelegate_ = std::make_shared<HintsDelegate>();
    videoCodecFactory_ = std::make_shared<SilentVideoCodecFactory>();
    localizationDelegate_ = std::make_shared<BV::BVLocalizationDelegate>();
    geoDataDelegate_ = std::make_shared<GeoDataTrackerDelegate>(coreManager_.get());
    persistenceDelegate_ = std::make_shared<PersistenceDelegate>();
    clientInterfaceDelegate_ = std::make_shared<ClientInterfaceDelegate>(coreManager_);
    unmirroredFrames_ = std::make_shared<UnmirroredFrames>();
    coreManager_->addTrackingDataConsumer(unmirroredFrames_);
    // A replayed path's motion also answers the motion delegate, on the frames' clock from 0 s.
    if (motion_)
        motionDelegate_->useReplay(motion_->deviceMotion(), 0.0);
    textureHolder_ = new OpenGLTextureHolder(this);
    currentLensId_ = Constants::General::INVALID_LENS_ID;
}

void CoreServiceWorker::searchForFacesBesideTheFrame() {
    // A face lens with no face followed searches every frame it may; in the frame, that search was
    // nearly all of a faceless frame's time (13 of 13.2 ms at 1280x720, the marker lens 1 ms) and
    // halved the camera's rate on a busy machine. Beside the frame, a later frame takes its faces.
    coreManager_->getTrackingManagerController()->runWithTrackingManager([](BV::TrackingManager* manager) {
        BV::Tracking::TrackerOptions options = manager->getTrackerOptions();
        options.asyncDetectionMode = FACE_SEARCH_BESIDE_THE_FRAME;
        manager->setTrackerOptions(options);
    });
}

CoreServiceWorker::~CoreServiceWorker() {
    endBridge();
    BV::OpenGL::setOpenGLContext(glContext_);
    pendingPhotoFile_.reset();
    overlayImage_ = QImage();
    scaledOverlay_ = QImage();
    rgbFrame_ = QImage();
    currentLensId_.clear();
    currentLensPath_.clear();
    // The engine holds the delegates weakly: they may go first, the last made first.
    clientInterfaceDelegate_.reset();
    persistenceDelegate_.reset();
    geoDataDelegate_.reset();
    localizationDelegate_.reset();
    videoCodecFactory_.reset();
    hintsDelegate_.reset();
    remoteAssetsDelegate_.reset();
    audioDelegate_.reset();
    quorcodeDelegate_.reset();
    userDataDelegate_.reset();
    motionDelegate_.reset();
    locationDelegate_.reset();
    compassDelegate_.reset();
    imageFaceTracker_.reset();
    resolutionMatcher_.reset();
    readback_.reset();
    detectionWarmup_.reset();
    textureReader_.reset();
    gestureHandler_.reset();
    // The held copies and the leases on the engine's surfaces go back to the engine's
    // pools while the engine and its context still exist.
    delete textureHolder_;
    textureHolder_ = nullptr;
    virtualCamService_.reset();
    currentEffect_.reset();
    retiredEffect_.reset();
    coreManager_.reset();
    microphoneGrabber_.reset();
    webcamGrabber_.reset();
    if (glContext_)
        BV::OpenGL::deleteOpenGLContext(glContext_);
    // The recorder, a child, goes with the QObject base.
}

void CoreServiceWorker::setFrameCamera(BV::CameraType type, float horizontalFieldOfViewDegrees) {
    frameCameraType_ = type;
    frameFieldOfView_ = horizontalFieldOfViewDegrees;
    frameConfig_.reset();
}

QString CoreServiceWorker::getRemoteAssetsPath() const {
    return Constants::General::getApplicationResourcesDirPath() + QStringLiteral("PrecachedAssets.bundle");
}

void CoreServiceWorker::init() {
    connect(webcamGrabber_.get(), &BaseStreamGrabber::frameReady, this,
            [this](const QImage& frame, const double& timestamp) { processFrame(frame, timestamp); });
    connect(webcamGrabber_.get(), &BaseStreamGrabber::streamStateChanged, this,
            &CoreServiceWorker::streamGrabberStateChanged);
    connect(webcamGrabber_.get(), &BaseStreamGrabber::streamFailureChanged, this,
            &CoreServiceWorker::cameraFailureChanged);
    connect(webcamGrabber_.get(), &BaseStreamGrabber::streamFormatsChanged, this,
            &CoreServiceWorker::streamFormatsChanged);
    connect(webcamGrabber_.get(), &BaseStreamGrabber::streamResolutionChanged, this,
            &CoreServiceWorker::onActiveInputCameraResolutionChanged);
    webcamGrabber_->setAspectRatio(16.0f / 9.0f);
    webcamGrabber_->start();

    connect(hintsDelegate_.get(), &HintsDelegate::showHintRequested, this, &CoreServiceWorker::showHintRequested);
    connect(hintsDelegate_.get(), &HintsDelegate::hideHintRequested, this, &CoreServiceWorker::hideHintRequested);
    connect(clientInterfaceDelegate_.get(), &ClientInterfaceDelegate::showImagePickerRequested, this,
            &CoreServiceWorker::showImagePickerRequested);
    connect(clientInterfaceDelegate_.get(), &ClientInterfaceDelegate::hideImagePickerRequested, this,
            &CoreServiceWorker::hideImagePickerRequested);

    initRecorder();

    initCoreLogging();
    initCoreManager();

    if (!virtualCamService_)
        return;
    VirtualCamFormat format{};
    virtualCamService_->getFormat(format);
    if (format.width != 1280 || format.height != 720) {
        format.width = 1280;
        format.height = 720;
        virtualCamService_->setFormat(format);
    }
    if (!virtualCamService_->isInstalled() && !virtualCamService_->install()) {
        qWarning() << "Camera is not installed";
        return;
    }
    virtualCamService_->setRelayCallback([this](bool answers) { onRelayAnswers(answers); });
    bool started = virtualCamService_->start([this](bool sessionStarted, const std::string& name) {
        consumerCount_ += sessionStarted ? 1 : -1;
        emit sessionStatusChanged(sessionStarted, name);
    });
    qWarning() << (started ? "Camera started!" : "Camera not started");
}

// The writer waits for a relay that is not there, or that stopped answering, without a word:
// the window and the log say why other programs see no picture, and when they see it again.
void CoreServiceWorker::onRelayAnswers(bool answers) {
    const bool first = !relayReported_;
    relayReported_ = true;
    emit relayAnswersChanged(answers);
    const QString socket =
        QString::fromStdString(Platform::Xpc::awaitedServiceSocketPath(VCam::Constants::Relay::SERVICE_NAME));
    if (!answers && first)
        qWarning().noquote() << "No frame relay answers on" << socket
                             << "- other programs get no picture from the camera until one runs "
                                "(tools/start.sh starts one, tools/install-relay-units.sh installs its units)";
    else if (!answers)
        qWarning().noquote() << "The frame relay on" << socket
                             << "does not answer any more - other programs get no picture from the camera until "
                                "one runs again (tools/start.sh run again starts one)";
    else if (!first)
        qWarning().noquote() << "The frame relay on" << socket
                             << "answers again - other programs get the camera's picture";
}

void CoreServiceWorker::initCoreLogging() {
    BVSetLogLevel(7);
    auto printer = [](unsigned level, const char* line) {
        // No static pattern object: engine threads still log while the process's
        // statics are being destroyed.
        QString message = QStringLiteral("Core: ") + QString::fromLatin1(line);
        message.replace(QLatin1String("diorel"), QLatin1String("engine"), Qt::CaseInsensitive);
        if (level == 1)
            qCritical().noquote() << message;
        else if (level == 2)
            qWarning().noquote() << message;
        else
            qInfo().noquote() << message;
    };
    auto decorator = [](char*, std::size_t, unsigned, const char*, const char*, unsigned,
                        BV::CallbackLogger::TimePoint) -> std::size_t { return 0; };
    BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(printer, decorator, false));
}

void CoreServiceWorker::initCoreManager() {
    clientInterfaceDelegate_->mockScreenRegions();
    coreManager_->setCompassTrackerDelegate(compassDelegate_);
    coreManager_->setLocationTrackerDelegate(locationDelegate_);
    coreManager_->setDeviceMotionTrackerDelegate(motionDelegate_);
    coreManager_->setQuorcodeDelegate(quorcodeDelegate_);
    coreManager_->setRemoteAssetsDelegate(remoteAssetsDelegate_);
    coreManager_->setHintsDelegate(hintsDelegate_);
    coreManager_->setVideoCodecFactory(std::static_pointer_cast<BV::VideoCodecFactory>(videoCodecFactory_));
    coreManager_->setLocalizationDelegate(localizationDelegate_);
    coreManager_->setDeviceClass(3);
    // The scene's audio, persistence and client interface go to the lenses' effects manager.
    BV::EffectsManager& effects = coreManager_->getEffectsManager();
    effects.setDiorelAudioDelegate(audioDelegate_);
    effects.setPersistenceDelegate(persistenceDelegate_);
    effects.setClientInterfaceDelegate(clientInterfaceDelegate_);

    BV::Tracking::ManagerController* controller = coreManager_->getTrackingManagerController();
    if (!controller || !controller->hasTrackingManager())
        return;
    controller->runWithTrackingManager([this](BV::TrackingManager* manager) {
        manager->setUserDataTrackerDelegate(userDataDelegate_);
        manager->setGeoDataTrackerDelegate(geoDataDelegate_);
    });
    // Their trackers ask once per delegate, on the first frame of a lens that wants them.
}

void CoreServiceWorker::startProcessing() {
    webcamGrabber_->changeStreamState(BaseStreamGrabber::PlayState);
    processingStarted_ = true;
}

void CoreServiceWorker::stopProcessing() {
    endBridge();
    stopRecording();
    microphoneGrabber_->stop();
    webcamGrabber_->changeStreamState(BaseStreamGrabber::StopState);
    processingStarted_ = false;
}

void CoreServiceWorker::streamGrabberStateChanged(BaseStreamGrabber::State state) {
    emit streamStateChanged(state == BaseStreamGrabber::PlayState);
}

// ---- The frame road ----

namespace {

// The overlay in the output's corner; `scaled` keeps its copy at the image's scale.
void paintOverlay(QImage& image, const QImage& overlay, bool mirrored, QImage& scaled) {
    if (overlay.isNull())
        return;
    const double scale = image.width() / OUTPUT_BASE_WIDTH;
    const int side = static_cast<int>(std::lround(OVERLAY_SIZE * scale));
    if (scaled.isNull() || scaled.width() != side) {
        scaled = overlay.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mirrored)
            scaled = scaled.mirrored(true, false);
    }
    const int margin = static_cast<int>(std::lround(OVERLAY_MARGIN * scale));
    const double x = mirrored ? margin : image.width() - margin - scaled.width();
    const double y = image.height() - margin - scaled.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(QPointF(x, y), scaled);
}

}  // namespace

void CoreServiceWorker::processFrame(const QImage& frame, double timestamp) {
    const auto processed = qScopeGuard([&] {
        // The bridge's work is done once the new lens's first frame is: a camera frame as it is
        // after it would show the lens, then the bare camera, then the lens again.
        endBridge();
        emit frameProcessed(timestamp);
        retiredEffect_.reset();
    });
    const bool needsImage = consumerCount_ > 0 || photoRequested_ || recorderActive();
    frameTimestamp_ = timestamp;
    QImage image;
    bool readAsOutput = false;
    stageTimes_.startFrame();
    {
        RenderingGuard guard;
        std::shared_ptr<BV::TextureBase> mainOutput;
        if (failCount_ < MAX_FAIL_COUNT) {
            try {
                auto [main, preview] = applyEffect(frame);
                stageTimes_.mark(FrameStage::Engine);
                mainOutput = main;
                if (main || preview) {
                    const std::shared_ptr<BV::TextureBase>& shown = preview ? preview : main;
                    // Owners of it here: the pair's slots and mainOutput.
                    const long ours = (shown == main ? 2 : 0) + (shown == preview ? 1 : 0);
                    if (auto published = textureHolder_->hold(shown, ours))
                        emit frameReady(published);
                }
                stageTimes_.mark(FrameStage::Preview);
                failCount_ = 0;
            } catch (const std::exception& error) {
                stageTimes_.mark(FrameStage::Engine);
                ++failCount_;
                qWarning().noquote() << error.what();
                if (failCount_ == MAX_FAIL_COUNT)
                    qWarning() << "Max frame processing fail count. Pause effect application till lens reset";
            }
        }
        if (!needsImage)
            return;
        // Nothing to draw over the frame and no other copy of it: the output's
        // bytes come straight from the texture.
        readAsOutput = mainOutput && overlayImage_.isNull() && !photoRequested_ && !recorderActive() &&
                       QSize(mainOutput->getWidth(), mainOutput->getHeight()) == resolutionMatcher_->getActiveSize();
        if (readAsOutput)
            readback_->read(*mainOutput, QImage::Format_RGB888, rgbFrame_);
        else
            image = mainOutput ? textureToImage(mainOutput) : frame;
        stageTimes_.mark(FrameStage::Read);
    }
    passProcessedImage(readAsOutput ? rgbFrame_ : image, timestamp);
    stageTimes_.mark(FrameStage::Output);
}

std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> CoreServiceWorker::applyEffect(
    const QImage& frame) {
    const BV::ImageObjC image = engineImage(frame);
    const auto& config = frameConfigFor(frame.size());
    // A played-back recording is looked up by the frame's own time; live frames
    // take the engine's clock.
    const BV::Timestamp time = motion_ ? BV::Timestamp{frameTimestamp_, true} : BV::Timestamp{};
    BV::MultipleTextureOutput output = coreManager_->processFrameToTexture(&image, time, false, config);
    std::shared_ptr<BV::TextureBase> main, preview;
    if (output.firstTexture)
        main = BV::TextureWithTransform::buildNormalizedSharedTexture(output.firstTexture);
    preview =
        output.secondTexture ? BV::TextureWithTransform::buildNormalizedSharedTexture(output.secondTexture) : main;
    return {main, preview};
}

const std::shared_ptr<const BV::ImageProcessingConfig>& CoreServiceWorker::frameConfigFor(QSize size) {
    if (!frameConfig_ || frameConfigSize_ != size) {
        BV::CameraInfo camera;
        camera.setType(frameCameraType_);
        camera.setSize({size.width(), size.height()});
        camera.setFieldsOfView(frameFieldOfView_, BV::CameraConstants::UNKNOWN);
        camera.calculateMissingValues();
        frameConfig_ = std::make_shared<const BV::ImageProcessingConfig>(camera);
        frameConfigSize_ = size;
    }
    return frameConfig_;
}

QImage CoreServiceWorker::textureToImage(const std::shared_ptr<BV::TextureBase>& texture) {
    std::shared_ptr<BV::ImageObjC> read = textureReader_->readTextureToImage(texture);
    return QImage(read->data, read->width, read->height, static_cast<qsizetype>(read->bytesPerRow),
                  QImage::Format_RGBA8888);
}

void CoreServiceWorker::passProcessedImage(QImage& image, double timestamp) {
    const QSize active = resolutionMatcher_->getActiveSize();
    const bool scaling = active.width() >= 0 && active.height() >= 0 && active != image.size();
    updateScaling(active, scaling);
    if (active.width() >= 0 && active.height() >= 0) {
        if (frameScaling_)
            image = image.scaled(active, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        lastOutputSize_ = active;
    }
    applyOverlay(image);
    if (photoRequested_) {
        auto file = generateTempScreenshotFile();
        const QString name = file ? file->fileName() : QString();
        pendingPhotoFile_ = std::move(file);
        photoRequested_ = false;
        if (name.isEmpty() || !image.copy().save(name)) {
            // A photo that could not be written is not announced as ready.
            qCritical() << "Can't write the photo" << name;
            pendingPhotoFile_.reset();
        } else {
            emit screenshotReady(name);
        }
    }
    if (&image != &rgbFrame_)  // else read in the output's format already
        ImageConversionUtils::convertToRGB(image, rgbFrame_);
    if (recorderActive())
        recordFrame(RenderUtils::qimageToBgraImage(image), timestamp);
    writeVCamFrame(rgbFrame_);
}

void CoreServiceWorker::updateScaling(QSize active, bool scaling) {
    if (scaling == frameScaling_)
        return;
    frameScaling_ = scaling;
    if (scaling && active != lastOutputSize_) {
        if (!webcamGrabber_->changeStreamResolution(VideoStreamQuality(active, -1)) && outputResolutionAvailable_)
            emit frameScalingChanged(true);
    } else if (outputResolutionAvailable_) {
        emit frameScalingChanged(scaling);
    }
}

void CoreServiceWorker::applyOverlay(QImage& image) {
    paintOverlay(image, overlayImage_, overlayMirrored_, scaledOverlay_);
}

void CoreServiceWorker::writeVCamFrame(QImage& image) {
    if (!virtualCamService_)
        return;
    std::lock_guard lock(outputMutex_);
    lensFrameWritten_ = true;
    uint8_t* bits = image.bits();
    if (relayBytes_.get() != bits)
        relayBytes_ = std::shared_ptr<uint8_t>(bits, [](uint8_t*) {});
    virtualCamService_->writeFrame(relayBytes_, static_cast<unsigned long>(image.sizeInBytes()));
}

void CoreServiceWorker::setOverlayImage(const QImage& image) {
    if (image.isNull()) {
        overlayImage_ = QImage();
        scaledOverlay_ = QImage();
        return;
    }
    overlayImage_ = image.scaled(OVERLAY_SIZE, OVERLAY_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledOverlay_ = overlayImage_;
}

void CoreServiceWorker::setMirrorOverlay(bool mirrored) {
    if (mirrored == overlayMirrored_)
        return;
    overlayMirrored_ = mirrored;
    if (!scaledOverlay_.isNull())
        scaledOverlay_ = scaledOverlay_.mirrored(true, false);
}

// ---- Photos and videos ----

std::unique_ptr<QTemporaryFile> CoreServiceWorker::generateTempScreenshotFile() {
    static const QString TEMPLATE = QDir::tempPath() + QStringLiteral("/photo_XXXXXX.jpg");
    return TemporaryFileManager::getInstance().createTemporaryFile(TEMPLATE);
}

void CoreServiceWorker::captureScreenshot() { photoRequested_ = true; }

void CoreServiceWorker::saveScreenshot(const QString& path) {
    if (!pendingPhotoFile_) {
        emit screenshotSaved(path, false);
        return;
    }
    if (!FileUtils::copyFile(pendingPhotoFile_->fileName(), path)) {
        // The photo stays pending, so that saving can be tried again elsewhere.
        qCritical() << "Can't save the photo to" << path;
        emit screenshotSaved(path, false);
        return;
    }
    pendingPhotoFile_.reset();
    emit screenshotSaved(path, true);
}

void CoreServiceWorker::discardScreenshot() { pendingPhotoFile_.reset(); }

// ---- Lenses and inputs ----

void CoreServiceWorker::setLens(const QString& lensId, const QString& lensPath) {
    startBridge();
    try {
        const QStringList events = loadLens(lensId, lensPath);
        warmDetection();
        warmLensDraws();
        prepareFirstFrame();
        emit lensLoaded();
        emit supportedExternalEventsChanged(events);
    } catch (const std::exception& error) {
        // What is done stays done: the lens before is gone, and the request is kept for a replay.
        emit lensLoadError(QString::fromUtf8(error.what()));
    }
    returnFreeMemorySoon();
}

// The load holds this thread, and the lens's first frame (its shaders, its trackers) takes long
// too: until that frame is out, the camera's frames go out as they are.
void CoreServiceWorker::startBridge() {
    endBridge();
    if (!processingStarted_ || !virtualCamService_)
        return;
    {
        std::lock_guard lock(outputMutex_);
        lensFrameWritten_ = false;
    }
    bridgeOverlay_ = overlayImage_;
    bridgeOverlayMirrored_ = overlayMirrored_;
    bridgeScaledOverlay_ = QImage();
    const QSize active = resolutionMatcher_->getActiveSize();
    const bool scaling = frameScaling_ && active.width() >= 0 && active.height() >= 0;
    bridge_ = std::make_unique<SwitchBridge>([this, last = frameTimestamp_, active, scaling]() mutable {
        writeUntouchedFrame(last, scaling ? active : QSize());
    });
}

void CoreServiceWorker::endBridge() { bridge_.reset(); }

// The face detectors' converter compiles its draws at its first detection, in a face lens's
// frame: beside a switch (the bridge keeps the picture moving) it is made and drawn once
// instead. Not at the start, where nothing hides it.
void CoreServiceWorker::warmDetection() {
    if (!bridge_ || (detectionWarmup_ && detectionWarmup_->tried()))
        return;
    if (!detectionWarmup_)
        detectionWarmup_ = std::make_unique<DetectionConverterWarmup>();
    RenderingGuard guard;
    // Only a head start: the lens is loaded whatever happens here, and the detectors make
    // their converter themselves as before.
    try {
        detectionWarmup_->warm();
    } catch (const std::exception& error) {
        qWarning().noquote() << "The face detection's converter was not made beside the switch:" << error.what();
    }
}

// The rasterizer compiles each draw's code at its first use, in the frame where a visual first
// shows (a face found, a mask's first frame), after the bridge has ended: all of them are drawn
// once beforehand on the camera's latest picture (prepareFirstFrame). Without a picture nothing can draw them ahead,
// and the lens's frames draw only themselves. Not at the start.
void CoreServiceWorker::warmLensDraws() {
    if (bridge_ && currentEffect_ && !webcamGrabber_->peekNextFrame().image.isNull())
        currentEffect_->requestDrawWarmUp();
}

// Beside a switch (the bridge keeps the picture moving) the new lens's trackers are set up and
// its draws warmed up on the camera's latest picture, not in its first frame. Not at the start.
void CoreServiceWorker::prepareFirstFrame() {
    if (!bridge_ || !currentEffect_)
        return;
    const IFrameStream::Frame latest = webcamGrabber_->peekNextFrame();
    if (latest.image.isNull())
        return;
    // Only a head start: the frames do what is not done here themselves. It shows nothing (the
    // warm-up draws into scratch targets).
    try {
        coreManager_->prepareFirstFrame(engineImage(latest.image), frameConfigFor(latest.image.size()));
    } catch (const std::exception& error) {
        qWarning().noquote() << "The lens's first frame was not prepared beside the switch:" << error.what();
    }
}

void CoreServiceWorker::writeUntouchedFrame(double& lastTimestamp, QSize scaledTo) {
    if (consumerCount_ <= 0)
        return;
    IFrameStream::Frame frame = webcamGrabber_->peekNextFrame();
    if (frame.image.isNull() || frame.timestamp == lastTimestamp)
        return;
    lastTimestamp = frame.timestamp;
    QImage image = frame.image;
    if (scaledTo.isValid())
        image = image.scaled(scaledTo, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    paintOverlay(image, bridgeOverlay_, bridgeOverlayMirrored_, bridgeScaledOverlay_);
    ImageConversionUtils::convertToRGB(image, bridgeRgb_);
    std::lock_guard lock(outputMutex_);
    // Once the new lens's first frame is out, a frame without the lens would flicker back.
    if (lensFrameWritten_)
        return;
    uint8_t* bits = bridgeRgb_.bits();
    if (bridgeBytes_.get() != bits)
        bridgeBytes_ = std::shared_ptr<uint8_t>(bits, [](uint8_t*) {});
    virtualCamService_->writeFrame(bridgeBytes_, static_cast<unsigned long>(bridgeRgb_.sizeInBytes()));
}

QStringList CoreServiceWorker::loadLens(const QString& lensId, const QString& lensPath) {
    currentLensId_ = lensId;
    currentLensPath_ = lensPath;
    failCount_ = 0;
    coreManager_->deinitializeUnusedFilters();
    coreManager_->clearComplexEffects();
    retiredEffect_ = std::move(currentEffect_);
    gestureHandler_->setEffect(currentEffect_);
    QStringList events;
    if (!lensPath.isEmpty()) {
        auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
        descriptor->id = currentLensId_.toStdString();
        descriptor->path = BV::ZFileSystem::adoptPath(lensPath.toStdString());
        descriptor->visibility = 25;
        // The worker runs the lens from the next frame: load before returning.
        descriptor->blockingLoad = true;
        coreManager_->useComplexEffect(descriptor);
        restartTracking();
        currentEffect_ = coreManager_->getEffectsManager().getComplexEffect();
        gestureHandler_->setEffect(currentEffect_);
        fixScene();
        events = ExternalEventDetector::getSupportedExternalTriggers(lensPath);
    }
    return events;
}

void CoreServiceWorker::restartTracking() {
    BV::TrackingRequestInfo info;  // both values at the largest float
    coreManager_->restartTracking(info);
}

void CoreServiceWorker::fixScene() { SceneFixes::apply(currentEffect_.get(), colorCorrectionDisabled_); }

void CoreServiceWorker::setDisableColorCorrection(bool disabled) {
    colorCorrectionDisabled_ = disabled;
    setLens(currentLensId_, currentLensPath_);
}

void CoreServiceWorker::setChromakeyEnabled(bool) {}

void CoreServiceWorker::setInputCamera(const QString& name) {
    webcamGrabber_->changeCameraName(name);
    if (processingStarted_)
        webcamGrabber_->changeStreamState(BaseStreamGrabber::PlayState);
}

void CoreServiceWorker::setInputMicrophone(const QString& name) { microphoneGrabber_->changeMicrophoneName(name); }

void CoreServiceWorker::setInputCameraResolution(const VideoStreamQuality& quality) {
    webcamGrabber_->changeStreamResolution(quality);
}

void CoreServiceWorker::streamFormatsChanged(const std::vector<IFrameStream::Format>& formats) {
    std::vector<IFrameStream::Format> sorted = formats;
    std::stable_sort(sorted.begin(), sorted.end(), [](const IFrameStream::Format& a, const IFrameStream::Format& b) {
        if (a.getArea() != b.getArea())
            return a.getArea() < b.getArea();
        return a.maxFps < b.maxFps;
    });
    QStringList texts;
    bool available = false;
    for (const auto& f : sorted) {
        if (!f.isValid())
            continue;
        texts << VideoStreamQuality(f.width, f.height, f.maxFps).toString();
        available = available || resolutionMatcher_->isSupportedResolution(QSize(f.width, f.height));
    }
    if (available != outputResolutionAvailable_) {
        outputResolutionAvailable_ = available;
        if (available)
            emit frameScalingChanged(frameScaling_);
    }
    texts.removeDuplicates();
    emit inputCameraResolutionsChanged(texts);
    resolutionMatcher_->changeSourceFormats(formats);
}

void CoreServiceWorker::onActiveInputCameraResolutionChanged(const VideoStreamQuality& quality) {
    resolutionMatcher_->changeSourceFormats({{-1, quality.getWidth(), quality.getHeight(), -1, -1}});
    emit activeInputCameraResolutionChanged(quality);
}

void CoreServiceWorker::processGesture(const GestureEvent& event) {
    if (gestureHandler_->process(event) && coreManager_)
        restartTracking();
}

void CoreServiceWorker::proccessExternalEvent(const ExternalEvent& event) {
    const std::string failure = SceneFixes::triggerExternalEvent(currentEffect_.get(), event.type, event.data);
    if (!failure.empty())
        qWarning().noquote() << "ExternalEventSystem exception:" << QString::fromStdString(failure);
}

void CoreServiceWorker::setExternalImage(const QString& path) {
    if (!currentEffect_ || !SceneFixes::usesExternalImageApi(currentEffect_.get()))
        return;
    const QImage image(path);  // the format from the file's contents
    const QRect face = imageFaceTracker_->getFaceRect(image);
    // A lens that filters for faces ignores a picture without one.
    if (clientInterfaceDelegate_->faceFilteringEnabled() && face.isEmpty())
        return;
    // Rows counted from the bottom.
    const glm::vec4 rect{static_cast<float>(face.left()), static_cast<float>(image.height() - face.bottom() - 1),
                         static_cast<float>(face.right() - face.left() + 1),
                         static_cast<float>(face.bottom() - face.top() + 1)};
    const std::string failure = SceneFixes::setExternalImage(currentEffect_.get(), path.toUtf8().toStdString(), rect);
    if (!failure.empty())
        qWarning().noquote() << "Picked image refused:" << QString::fromStdString(failure);
}

}  // namespace VCam
