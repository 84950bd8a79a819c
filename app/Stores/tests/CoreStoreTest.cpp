// The core store through the real dispatcher, with the real processing thread
// on synthetic cameras: the webcam choice, processing on and off by window and
// consumers, the overlay, emulated events and the recorder's state table.
#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <mutex>
#include <optional>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "platform/audioqueue/AudioQueue.h"
#include "platform/avfoundation/Asset.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;
using VCamTest::Dispatching;

class CoreStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        setCameras({"Desk Camera", "Quor Camera", "Side Camera"});
        store = std::make_shared<CoreStore>(d.provider, std::make_shared<LensInfoStorage>(), nullptr);
        // What the store asks of the processing thread, in order.
        CoreService* service = CoreStoreTestAccess::service(*store);
        // Requests reach the worker once it is wired.
        bool ready = false;
        QObject::connect(service, &CoreService::started, [&ready] { ready = true; });
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready; }));
        QObject::connect(service, &CoreService::setInputCamera, [this](const QString& n) { asked << "camera:" + n; });
        QObject::connect(service, &CoreService::startProcessing, [this] { asked << "start"; });
        QObject::connect(service, &CoreService::stopProcessing, [this] { asked << "stop"; });
        QObject::connect(service, &CoreService::setLens,
                         [this](const QString& id, const QString& path) { asked << "lens:" + id + "|" + path; });
    }
    void TearDown() override { Platform::Capture::setDevicesForTesting(std::nullopt); }

    static void setCameras(const QStringList& names) {
        std::vector<Platform::Capture::DevicePtr> devices;
        for (const QString& name : names)
            devices.push_back(std::make_shared<Platform::Capture::SyntheticCamera>(name.toStdString()));
        Platform::Capture::setDevicesForTesting(devices);
    }
    void session(bool started) {
        d.provider.notifySessionStatusChanged(started, "consumer");
        d.settle();
    }

    Dispatching d;
    std::shared_ptr<CoreStore> store;
    QStringList asked;
};

TEST_F(CoreStoreTest, AMissingStoredWebcamIsReplacedByTheFirstAttachedOne) {
    store->loadConfig({{"webcam", "Gone Camera"}});
    d.start({store});
    EXPECT_EQ(store->getWebcamNames(), (QStringList{"Desk Camera", "Side Camera"}));
    EXPECT_EQ(store->getCurrentWebcamName(), "Desk Camera");
    const auto chosen = d.recorder->payloads(ActionType::SetInputCamera);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].toString(), "Gone Camera");
    EXPECT_EQ(chosen[1].toString(), "Desk Camera");
    EXPECT_EQ(asked, QStringList{"camera:Desk Camera"});

    // The same camera again is applied again; with no camera the empty name is.
    d.provider.setInputCamera("Desk Camera");
    d.settle();
    EXPECT_EQ(asked.count("camera:Desk Camera"), 2);
    setCameras({"Quor Camera"});
    d.provider.setInputCamera("Desk Camera");
    d.settle();
    EXPECT_TRUE(store->getWebcamNames().isEmpty());
    EXPECT_FALSE(store->isStreamRunning());
    EXPECT_EQ(asked.last(), "camera:");
    EXPECT_EQ(store->getConfig()["webcam"], "");
}

// At a first start the stream is taken as running before any camera is chosen:
// the choice alone turns the running state on, and losing every camera turns it off.
TEST_F(CoreStoreTest, AChoiceThatTurnsTheStreamOnOrOffIsAnnounced) {
    QSignalSpy announced(store.get(), &CoreStore::streamStateChanged);
    store->loadConfig(nlohmann::json::object());
    d.start({store});
    ASSERT_EQ(store->getCurrentWebcamName(), "Desk Camera");
    EXPECT_TRUE(store->isStreamRunning());
    EXPECT_EQ(announced.count(), 1);

    d.provider.setInputCamera("Side Camera");
    d.settle();
    EXPECT_EQ(announced.count(), 1) << "another camera leaves the stream running";
    setCameras({"Quor Camera"});
    d.provider.setInputCamera("Side Camera");
    d.settle();
    EXPECT_FALSE(store->isStreamRunning());
    EXPECT_EQ(announced.count(), 2);
}

