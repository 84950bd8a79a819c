#include "app/Camera/CoreServiceWorker.h"

#include <array>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Logging.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "app/Camera/ApplicationGLContext.h"
#include "app/Camera/internal/HostDelegates.h"
#include "app/Camera/internal/InputHelpers.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "app/Camera/internal/OpenGLTextureHolder.h"
#include "app/Camera/internal/RenderUtils.h"
#include "app/Camera/internal/RenderingGuard.h"
#include "app/Camera/internal/SceneFixes.h"
#include "app/Camera/internal/ResolutionMatcher.h"
#include "app/Camera/internal/WebcamFrameStream.h"
#include "app/Foundation/Constants.h"
#include "app/Foundation/FileUtils.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "app/Foundation/TemporaryFileManager.h"
#include "lns/ZFileSystem.h"

namespace VCam {

namespace {

constexpr int MAX_FAIL_COUNT = 5;
constexpr int OVERLAY_SIZE = 150;
constexpr int OVERLAY_MARGIN = 10;
constexpr double OUTPUT_BASE_WIDTH = 1280.0;
constexpr float HORIZONTAL_FIELD_OF_VIEW = 82.0f;

}  // namespace

CoreServiceWorker::CoreServiceWorker(QObject* parent) : CoreServiceWorker(parent, nullptr) {}

CoreServiceWorker::CoreServiceWorker(QObject* parent, std::shared_ptr<IVirtualCamService> service)
    : QObject(parent),
      webcamGrabber(std::make_unique<WebcamStreamGrabber>(nullptr)),
      microphoneGrabber(std::make_unique<MicrophoneStreamGrabber>(nullptr)) {
    BV::OpenGL::createOrSetOpenGLContext(glContext, ApplicationGLContext::shareContext());
    coreManager = std::make_shared<BV::CoreManager>(glContext, 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    virtualCamService = service
                            ? std::move(service)
                            : Builders::createVirtualCamService(QCoreApplication::applicationDirPath().toStdWString());
    textureReader = std::make_unique<BV::TextureReader>();
    resolutionMatcher = std::make_unique<MacResolutionMatcher>();
    delegates = std::make_unique<HostDelegates>(coreManager, getRemoteAssetsPath().toStdString());
    textureHolder = new OpenGLTextureHolder(this);
    currentLensId = Constants::General::INVALID_LENS_ID;
}

CoreServiceWorker::~CoreServiceWorker() {
    BV::OpenGL::setOpenGLContext(glContext);
    pendingPhotoFile.reset();
    // Recording and capture stop before the engine goes.
    releaseRecorder();
    microphoneGrabber.reset();
    webcamGrabber.reset();
    // The held copies go back to the engine's pool while its context is current.
    delete textureHolder;
    textureHolder = nullptr;
    delegates.reset();
    textureReader.reset();
    resolutionMatcher.reset();
    virtualCamService.reset();
    currentEffect.reset();
    coreManager.reset();
    if (glContext)
        BV::OpenGL::deleteOpenGLContext(glContext);
}

QString CoreServiceWorker::getRemoteAssetsPath() const {
    return Constants::General::getApplicationResourcesDirPath() + QStringLiteral("PrecachedAssets.bundle");
}

void CoreServiceWorker::init() {
    connect(webcamGrabber.get(), &BaseStreamGrabber::frameReady, this,
            [this](const QImage& frame, const double& timestamp) { processFrame(frame, timestamp); });
    connect(webcamGrabber.get(), &BaseStreamGrabber::streamStateChanged, this,
            &CoreServiceWorker::streamGrabberStateChanged);
    connect(webcamGrabber.get(), &BaseStreamGrabber::streamFormatsChanged, this,
            &CoreServiceWorker::streamFormatsChanged);
    connect(webcamGrabber.get(), &BaseStreamGrabber::streamResolutionChanged, this,
            &CoreServiceWorker::onActiveInputCameraResolutionChanged);
    webcamGrabber->setAspectRatio(16.0f / 9.0f);
    webcamGrabber->start();

    connect(delegates->hints.get(), &HintsDelegate::showHintRequested, this, &CoreServiceWorker::showHintRequested);
    connect(delegates->hints.get(), &HintsDelegate::hideHintRequested, this, &CoreServiceWorker::hideHintRequested);
    connect(delegates->clientInterface.get(), &ClientInterfaceDelegate::showImagePickerRequested, this,
            &CoreServiceWorker::showImagePickerRequested);
    connect(delegates->clientInterface.get(), &ClientInterfaceDelegate::hideImagePickerRequested, this,
            &CoreServiceWorker::hideImagePickerRequested);

    initRecorder();

    initCoreLogging();
    initCoreManager();

    if (!virtualCamService)
        return;
    VirtualCamFormat format{};
    virtualCamService->getFormat(format);
    if (format.width != 1280 || format.height != 720) {
        format.width = 1280;
        format.height = 720;
        virtualCamService->setFormat(format);
    }
    if (!virtualCamService->isInstalled() && !virtualCamService->install()) {
        qWarning() << "Camera is not installed";
        return;
    }
    bool started = virtualCamService->start([this](bool sessionStarted, const std::string& name) {
        consumerCount += sessionStarted ? 1 : -1;
        emit sessionStatusChanged(sessionStarted, name);
    });
    qWarning() << (started ? "Camera started!" : "Camera not started");
}

void CoreServiceWorker::initCoreLogging() {
    BVSetLogLevel(7);
    auto printer = [](unsigned level, const char* line) {
        static const QRegularExpression DIOREL(QStringLiteral("diorel"), QRegularExpression::CaseInsensitiveOption);
        QString message = QStringLiteral("Core: ") + QString::fromLatin1(line);
        message.replace(DIOREL, QStringLiteral("engine"));
        if (level == 1)
            qCritical().noquote() << message;
        else if (level == 2)
            qWarning().noquote() << message;
        else
            qInfo().noquote() << message;
    };
    auto decorator = [](char*, std::size_t, unsigned, const char*, const char*, unsigned,
                        BV::CallbackLogger::TimePoint) -> std::size_t { return 0; };
    BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(printer, decorator, true));
}

void CoreServiceWorker::initCoreManager() { delegates->install(*coreManager); }

void CoreServiceWorker::startProcessing() {
    webcamGrabber->changeStreamState(BaseStreamGrabber::PlayState);
    processingStarted = true;
}

void CoreServiceWorker::stopProcessing() {
    stopRecording();
    microphoneGrabber->stop();
    webcamGrabber->changeStreamState(BaseStreamGrabber::StopState);
    processingStarted = false;
}

void CoreServiceWorker::streamGrabberStateChanged(BaseStreamGrabber::State state) {
    emit streamStateChanged(state == BaseStreamGrabber::PlayState);
}

// ---- The frame road ----

void CoreServiceWorker::processFrame(const QImage& frame, double timestamp) {
    const bool needsImage = consumerCount > 0 || photoRequested || recorderActive();
    QImage image;
    {
        RenderingGuard guard;
        std::shared_ptr<BV::TextureBase> mainOutput;
        if (failCount < MAX_FAIL_COUNT) {
            try {
                auto [main, preview] = applyEffect(frame);
                mainOutput = main;
                if (main || preview) {
                    if (auto published = textureHolder->hold(preview ? preview : main))
                        emit frameReady(published);
                }
                failCount = 0;
            } catch (const std::exception& error) {
                ++failCount;
                qWarning().noquote() << error.what();
                if (failCount == MAX_FAIL_COUNT)
                    qWarning() << "Max frame processing fail count. Pause effect application till lens reset";
            }
        }
        if (!needsImage)
            return;
        image = mainOutput ? textureToImage(mainOutput) : frame;
    }
    passProcessedImage(image, timestamp);
}

std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> CoreServiceWorker::applyEffect(
    const QImage& frame) {
    BV::ImageObjC image(const_cast<unsigned char*>(frame.constBits()), frame.width(), frame.height(),
                        static_cast<std::uint64_t>(frame.bytesPerLine()), BV::ColorSpace::RGBA,
                        BV::ImageBase::doNothingDeallocator);
    BV::CameraInfo camera;
    camera.setType(BV::CameraType::Front);
    camera.setSize({frame.width(), frame.height()});
    camera.setFieldsOfView(HORIZONTAL_FIELD_OF_VIEW, BV::CameraConstants::UNKNOWN);
    camera.calculateMissingValues();
    auto config = std::make_shared<BV::ImageProcessingConfig>(camera);
    BV::MultipleTextureOutput output = coreManager->processFrameToTexture(&image, BV::Timestamp{}, false, config);
    std::shared_ptr<BV::TextureBase> main, preview;
    if (output.primary)
        main = BV::TextureWithTransform::buildNormalizedSharedTexture(output.primary);
    preview = output.secondary ? BV::TextureWithTransform::buildNormalizedSharedTexture(output.secondary) : main;
    return {main, preview};
}

QImage CoreServiceWorker::textureToImage(const std::shared_ptr<BV::TextureBase>& texture) {
    std::shared_ptr<BV::ImageObjC> read = textureReader->readTextureToImage(texture);
    return QImage(read->data, read->width, read->height, static_cast<qsizetype>(read->bytesPerRow),
                  QImage::Format_RGBA8888);
}

void CoreServiceWorker::passProcessedImage(QImage& image, double timestamp) {
    const QSize active = resolutionMatcher->getActiveSize();
    const bool scaling = active.width() >= 0 && active.height() >= 0 && active != image.size();
    updateScaling(active, scaling);
    if (active.width() >= 0 && active.height() >= 0) {
        if (frameScaling)
            image = image.scaled(active, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        lastOutputSize = active;
    }
    applyOverlay(image);
    if (photoRequested) {
        auto file = generateTempScreenshotFile();
        const QString name = file ? file->fileName() : QString();
        pendingPhotoFile = std::move(file);
        photoRequested = false;
        if (name.isEmpty() || !image.copy().save(name)) {
            // A photo that could not be written is not announced as ready.
            qCritical() << "Can't write the photo" << name;
            pendingPhotoFile.reset();
        } else {
            emit screenshotReady(name);
        }
    }
    ImageConversionUtils::convertToRGB(image, rgbFrame);
    if (recorderActive()) {
        QImage bgr(image.size(), QImage::Format_RGB888);
        ImageConversionUtils::convertToBGR(image, bgr);
        recordFrame(RenderUtils::qimageToBvImage(bgr), timestamp);
    }
    writeVCamFrame(rgbFrame);
}

void CoreServiceWorker::updateScaling(QSize active, bool scaling) {
    if (scaling == frameScaling)
        return;
    frameScaling = scaling;
    if (scaling && active != lastOutputSize) {
        if (!webcamGrabber->changeStreamResolution(VideoStreamQuality(active, -1)) && outputResolutionAvailable)
            emit frameScalingChanged(true);
    } else if (outputResolutionAvailable) {
        emit frameScalingChanged(scaling);
    }
}

void CoreServiceWorker::applyOverlay(QImage& image) {
    if (overlayImage.isNull())
        return;
    const double scale = image.width() / OUTPUT_BASE_WIDTH;
    const int side = static_cast<int>(std::lround(OVERLAY_SIZE * scale));
    if (scaledOverlay.isNull() || scaledOverlay.width() != side) {
        scaledOverlay = overlayImage.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (overlayMirrored)
            scaledOverlay = scaledOverlay.mirrored(true, false);
    }
    const int margin = static_cast<int>(std::lround(OVERLAY_MARGIN * scale));
    const double x = overlayMirrored ? margin : image.width() - margin - scaledOverlay.width();
    const double y = image.height() - margin - scaledOverlay.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(QPointF(x, y), scaledOverlay);
}

void CoreServiceWorker::writeVCamFrame(QImage& image) {
    if (!virtualCamService)
        return;
    std::shared_ptr<uint8_t> bytes(image.bits(), [](uint8_t*) {});
    virtualCamService->writeFrame(bytes, static_cast<unsigned long>(image.sizeInBytes()));
}

void CoreServiceWorker::setOverlayImage(const QImage& image) {
    if (image.isNull()) {
        overlayImage = QImage();
        scaledOverlay = QImage();
        return;
    }
    overlayImage = image.scaled(OVERLAY_SIZE, OVERLAY_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledOverlay = overlayImage;
}

void CoreServiceWorker::setMirrorOverlay(bool mirrored) {
    if (mirrored == overlayMirrored)
        return;
    overlayMirrored = mirrored;
    if (!scaledOverlay.isNull())
        scaledOverlay = scaledOverlay.mirrored(true, false);
}

// ---- Photos and videos ----

std::unique_ptr<QTemporaryFile> CoreServiceWorker::generateTempScreenshotFile() {
    static const QString TEMPLATE = QDir::tempPath() + QStringLiteral("/photo_XXXXXX.jpg");
    return TemporaryFileManager::getInstance().createTemporaryFile(TEMPLATE);
}

void CoreServiceWorker::captureScreenshot() { photoRequested = true; }

void CoreServiceWorker::saveScreenshot(const QString& path) {
    if (!pendingPhotoFile) {
        emit screenshotSaved(path, false);
        return;
    }
    if (!FileUtils::copyFile(pendingPhotoFile->fileName(), path)) {
        // The photo stays pending, so that saving can be tried again elsewhere.
        qCritical() << "Can't save the photo to" << path;
        emit screenshotSaved(path, false);
        return;
    }
    pendingPhotoFile.reset();
    emit screenshotSaved(path, true);
}

void CoreServiceWorker::discardScreenshot() { pendingPhotoFile.reset(); }

// ---- Lenses and inputs ----

void CoreServiceWorker::setLens(const QString& lensId, const QString& lensPath) {
    currentLensId = lensId;
    currentLensPath = lensPath;
    failCount = 0;
    try {
        coreManager->deinitializeUnusedFilters();
        coreManager->clearComplexEffects();
        QStringList events;
        if (!lensPath.isEmpty()) {
            auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
            descriptor->id = currentLensId.toStdString();
            descriptor->path = BV::ZFileSystem::adoptPath(lensPath.toStdString());
            descriptor->visibility = 25;
            // The worker runs the lens from the next frame: load before returning.
            descriptor->blockingLoad = true;
            coreManager->useComplexEffect(descriptor);
            restartTracking();
            currentEffect = coreManager->getEffectsManager().getComplexEffect();
            delegates->gestureHandler.setEffect(currentEffect);
            fixScene();
            events = ExternalEventDetector::getSupportedExternalTriggers(lensPath);
        }
        emit lensLoaded();
        emit supportedExternalEventsChanged(events);
    } catch (const std::exception& error) {
        emit lensLoadError(QString::fromUtf8(error.what()));
    }
}

void CoreServiceWorker::restartTracking() {
    BV::TrackingRequestInfo info;  // both values at the largest float
    coreManager->restartTracking(info);
}

void CoreServiceWorker::fixScene() { SceneFixes::apply(currentEffect.get(), colorCorrectionDisabled); }

void CoreServiceWorker::setDisableColorCorrection(bool disabled) {
    colorCorrectionDisabled = disabled;
    setLens(currentLensId, currentLensPath);
}

void CoreServiceWorker::setChromakeyEnabled(bool) {}

void CoreServiceWorker::setInputCamera(const QString& name) {
    webcamGrabber->changeCameraName(name);
    if (processingStarted)
        webcamGrabber->changeStreamState(BaseStreamGrabber::PlayState);
}

void CoreServiceWorker::setInputMicrophone(const QString& name) { microphoneGrabber->changeMicrophoneName(name); }

void CoreServiceWorker::setInputCameraResolution(const VideoStreamQuality& quality) {
    webcamGrabber->changeStreamResolution(quality);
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
        available = available || resolutionMatcher->isSupportedResolution(QSize(f.width, f.height));
    }
    if (available != outputResolutionAvailable) {
        outputResolutionAvailable = available;
        if (available)
            emit frameScalingChanged(frameScaling);
    }
    texts.removeDuplicates();
    emit inputCameraResolutionsChanged(texts);
    resolutionMatcher->changeSourceFormats(formats);
}

void CoreServiceWorker::onActiveInputCameraResolutionChanged(const VideoStreamQuality& quality) {
    resolutionMatcher->changeSourceFormats({{-1, quality.getWidth(), quality.getHeight(), -1, -1}});
    emit activeInputCameraResolutionChanged(quality);
}

void CoreServiceWorker::processGesture(const GestureEvent& event) {
    if (delegates->gestureHandler.process(event) && coreManager)
        restartTracking();
}

void CoreServiceWorker::proccessExternalEvent(const ExternalEvent& event) {
    const std::string failure = SceneFixes::triggerExternalEvent(currentEffect.get(), event.type, event.data);
    if (!failure.empty())
        qWarning().noquote() << "ExternalEventSystem exception:" << QString::fromStdString(failure);
}

void CoreServiceWorker::setExternalImage(const QString& path) {
    if (!currentEffect || !SceneFixes::usesExternalImageApi(currentEffect.get()))
        return;
    const QImage image(path);  // the format from the file's contents
    const QRect face = delegates->imageFaceTracker.getFaceRect(image);
    // A lens that filters for faces ignores a picture without one.
    if (delegates->clientInterface->faceFilteringEnabled() && face.isEmpty())
        return;
    // Rows counted from the bottom.
    const std::array<float, 4> rect{
        static_cast<float>(face.left()), static_cast<float>(image.height() - face.bottom() - 1),
        static_cast<float>(face.right() - face.left() + 1), static_cast<float>(face.bottom() - face.top() + 1)};
    const std::string failure = SceneFixes::setExternalImage(currentEffect.get(), path.toUtf8().toStdString(), rect);
    if (!failure.empty())
        qWarning().noquote() << "Picked image refused:" << QString::fromStdString(failure);
}

}  // namespace VCam
