// camera-pipeline: the application's camera pipeline without its window. It
// captures a camera (the synthetic one unless named), runs every frame through
// a lens on the processing thread and writes the result to the frame relay,
// where every program that opened the virtual camera receives it. With
// --picture the synthetic camera shows that still picture on every frame; with
// --photos each processed frame it can catch is saved there as a photo. With
// --replay-once the saved path plays once, each frame shown once the one before
// it has been processed (as fast as the machine allows, none skipped), and the
// program ends after its last frame.
//
//   camera-pipeline [--camera NAME | --replay FOLDER | --replay-once FOLDER [--fov DEGREES] | --picture <image>]
//                   [--lens <lens.lns>]
//                   [--seconds S] [--photos DIR [--photo-count N]]
//                   [--list]
#include "Src/Common/Base/ProgramStartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Src/Common/NumberText.h"
#include "Src/Common/NumericLocale.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/RecordedMotion.h"
#include "platform/capture/Capture.h"
#include "platform/capture/SyntheticCamera.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: camera-pipeline [--camera NAME | --replay FOLDER | --replay-once FOLDER [--fov DEGREES] | "
                 "--picture <image>] [--lens <lens.lns>] [--seconds S] [--photos DIR [--photo-count N]] [--list]\n");
    return 2;
}

constexpr const char* REPLAY_CAMERA_NAME = "Quor Replay Camera";
constexpr double REPLAY_FRAME_RATE = 30;
// 2 · atan(640 / 1000) in degrees.
constexpr float REPLAY_FIELD_OF_VIEW = 65.2385f;

// Holds a replay's next frame until the worker has processed the one before it:
// the frames the engine sees are then every frame of the path, whatever the
// machine's pace. Frame N is known by its timestamp, N / 30 s. A frame the
// capture road lost (a session reopened while it was on its way) is shown
// again once nothing has come back for RESEND_AFTER; waiting for it for ever
// would also keep the camera's thread from ever stopping.
class ReplayPacer {
public:
    static constexpr std::chrono::seconds RESEND_AFTER{5};

    // Called by the camera before it draws frame `counter`: the path's frame to draw
    // (the next one, or the last one again when it was lost); none once stopped.
    std::optional<std::size_t> waitForTurn(uint64_t counter, std::size_t count) {
        std::unique_lock lock(mutex_);
        const bool done = changed_.wait_for(lock, RESEND_AFTER,
                                            [&] { return stopped_ || delivered_ < 0 || processed_ == delivered_; });
        if (stopped_)
            return std::nullopt;
        if (done)
            ++delivered_;
        shownCounter_ = counter;
        return static_cast<std::size_t>(delivered_) % count;
    }
    // The path's frame the camera drew as frame `counter`.
    std::size_t frameOf(uint64_t counter, std::size_t count) {
        std::lock_guard lock(mutex_);
        return counter == shownCounter_ && delivered_ >= 0 ? static_cast<std::size_t>(delivered_) % count
                                                           : static_cast<std::size_t>(counter % count);
    }
    // On the worker's thread after each frame.
    void processed(double timestamp) {
        {
            std::lock_guard lock(mutex_);
            processed_ = std::lround(timestamp * REPLAY_FRAME_RATE);
        }
        changed_.notify_all();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long processed_ = -1;
    long delivered_ = -1;
    uint64_t shownCounter_ = 0;
    bool stopped_ = false;
};

// A camera showing a saved path's frames (FOLDER/frame-NNNN.png, all of one
// size) in order at 30 frames a second, from the first again after the last,
// frame N stamped N / 30 s as its motion was recorded; null with a message when
// the folder holds none. `count` is set to the number of frames. With a pacer
// each frame waits for its turn.
std::shared_ptr<Platform::Capture::SyntheticCamera> replayCamera(const std::string& folder, std::size_t& count,
                                                                 std::shared_ptr<ReplayPacer> pacer) {
    auto frames = std::make_shared<std::vector<cv::Mat>>();
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", i);
        if (!std::filesystem::exists(folder + name))
            break;
        cv::Mat frame = cv::imread(folder + name, cv::IMREAD_GRAYSCALE);
        if (frame.empty() || (!frames->empty() && frame.size() != frames->front().size())) {
            std::fprintf(stderr, "camera-pipeline: %s%s is not a picture of the first frame's size\n", folder.c_str(),
                         name);
            return nullptr;
        }
        frames->push_back(std::move(frame));
    }
    if (frames->empty()) {
        std::fprintf(stderr, "camera-pipeline: %s holds no frame-0000.png\n", folder.c_str());
        return nullptr;
    }
    const cv::Size size = frames->front().size();
    auto camera = std::make_shared<Platform::Capture::SyntheticCamera>(
        REPLAY_CAMERA_NAME, std::vector<Platform::Capture::DeviceFormat>{{size.width, size.height, {{30, 30}}}});
    camera->setDrawing([frames, pacer](uint8_t* bgra, int width, int height, size_t bytesPerRow, uint64_t counter) {
        std::size_t index = counter % frames->size();
        if (pacer) {
            const auto turn = pacer->waitForTurn(counter, frames->size());
            if (!turn)
                return;
            index = *turn;
        }
        const cv::Mat& grey = (*frames)[index];
        for (int y = 0; y < height && y < grey.rows; ++y) {
            uint8_t* row = bgra + y * bytesPerRow;
            for (int x = 0; x < width && x < grey.cols; ++x) {
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey.at<uint8_t>(y, x);
                row[4 * x + 3] = 255;
            }
        }
    });
    count = frames->size();
    camera->setFrameTimes([count, pacer](uint64_t counter) {
        const std::size_t index = pacer ? pacer->frameOf(counter, count) : counter % count;
        return static_cast<double>(index) / REPLAY_FRAME_RATE;
    });
    return camera;
}