TEST_F(CoreStoreTest, ProcessingRunsWhileTheWindowShowsOrAConsumerWatches) {
    d.start({store});
    session(true);
    session(true);
    session(false);
    EXPECT_EQ(asked, QStringList{"start"});
    session(false);
    EXPECT_EQ(asked, (QStringList{"start", "stop"}));
    EXPECT_FALSE(store->isConsumingVideoFeed());

    // A close reported twice leaves no debt: the next consumer starts the processing.
    session(false);
    session(true);
    EXPECT_EQ(asked, (QStringList{"start", "stop", "start"}));
    session(false);

    d.provider.notifyMinimizedModeChanged(false);
    d.provider.notifyMinimizedModeChanged(false);
    d.settle();
    EXPECT_EQ(asked.count("start"), 3);
    d.provider.notifyMinimizedModeChanged(true);
    d.settle();
    EXPECT_EQ(asked.count("stop"), 3);
}

TEST_F(CoreStoreTest, LensTriggerAndOverlayFollowTheLens) {
    store->loadConfig({{"showOverlay", true}});
    d.start({store});
    d.provider.setCoreProcessingLens("-1", "/retouch.lns");
    d.settle();
    EXPECT_TRUE(asked.contains("lens:-1|/retouch.lns"));
    // No lens: the overlay goes, even while it is switched on.
    const auto overlays = d.recorder->payloads(ActionType::SetCoreProcessingOverlay);
    ASSERT_FALSE(overlays.empty());
    EXPECT_TRUE(overlays.back().value<QImage>().isNull());

    emit CoreStoreTestAccess::service(*store)->supportedExternalEventsChanged({"trigger1"});
    EXPECT_TRUE(store->isTriggerAvailable());
    d.recorder->actions.clear();
    d.provider.emulateExternalEvent();
    d.settle();
    ASSERT_EQ(d.recorder->payloads(ActionType::ExternalEvent).size(), 1u);
    EXPECT_EQ(d.recorder->payloads(ActionType::ExternalEvent)[0].value<ExternalEvent>().type, "trigger1");

    emit CoreStoreTestAccess::service(*store)->supportedExternalEventsChanged({});
    d.recorder->actions.clear();
    d.provider.emulateExternalEvent();
    d.settle();
    std::vector<GestureType> gestures;
    for (const QVariant& g : d.recorder->payloads(ActionType::GestureEvent))
        gestures.push_back(g.value<GestureEvent>().type);
    EXPECT_EQ(gestures, (std::vector<GestureType>{TouchBegin, TouchEnd, Tap}));
}

// A missing archive and one that does not parse are each named once, with the engine's reason.
TEST_F(CoreStoreTest, ALensThatCannotRunIsNamedOnceTheThreadAnswers) {
    const QuorTesting::TempFolder folder;
    const QString broken = QString::fromStdString(folder.file("broken.lns"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a lens archive");
    }
    d.start({store});
    QSignalSpy failed(store.get(), &CoreStore::lensLoadFailed);
    d.provider.setCoreProcessingLens("none", "");
    d.provider.setCoreProcessingLens("missing", QString::fromStdString(folder.path()) + "/missing.lns");
    d.provider.setCoreProcessingLens("broken", broken);
    d.provider.setCoreProcessingLens("off", "");
    d.settle();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return failed.count() >= 2; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(failed.count(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(failed[i][0].toString(), i == 0 ? "missing" : "broken");
        EXPECT_FALSE(failed[i][1].toString().isEmpty()) << "no reason for " << i;
    }
}

TEST_F(CoreStoreTest, RecorderStatesFollowRequestsAndReports) {
    using R = Recorder::RecorderState;
    QuorTesting::TempFolder folder;
    const auto path = [&](const char* name) { return QString::fromStdString(folder.file(name)); };
    d.start({store});
    CoreService* service = CoreStoreTestAccess::service(*store);
    d.provider.captureScreenshot(RecordingSaveMode::CustomRecordingSave);
    d.settle();
    EXPECT_EQ(store->getRecorderState(), R::CapturingScreenshot);
    emit service->screenshotReady(path("photo.jpg"));
    EXPECT_EQ(store->getRecorderState(), R::ReadyToSaveScreenshot);
    EXPECT_EQ(store->getCapturedScreenshotUrl(), QUrl::fromLocalFile(path("photo.jpg")));

    // A recording stopped before it started ends in Default and its late file is dropped.
    d.provider.toggleVideoCapture(RecordingSaveMode::CustomRecordingSave);
    d.settle();
    EXPECT_EQ(store->getRecorderState(), R::PreparingToRecordVideo);
    EXPECT_TRUE(store->getCapturedScreenshotUrl().isEmpty());
    d.provider.toggleVideoCapture(RecordingSaveMode::CustomRecordingSave);
    d.settle();
    EXPECT_EQ(store->getRecorderState(), R::Default);
    emit service->videoRecordingStarted();
    emit service->videoReady(path("late.mp4"));
    EXPECT_EQ(store->getRecorderState(), R::Default);
    EXPECT_TRUE(store->getCapturedVideoUrl().isEmpty());
    EXPECT_EQ(store->getLastVideoCaptureDurationDisplay(), 0);

    d.provider.startVideoCapture();
    d.settle();
    emit service->videoRecordingStarted();
    EXPECT_EQ(store->getRecorderState(), R::RecordingVideo);
    d.provider.stopVideoCapture(RecordingSaveMode::CustomRecordingSave);
    d.settle();
    EXPECT_EQ(store->getRecorderState(), R::RecordingVideo);
    emit service->videoReady(path("video.mp4"));
    EXPECT_EQ(store->getRecorderState(), R::ReadyToSaveVideo);
    EXPECT_EQ(store->getCapturedVideoUrl(), QUrl::fromLocalFile(path("video.mp4")));
    EXPECT_GE(store->getLastVideoCaptureDurationDisplay(), 0);
    d.provider.discardVideoCapture();
    d.settle();
    EXPECT_EQ(store->getRecorderState(), R::Default);
    EXPECT_TRUE(store->getCapturedVideoUrl().isEmpty());
}

TEST_F(CoreStoreTest, ADefaultPhotoThatCannotBeSavedIsReportedAsAWarning) {
    QuorTesting::TempFolder folder;
    d.start({store});
    d.provider.captureScreenshot(RecordingSaveMode::DefaultRecordingSave);
    d.settle();
    // No frame was taken, so the processing thread has nothing to save.
    emit CoreStoreTestAccess::service(*store)->screenshotReady(QString::fromStdString(folder.file("none.jpg")));
    EXPECT_EQ(store->getRecorderState(), Recorder::Default);
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return !d.recorder->payloads(ActionType::ShowPopupMessage).empty(); }));
    const auto message = d.recorder->payloads(ActionType::ShowPopupMessage)[0].value<PopupMessage>();
    EXPECT_EQ(message.type, MessageType::Warning);
    EXPECT_TRUE(message.text.startsWith("Photo could not be saved to ")) << message.text.toStdString();
}

// Requests made while the processing thread is still making its worker are
// not lost: a lens set at once reaches the worker, which reports its failure.
TEST_F(CoreStoreTest, RequestsMadeBeforeTheWorkerIsReadyReachIt) {
    QuorTesting::QtLogCapture log;
    CoreStore fresh(d.provider, std::make_shared<LensInfoStorage>(), nullptr);
    fresh.setLens("early", "/no/such/lens.lns");
    EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return log.contains("Lens not loaded exception"); }));
}

// Shortcut photos taken one right after another, each requested as soon as the
// store has chosen the previous name, without waiting for that photo to be
// saved: every one gets a file of its own and none replaces a file that was there.
TEST_F(CoreStoreTest, ShortcutPhotosTakenBackToBackEachGetTheirOwnFile) {
    QuorTesting::TempFolder home;
    // The program's later tests save to the program's own home again.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path() + "/.config"));
    const std::string earlier = home.write("Pictures/Quor Camera Photo.jpg", "earlier");
    d.start({store});
    session(true);

    constexpr int PHOTOS = 4;
    int requested = 1;
    QObject::connect(store.get(), &CoreStore::recorderStateChanged, [&] {
        if (store->getRecorderState() == Recorder::Default && requested < PHOTOS) {
            ++requested;
            QMetaObject::invokeMethod(
                store.get(), [&] { d.provider.captureScreenshot(RecordingSaveMode::DefaultRecordingSave); },
                Qt::QueuedConnection);
        }
    });
    d.provider.captureScreenshot(RecordingSaveMode::DefaultRecordingSave);
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return d.recorder->payloads(ActionType::ShowPopupMessage).size() >= size_t(PHOTOS); }));

    std::vector<std::string> saved;
    for (const QVariant& payload : d.recorder->payloads(ActionType::ShowPopupMessage)) {
        const auto message = payload.value<PopupMessage>();
        EXPECT_EQ(message.type, MessageType::Info) << message.text.toStdString();
        saved.push_back(message.text.toStdString());
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"Photo was saved to Pictures/Quor Camera Photo 2.jpg",
                                               "Photo was saved to Pictures/Quor Camera Photo 3.jpg",
                                               "Photo was saved to Pictures/Quor Camera Photo 4.jpg",
                                               "Photo was saved to Pictures/Quor Camera Photo 5.jpg"}));
    EXPECT_EQ(QuorTesting::TempFolder::read(earlier), "earlier");
    for (int n = 2; n <= PHOTOS + 1; ++n) {
        const std::string photo =
            QuorTesting::TempFolder::read(home.file("Pictures/Quor Camera Photo " + std::to_string(n) + ".jpg"));
        EXPECT_EQ(photo.substr(0, 2), "\xFF\xD8") << "photo " << n << " is a JPEG";
    }
    session(false);
}