// Gives the synthetic camera the picture of the file; false when it cannot be read.
bool showPicture(const QString& path) {
    QImage image(path);
    if (image.isNull())
        return false;
    // ARGB32 is B, G, R, A in memory on little-endian machines.
    image = image.convertToFormat(QImage::Format_ARGB32);
    auto picture = std::make_shared<Platform::Capture::SyntheticPicture>();
    picture->width = image.width();
    picture->height = image.height();
    picture->bgra.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture->bgra.data() + static_cast<size_t>(y) * image.width() * 4, image.constScanLine(y),
                    static_cast<size_t>(image.width()) * 4);
    for (auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video))
        if (auto synthetic = std::dynamic_pointer_cast<Platform::Capture::SyntheticCamera>(device))
            return synthetic->localizedName() == Platform::Capture::SYNTHETIC_CAMERA_NAME &&
                   synthetic->setPicture(std::move(picture));
    return false;
}

// The path's motion (FOLDER/motion.rec), one recorded frame per picture; null
// with a message when it is missing, damaged or of another length.
std::shared_ptr<VCam::RecordedMotion> replayMotion(const std::string& folder, std::size_t frames) {
    try {
        auto motion = VCam::RecordedMotion::load(folder + "/motion.rec");
        if (motion->frames() == frames)
            return motion;
        std::fprintf(stderr, "camera-pipeline: %s/motion.rec holds %zu frames of motion for %zu pictures\n",
                     folder.c_str(), motion->frames(), frames);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camera-pipeline: %s\n", error.what());
    }
    return nullptr;
}