// A recording through the real processing thread, microphone and writer: the
// file under review shows the camera's frames on the camera's own clock, from
// its first frame to the newest frame the recorder was given, with sound. The
// store hears of the start, and the recorder of the stop, through messages
// between threads that a loaded machine may take seconds to carry, so the file
// is held against the frames the processing thread tells it has processed (each
// given to the recorder before it is told), never against the store's clock.
TEST_F(CoreStoreTest, ARecordingIsReviewedAsAFileOfItsLengthWithPictureAndSound) {
    constexpr int RECORDED_FRAMES = 30;
    constexpr double RECORDED_SECONDS = 2.0;
    constexpr double MILLISECOND_TICKS = 0.002;  // the file counts time in milliseconds
    // The file ends with its sound's last block or its picture's last frame.
    constexpr double LAST_BLOCK = 0.1;
    // Each step is waited for; a starved machine takes a second or more for a frame.
    constexpr auto HUNG_AFTER = std::chrono::minutes(4);
    using Clock = std::chrono::steady_clock;
    namespace Pattern = Platform::Capture::SyntheticPattern;

    // Filled on the camera's and the processing thread, which may outlive this body.
    struct Seen {
        std::mutex mutex;
        std::vector<double> cameraTimes;         // by frame counter, in camera seconds
        std::vector<double> processed;           // the timestamps of the frames processed, in order
        std::optional<size_t> processedAtStart;  // how many when the processing thread heard of the start
    };
    const auto seen = std::make_shared<Seen>();
    auto camera = std::make_shared<Platform::Capture::SyntheticCamera>("Desk Camera");
    camera->setFrameListener([seen](uint64_t counter, double seconds) {
        std::lock_guard lock(seen->mutex);
        seen->cameraTimes.resize(std::max<size_t>(seen->cameraTimes.size(), counter + 1));
        seen->cameraTimes[counter] = seconds;
    });
    const auto unlisten = qScopeGuard([&] { camera->setFrameListener(nullptr); });
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
    Platform::AudioQueue::setInputSourceForTesting([] { return Platform::AudioQueue::makeSineSource(); });
    const auto silence = qScopeGuard([] { Platform::AudioQueue::setInputSourceForTesting(nullptr); });
    store = CoreStoreTestAccess::make(d.provider, std::make_shared<LensInfoStorage>(), nullptr, [seen] {
        auto* worker = new CoreServiceWorker(nullptr);
        QObject::connect(worker, &CoreServiceWorker::frameProcessed, [seen](double timestamp) {
            std::lock_guard lock(seen->mutex);
            seen->processed.push_back(timestamp);
        });
        QObject::connect(worker, &CoreServiceWorker::videoRecordingStarted, [seen] {
            std::lock_guard lock(seen->mutex);
            seen->processedAtStart = seen->processed.size();
        });
        return worker;
    });
    bool ready = false;
    QObject::connect(CoreStoreTestAccess::service(*store), &CoreService::started, [&ready] { ready = true; });
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready; }, HUNG_AFTER));
    const auto newestProcessed = [&] {
        std::lock_guard lock(seen->mutex);
        return seen->processed.empty() ? 0.0 : seen->processed.back();
    };
    d.start({store});
    session(true);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return camera->framesDelivered() > 5; }, HUNG_AFTER));
    const auto askedToStart = Clock::now();
    d.provider.startVideoCapture();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return store->getRecorderState() == Recorder::RecordingVideo; },
                                                HUNG_AFTER));
    const auto seenRecording = Clock::now();
    // Every frame processed after the start went to the recorder; the first frame
    // it wrote was processed before the processing thread heard of the start.
    double newestAtStart = 0;
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] {
            std::lock_guard lock(seen->mutex);
            if (!seen->processedAtStart)
                return false;
            newestAtStart = seen->processed[*seen->processedAtStart - 1];
            return seen->processed.size() >= *seen->processedAtStart + RECORDED_FRAMES &&
                   seen->processed.back() - newestAtStart >= RECORDED_SECONDS;
        },
        HUNG_AFTER));
    const double givenBeforeStop = newestProcessed();
    const auto askedToStop = Clock::now();
    d.provider.stopVideoCapture(RecordingSaveMode::CustomRecordingSave);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return store->getRecorderState() == Recorder::ReadyToSaveVideo; },
                                                HUNG_AFTER));
    const auto seenReady = Clock::now();
    // Camera and microphone stamp what they take with this clock.
    const double readySeconds = std::chrono::duration<double>(seenReady.time_since_epoch()).count();

    const QString file = store->getCapturedVideoUrl().toLocalFile();
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    auto asset = Platform::AV::Asset::withFilePath(file.toStdString());
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    auto video = asset->tracksWithMediaType(Platform::AV::MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, 1280);
    EXPECT_EQ(video[0].height, 720);
    EXPECT_EQ(asset->tracksWithMediaType(Platform::AV::MediaType::Audio).size(), 1u);
    std::string error;
    auto reader = Platform::AV::AssetReader::create(asset, kCVPixelFormatType_32BGRA, error);
    ASSERT_TRUE(reader) << error;
    std::vector<std::pair<double, uint32_t>> frames;  // time in the file, camera counter
    while (auto frame = reader->copyNextFrame()) {
        CVPixelBufferLockBaseAddress(frame->buffer, kCVPixelBufferLock_ReadOnly);
        frames.emplace_back(
            frame->time, Pattern::readCounter(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(frame->buffer)),
                                              1280, 720, CVPixelBufferGetBytesPerRow(frame->buffer), Pattern::BGRA));
        CVPixelBufferUnlockBaseAddress(frame->buffer, kCVPixelBufferLock_ReadOnly);
        CVPixelBufferRelease(frame->buffer);
    }

    // The recorder stays live as the pipeline does: while it writes a frame, newer ones
    // replace each other, so how many frames the file holds depends on the machine's
    // pace; a write is quick next to processing a frame, so there are several. Each is
    // a camera frame, newer than the one before, at its camera time.
    const std::vector<double> cameraTimes = [&] {
        std::lock_guard lock(seen->mutex);
        return seen->cameraTimes;
    }();
    ASSERT_GE(frames.size(), 2u);
    for (const auto& [time, counter] : frames)
        ASSERT_LT(counter, cameraTimes.size()) << "a camera frame at " << time;
    const double start = cameraTimes[frames.front().second];
    EXPECT_LE(start, newestAtStart + MILLISECOND_TICKS);
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(frames[i].second, frames[i - 1].second) << "frame " << i;
        }
        EXPECT_NEAR(frames[i].first, cameraTimes[frames[i].second] - start, MILLISECOND_TICKS) << "frame " << i;
    }
    // Its picture runs to the newest frame the recorder was given, at least the last one
    // processed before the stop was asked; picture and sound hold nothing from after the
    // file was ready (sound counted from before its first frame would).
    const double seconds = CMTimeGetSeconds(asset->duration());
    EXPECT_GE(seconds, givenBeforeStop - start - MILLISECOND_TICKS);
    EXPECT_LE(seconds, readySeconds - start + LAST_BLOCK);
    // The review shows how long the store recorded: from the start it heard of to the stop it asked.
    const double shown = store->getLastVideoCaptureDurationDisplay() / 1000.0;
    EXPECT_GE(shown, std::chrono::duration<double>(askedToStop - seenRecording).count() - MILLISECOND_TICKS);
    EXPECT_LE(shown, std::chrono::duration<double>(seenReady - askedToStart).count() + MILLISECOND_TICKS);
    d.provider.discardVideoCapture();
    d.settle();
}

// Without a microphone the video still records, without sound, and the message
// popup says so and why in words; the failed step goes to the log.
TEST_F(CoreStoreTest, ARecordingWithoutAMicrophoneSaysItsVideoHasNoSound) {
    QuorTesting::QtLogCapture log;
    auto camera = std::make_shared<Platform::Capture::SyntheticCamera>("Desk Camera");
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
    Platform::AudioQueue::setInputSourceForTesting([] { return Platform::AudioQueue::makeSineSource(true); });
    const auto silence = qScopeGuard([] { Platform::AudioQueue::setInputSourceForTesting(nullptr); });
    d.start({store});
    session(true);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return camera->framesDelivered() > 5; }));
    d.provider.startVideoCapture();
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return !d.recorder->payloads(ActionType::ShowPopupMessage).empty(); }));
    const auto message = d.recorder->payloads(ActionType::ShowPopupMessage)[0].value<PopupMessage>();
    EXPECT_EQ(message.type, MessageType::Warning);
    EXPECT_EQ(message.text, "The video has no sound: no microphone was found.");
    EXPECT_EQ(log.count(QStringLiteral("Recording without sound: Can't start audio queue: !dev")), 1u)
        << log.joined().toStdString();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return store->getRecorderState() == Recorder::RecordingVideo; }));
    const uint64_t started = camera->framesDelivered();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return camera->framesDelivered() > started + 20; }));
    d.provider.stopVideoCapture(RecordingSaveMode::CustomRecordingSave);
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return store->getRecorderState() == Recorder::ReadyToSaveVideo; }));
    auto asset = Platform::AV::Asset::withFilePath(store->getCapturedVideoUrl().toLocalFile().toStdString());
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    EXPECT_EQ(asset->tracksWithMediaType(Platform::AV::MediaType::Video).size(), 1u);
    EXPECT_EQ(asset->tracksWithMediaType(Platform::AV::MediaType::Audio).size(), 0u);
    d.provider.discardVideoCapture();
    d.settle();
}