void quitOnSignal(int) { QCoreApplication::quit(); }

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    QCoreApplication application(argc, argv);
    BV::NumericLocale::resetToC();
    QString camera = Platform::Capture::SYNTHETIC_CAMERA_NAME;
    QString lens;
    QString picture;
    QString photos;
    int photoCount = 0;  // stop once this many photos are saved (0: no limit)
    double seconds = 0;
    // A saved path's camera: the back camera (where surfaces are tracked) of the
    // path's horizontal field of view, the floor paths' f = 1000 px over 1280 px unless given.
    float replayFieldOfView = REPLAY_FIELD_OF_VIEW;
    std::shared_ptr<VCam::RecordedMotion> motion;
    std::shared_ptr<ReplayPacer> pacer;
    std::size_t replayFrames = 0;
    for (int i = 1; i < argc; i += 2) {  // an option and its value
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--list") {
            for (auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video))
                std::printf("%s\n", device->localizedName().c_str());
            return 0;
        }
        if (!value)
            return usage();
        if (arg == "--camera") {
            camera = QString::fromUtf8(value);
        } else if (arg == "--replay" || arg == "--replay-once") {
            std::size_t frames = 0;
            if (arg == "--replay-once")
                pacer = std::make_shared<ReplayPacer>();
            auto replay = replayCamera(value, frames, pacer);
            if (!replay)
                return 1;
            motion = replayMotion(value, frames);
            if (!motion)
                return 1;
            std::printf("replaying %zu frames of %s with their motion\n", frames, value);
            replayFrames = frames;
            Platform::Capture::addDevice(replay);
            camera = QString::fromUtf8(REPLAY_CAMERA_NAME);
        } else if (arg == "--lens") {
            lens = QString::fromUtf8(value);
        } else if (arg == "--picture") {
            picture = QString::fromUtf8(value);
        } else if (arg == "--fov") {
            BV::NumberText::parsePrefix(value, replayFieldOfView);
            if (!(replayFieldOfView > 0.0f && replayFieldOfView < 180.0f))
                return usage();
        } else if (arg == "--seconds") {
            BV::NumberText::parsePrefix(value, seconds);
        } else if (arg == "--photo-count") {
            photoCount = std::max(0, std::atoi(value));
        } else if (arg == "--photos") {
            photos = QString::fromUtf8(value);
            if (!QDir().mkpath(photos)) {
                std::fprintf(stderr, "camera-pipeline: cannot make the folder %s\n", value);
                return 1;
            }
        } else {
            return usage();
        }
    }
    // A camera that is not there would run the pipeline with no frames.
    {
        bool found = false;
        for (auto& device : Platform::Capture::devices(Platform::Capture::MediaType::Video))
            found = found || QString::fromStdString(device->localizedName()) == camera;
        if (!found) {
            std::fprintf(stderr, "camera-pipeline: there is no camera named \"%s\" (--list shows them)\n",
                         camera.toUtf8().constData());
            return 1;
        }
    }
    if (!picture.isEmpty()) {
        if (camera != Platform::Capture::SYNTHETIC_CAMERA_NAME)
            return usage();
        if (!showPicture(picture)) {
            std::fprintf(stderr, "camera-pipeline: cannot read the picture %s\n", picture.toUtf8().constData());
            return 1;
        }
    }
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);

    // A replay's worker plays its motion recording into the engine.
    std::function<VCam::CoreServiceWorker*()> makeWorker;
    if (motion)
        makeWorker = [motion, replayFieldOfView, pacer, replayFrames] {
            auto* worker = new VCam::CoreServiceWorker(nullptr, nullptr, motion);
            worker->setFrameCamera(BV::CameraType::Back, replayFieldOfView);
            if (pacer)
                QObject::connect(
                    worker, &VCam::CoreServiceWorker::frameProcessed, worker,
                    [pacer, replayFrames](double timestamp) {
                        pacer->processed(timestamp);
                        if (std::lround(timestamp * REPLAY_FRAME_RATE) + 1 == static_cast<long>(replayFrames))
                            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                                      Qt::QueuedConnection);
                    },
                    Qt::DirectConnection);
            return worker;
        };
    VCam::CoreService service(nullptr, makeWorker);
    long frames = 0;
    QObject::connect(&service, &VCam::CoreService::frameReady, [&](std::shared_ptr<VCam::OpenGLTexture>) { ++frames; });
    QObject::connect(&service, &VCam::CoreService::sessionStatusChanged, [](bool started, const std::string& name) {
        std::printf("%s session of %s\n", started ? "started" : "ended", name.c_str());
        std::fflush(stdout);
    });
    QObject::connect(&service, &VCam::CoreService::lensLoadError, [](const QString& message) {
        std::fprintf(stderr, "camera-pipeline: the lens did not load: %s\n", message.toUtf8().constData());
    });
    // Photos: from the lens's first frame on (from the first frame without a lens), each
    // asked for as the one before it is ready, so they are the frames in order.
    int photo = 0;
    // With a photo count the program ends at the photo after the last one it keeps: the
    // worker saves in order, so every kept photo is whole by then.
    QObject::connect(&service, &VCam::CoreService::screenshotReady, [&](const QString&) {
        if (photoCount > 0 && photo >= photoCount) {
            QCoreApplication::quit();
            return;
        }
        emit service.saveScreenshot(
            QStringLiteral("%1/frame-%2.jpg").arg(photos).arg(photo++, 4, 10, QLatin1Char('0')));
        emit service.captureScreenshot();
    });
    QObject::connect(&service, &VCam::CoreService::lensLoaded, [&] {
        std::printf("lens %s\n", lens.isEmpty() ? "(none)" : lens.toUtf8().constData());
        std::fflush(stdout);
        if (!photos.isEmpty() && !lens.isEmpty())
            emit service.captureScreenshot();
    });
    QObject::connect(&service, &VCam::CoreService::started, [&] {
        emit service.setInputCamera(camera);
        emit service.setLens(QStringLiteral("demo"), lens);
        emit service.startProcessing();
        std::printf("capturing %s\n", camera.toUtf8().constData());
        std::fflush(stdout);
        if (!photos.isEmpty() && lens.isEmpty())
            emit service.captureScreenshot();
    });
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("%ld frames processed\n", frames);
        std::fflush(stdout);
    });
    report.start(5000);
    if (seconds > 0)
        QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QCoreApplication::quit);
    int status = application.exec();
    if (pacer)
        pacer->stop();
    emit service.stopProcessing();
    service.stop();
    if (!photos.isEmpty())
        std::printf("%d photos in %s\n", photo, photos.toUtf8().constData());
    if (status == 0 && frames == 0) {
        std::fprintf(stderr, "camera-pipeline: no frame was processed from %s\n", camera.toUtf8().constData());
        return 1;
    }
    return status;
}