// A recording that cannot make its file ends in the warning banner, not in review.
TEST_F(CoreStoreTest, ARecordingWithoutAFileIsReportedAsAWarning) {
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/proc");  // a folder where no file can be made
    const auto restore = qScopeGuard([&] { tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp); });
    // The recorder takes its folder when the processing thread makes it.
    store = std::make_shared<CoreStore>(d.provider, std::make_shared<LensInfoStorage>(), nullptr);
    bool ready = false;
    QObject::connect(CoreStoreTestAccess::service(*store), &CoreService::started, [&ready] { ready = true; });
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready; }));
    d.start({store});
    session(true);
    d.provider.startVideoCapture();
    // A machine without a microphone also says the video has no sound: the
    // failure is the message looked for.
    const auto failure = [&]() -> std::optional<PopupMessage> {
        for (const QVariant& payload : d.recorder->payloads(ActionType::ShowPopupMessage))
            if (!payload.value<PopupMessage>().text.startsWith("The video has no sound"))
                return payload.value<PopupMessage>();
        return std::nullopt;
    };
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return failure().has_value(); }));
    EXPECT_EQ(store->getRecorderState(), Recorder::Default);
    EXPECT_TRUE(store->getCapturedVideoUrl().isEmpty());
    const auto message = *failure();
    EXPECT_EQ(message.type, MessageType::Warning);
    EXPECT_EQ(message.text, "Video could not be recorded");
}

// The photo the user saved is shown from its new place only once it is there.
TEST_F(CoreStoreTest, ASavedPhotoIsShownFromItsFileOnceWritten) {
    QuorTesting::TempFolder folder;
    d.start({store});
    session(true);
    d.provider.captureScreenshot(RecordingSaveMode::CustomRecordingSave);
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return store->getRecorderState() == Recorder::ReadyToSaveScreenshot; }));
    std::vector<bool> shownExisting;
    QObject::connect(store.get(), &CoreStore::capturedScreenshotUrlChanged,
                     [&] { shownExisting.push_back(QFile::exists(store->getCapturedScreenshotUrl().toLocalFile())); });
    const QString target = QString::fromStdString(folder.path()) + "/Chosen.jpg";
    d.provider.saveScreenshot(QUrl::fromLocalFile(target));
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return store->getCapturedScreenshotUrl() == QUrl::fromLocalFile(target); }));
    EXPECT_EQ(shownExisting, std::vector<bool>{true});
}

}  // namespace
