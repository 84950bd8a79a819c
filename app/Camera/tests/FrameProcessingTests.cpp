// The worker's frame road with a recording virtual camera: engine failures,
// scaling, the overlay, photos, and what happens without a consumer.
#include <QDir>
#include <QFile>
#include <QPainter>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Common/Log.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreServiceWorker.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

namespace Pattern = Platform::Capture::SyntheticPattern;

class RecordingVirtualCam : public VCam::IVirtualCamService {
public:
    bool install() override { return true; }
    bool isInstalled() override { return true; }
    bool start(SessionCallback callback) override {
        session = std::move(callback);
        return true;
    }
    void setRelayCallback(RelayCallback callback) override { relay = std::move(callback); }
    bool setFormat(const VCam::VirtualCamFormat&) override { return false; }
    bool getFormat(VCam::VirtualCamFormat&) override { return false; }
    bool writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) override {
        frames.emplace_back(data.get(), data.get() + size);
        return true;
    }
    SessionCallback session;
    RelayCallback relay;
    std::vector<std::vector<uint8_t>> frames;
};

// The engine fails while `failures` is above 0.
class FailingWorker : public VCam::CoreServiceWorker {
public:
    FailingWorker(std::shared_ptr<VCam::IVirtualCamService> output) : CoreServiceWorker(nullptr, std::move(output)) {}
    int failures = 0;
    int engineCalls = 0;
    using CoreServiceWorker::currentEffect;

protected:
    std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame) override {
        ++engineCalls;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("the engine failed");
        }
        return CoreServiceWorker::applyEffect(frame);
    }
};

QImage syntheticFrame(int width, int height, uint64_t counter) {
    QImage bgra(width, height, QImage::Format_ARGB32);  // B, G, R, A in memory on little-endian
    Pattern::draw(bgra.bits(), width, height, bgra.bytesPerLine(), counter);
    return bgra.convertToFormat(QImage::Format_RGBA8888);
}

class FrameProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        worker = std::make_unique<FailingWorker>(output);
        worker->init();
        QObject::connect(worker.get(), &VCam::CoreServiceWorker::frameReady,
                         [this](std::shared_ptr<VCam::OpenGLTexture> t) { previews.push_back(t); });
        QObject::connect(worker.get(), &VCam::CoreServiceWorker::frameScalingChanged,
                         [this](bool s) { scalingSignals.push_back(s); });
        QObject::connect(worker.get(), &VCam::CoreServiceWorker::screenshotReady,
                         [this](const QString& p) { photos.push_back(p); });
    }
    void TearDown() override {
        previews.clear();
        worker.reset();
    }
    void consumerStarts() { output->session(true, "Host"); }
    const std::vector<uint8_t>& lastWritten() { return output->frames.back(); }

    QuorTesting::QtLogCapture messages;
    std::shared_ptr<RecordingVirtualCam> output = std::make_shared<RecordingVirtualCam>();
    std::unique_ptr<FailingWorker> worker;
    std::vector<std::shared_ptr<VCam::OpenGLTexture>> previews;
    std::vector<bool> scalingSignals;
    std::vector<QString> photos;
};

TEST_F(FrameProcessingTest, WithoutAConsumerTheEngineRunsAndThePreviewUpdatesButNothingIsWritten) {
    for (int i = 0; i < 3; ++i)
        worker->processFrame(syntheticFrame(1280, 720, i), i / 30.0);
    EXPECT_EQ(worker->engineCalls, 3);
    EXPECT_EQ(previews.size(), 3u);
    EXPECT_TRUE(output->frames.empty());
    ASSERT_TRUE(previews.back());
    EXPECT_EQ(previews.back()->getWidth(), 1280);
    EXPECT_NE(previews[1]->getTextureId(), previews[2]->getTextureId()) << "live copies share a name";
}

// A preview that takes no frames for a while (its thread busy elsewhere) is sent only a few,
// which bounds the textures kept for it; once it lets them go it gets every frame again.
// What the relay's writer reports reaches the window (the signal) and the log: the missing
// relay at start, one that stops answering, and one that answers again.
TEST_F(FrameProcessingTest, TheWindowAndTheLogAreToldWhenTheRelayStopsAndStartsAnswering) {
    std::vector<bool> told;
    QObject::connect(worker.get(), &VCam::CoreServiceWorker::relayAnswersChanged,
                     [&](bool answers) { told.push_back(answers); });
    ASSERT_TRUE(output->relay);
    for (bool answers : {false, true, false, true})
        output->relay(answers);
    EXPECT_EQ(told, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(messages.count("No frame relay answers on"), 1u);
    EXPECT_EQ(messages.count("does not answer any more"), 1u);
    EXPECT_EQ(messages.count("answers again"), 2u);
}

TEST_F(FrameProcessingTest, APreviewThatLetsNoFrameGoIsSentOnlyAFew) {
    for (int i = 0; i < 40; ++i)
        worker->processFrame(syntheticFrame(1280, 720, i), i / 30.0);
    EXPECT_EQ(worker->engineCalls, 40);
    EXPECT_GE(previews.size(), 2u);
    EXPECT_LE(previews.size(), 8u);
    previews.clear();
    QuorTesting::drainEvents();  // the releases reach the holder
    for (int i = 40; i < 43; ++i)
        worker->processFrame(syntheticFrame(1280, 720, i), i / 30.0);
    EXPECT_EQ(previews.size(), 3u);
}

TEST_F(FrameProcessingTest, EachFrameChargesOnlyTheStagesItPasses) {
    using VCam::FrameStage;
    VCam::FrameStageTimes& times = worker->stageTimes();
    const auto charged = [&](FrameStage stage) { return times.seconds(stage) > 0; };
    // Without a consumer nothing is read or written; a failed engine call is still the engine's.
    worker->failures = 1;
    for (int i = 0; i < 2; ++i)
        worker->processFrame(syntheticFrame(1280, 720, i), i / 30.0);
    EXPECT_EQ(times.frames(), 2u);
    EXPECT_TRUE(charged(FrameStage::Engine));
    EXPECT_TRUE(charged(FrameStage::Preview));
    EXPECT_FALSE(charged(FrameStage::Read));
    EXPECT_FALSE(charged(FrameStage::Output));

    times.reset();
    times.setSettling(true);
    consumerStarts();
    worker->processFrame(syntheticFrame(1280, 720, 2), 2 / 30.0);
    EXPECT_EQ(times.frames(), 1u);
    for (FrameStage stage : {FrameStage::Engine, FrameStage::Preview, FrameStage::Read, FrameStage::Output})
        EXPECT_TRUE(charged(stage)) << VCam::FrameStageTimes::name(stage);
    EXPECT_EQ(times.secondsPerFrame(FrameStage::Read), times.seconds(FrameStage::Read));
}

TEST_F(FrameProcessingTest, AConsumerGetsTheUprightFrameAsPackedRgbWithoutScaling) {
    consumerStarts();
    EXPECT_EQ(worker->consumers(), 1);
    worker->processFrame(syntheticFrame(1280, 720, 77), 0);
    ASSERT_EQ(output->frames.size(), 1u);
    ASSERT_EQ(lastWritten().size(), 2764800u);
    EXPECT_TRUE(Pattern::isUpright(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB));
    EXPECT_EQ(Pattern::readCounter(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB), 77u);
    EXPECT_TRUE(scalingSignals.empty()) << "a 1280x720 frame is not announced as scaled";
    output->session(false, "Host");
    worker->processFrame(syntheticFrame(1280, 720, 78), 0);
    EXPECT_EQ(output->frames.size(), 1u);
}

TEST_F(FrameProcessingTest, LargerFramesAreScaledTo1280x720AndTheScalingIsAnnounced) {
    consumerStarts();
    worker->processFrame(syntheticFrame(1920, 1080, 5), 0);
    ASSERT_EQ(lastWritten().size(), 2764800u);
    EXPECT_TRUE(Pattern::isUpright(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB));
    EXPECT_EQ(Pattern::readCounter(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB), 5u);
    // The camera has no 1280x720 format to switch to: the scaling is announced.
    EXPECT_EQ(scalingSignals, (std::vector<bool>{true}));
    worker->processFrame(syntheticFrame(1920, 1080, 6), 0);
    EXPECT_EQ(scalingSignals.size(), 1u);
    worker->processFrame(syntheticFrame(1280, 720, 7), 0);
    EXPECT_EQ(scalingSignals, (std::vector<bool>{true, false}));
}

TEST_F(FrameProcessingTest, FiveFailuresInARowPassFramesThroughUntilTheNextLens) {
    consumerStarts();
    worker->failures = 100;
    for (int i = 0; i < 7; ++i)
        worker->processFrame(syntheticFrame(1280, 720, i), 0);
    EXPECT_EQ(worker->engineCalls, 5) << "the engine is not called after the fifth failure";
    EXPECT_EQ(messages.count("the engine failed"), 5u);
    EXPECT_EQ(messages.count("Max frame processing fail count. Pause effect application till lens reset"), 1u);
    EXPECT_TRUE(previews.empty());
    // Every frame still reaches the output, untouched.
    ASSERT_EQ(output->frames.size(), 7u);
    EXPECT_EQ(Pattern::readCounter(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB), 6u);
    EXPECT_TRUE(Pattern::isUpright(lastWritten().data(), 1280, 720, 1280 * 3, Pattern::RGB));

    worker->failures = 0;
    worker->setLens("none", "");
    worker->processFrame(syntheticFrame(1280, 720, 8), 0);
    EXPECT_EQ(worker->engineCalls, 6);
    EXPECT_EQ(previews.size(), 1u);
}

// A lens script's print() reaches the application's log with the engine's prefix,
// though the application's engine log mask leaves user lines out; the engine's
// own name is shown as "engine", in any case.
TEST_F(FrameProcessingTest, ALensScriptsPrintLinesReachTheLog) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("printing.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.scripts.push_back(
        {"scripts/main.js",
         "script.createEvent('UpdateEvent').bind(function () { print('lens says hello to DioRel'); });",
         {},
         std::nullopt});
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("printing"), lens);
    worker->setLens("printing", QString::fromStdString(lens));
    for (int i = 0; i < 2; ++i)
        worker->processFrame(syntheticFrame(320, 180, i), i / 30.0);
    EXPECT_TRUE(messages.contains("Core: lens says hello to engine")) << messages.joined().toStdString();
    // The engine's lines reach the log untrimmed: a trailing blank line stays.
    BV_LOG_WARNING("two lines follow\n\n");
    EXPECT_TRUE(messages.contains("Core: two lines follow\n\n")) << messages.joined().toStdString();
}

// A lens's draws are warmed up only ahead of its first frame, on the camera's latest picture:
// a lens loaded before the camera runs asks for no warm-up, and neither does one loaded while
// it runs (the bridge hides its first frames) when no picture has come yet.
TEST_F(FrameProcessingTest, ALensAsksForAWarmUpOnlyWhereAPictureIsAtHandToDrawItAhead) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("plain.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("plain"), lens);
    worker->setLens("before", QString::fromStdString(lens));
    ASSERT_TRUE(worker->currentEffect());
    EXPECT_FALSE(worker->currentEffect()->isDrawWarmUpRequested());

    worker->startProcessing();
    consumerStarts();
    worker->processFrame(syntheticFrame(320, 180, 0), 0);
    worker->setLens("during", QString::fromStdString(lens));
    ASSERT_TRUE(worker->currentEffect());
    EXPECT_FALSE(worker->currentEffect()->isDrawWarmUpRequested()) << "the grabber holds no picture";
}

// The lens a switch takes off is freed once the new lens's first frame is out, not in front of
// the new lens's load; a second switch before any frame frees it then.
TEST_F(FrameProcessingTest, ALensSwitchedAwayFromIsFreedAfterTheNextLensFirstFrame) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("plain.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("plain"), lens);
    worker->startProcessing();
    consumerStarts();
    worker->setLens("first", QString::fromStdString(lens));
    worker->processFrame(syntheticFrame(320, 180, 0), 0);
    const std::weak_ptr<BV::ComplexEffect> first = worker->currentEffect();
    ASSERT_FALSE(first.expired());

    worker->setLens("second", QString::fromStdString(lens));
    EXPECT_FALSE(first.expired()) << "kept until the new lens's first frame is out";
    const std::weak_ptr<BV::ComplexEffect> second = worker->currentEffect();
    ASSERT_FALSE(second.expired());
    EXPECT_NE(second.lock(), first.lock());
    worker->setLens("third", QString::fromStdString(lens));
    EXPECT_TRUE(first.expired()) << "freed by the next switch, as no frame came between";
    EXPECT_FALSE(second.expired());

    worker->processFrame(syntheticFrame(320, 180, 1), 1 / 30.0);
    EXPECT_TRUE(second.expired());
    EXPECT_FALSE(worker->currentEffect() == nullptr);
}

// The live webcam runs a Rotation-mode lens from the application's synthetic
// motion source (still and upright): the camera, turned 40 degrees in the scene
// file, is set upright by the device's attitude on every frame.
TEST_F(FrameProcessingTest, ARotationModeLensFollowsTheSyntheticMotionOnTheLiveWebcam) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("rotation.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    BV::Diorel::Infrastructure::SceneLensDeviceTracking tracking;
    tracking.mode = 0;
    tracking.startEulerDegrees = {0.0f, 40.0f, 0.0f};
    description.deviceTracking = tracking;
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("rotation"), lens);
    worker->setLens("rotation", QString::fromStdString(lens));
    for (int i = 0; i < 3; ++i)
        worker->processFrame(syntheticFrame(640, 360, i), i / 30.0);
    std::vector<std::array<float, 4>> rotations;
    for (const QString& message : messages.messages()) {
        const qsizetype at = message.indexOf(QLatin1String("device rotation "));
        if (at < 0)
            continue;
        const QStringList words = message.mid(at).split(QLatin1Char(' '));
        ASSERT_GE(words.size(), 6) << message.toStdString();
        rotations.push_back({words[2].toFloat(), words[3].toFloat(), words[4].toFloat(), words[5].toFloat()});
    }
    ASSERT_EQ(rotations.size(), 3u) << messages.joined().toStdString();
    for (const auto& q : rotations) {
        EXPECT_NEAR(std::abs(q[0]), 1.0f, 1e-4f);
        EXPECT_NEAR(q[1], 0.0f, 1e-3f);
        EXPECT_NEAR(q[2], 0.0f, 1e-3f);
        EXPECT_NEAR(q[3], 0.0f, 1e-3f);
    }
}

// The desktop host answers no URI requests: a location-marker lens cannot ask which
// markers its place has, says so once and gives up, while its frames go on.
TEST_F(FrameProcessingTest, ALocationMarkerLensFailsForWantOfAUriDelegate) {
    QuorTesting::TempFolder folder;
    const std::string lens = folder.file("location.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.locationMarkerId = "place-1";
    BV::Diorel::Infrastructure::SceneLensScript script;
    script.fileName = "Scripts/location.js";
    script.source =
        "var c = null;"
        "for (var i = 0; i < scene.getRootObjectsCount(); ++i)"
        " c = c || scene.getRootObject(i).getComponent('Component.DeviceLocationTrackingComponent');"
        "script.createEvent('UpdateEvent').bind(function () {"
        " print('location ' + c.distanceToLocation + ' ' + c.locationProximityStatus + ' ' + c.isTracking()); });";
    description.scripts.push_back(script);
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("location"), lens);
    const QString failure = QStringLiteral("[DLTC] Could not retrieve UriDelegate when attempting to load ");
    const std::size_t whileWriting = messages.count(failure);
    worker->setLens("location", QString::fromStdString(lens));
    for (int i = 0; i < 3; ++i)
        worker->processFrame(syntheticFrame(640, 360, i), i / 30.0);
    EXPECT_EQ(messages.count(failure), whileWriting + 1) << messages.joined().toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("location -1 0 false")), 3u) << messages.joined().toStdString();
}

TEST_F(FrameProcessingTest, FewerThanFiveFailuresInARowDoNotPause) {
    worker->failures = 4;
    for (int i = 0; i < 4; ++i)
        worker->processFrame(syntheticFrame(640, 360, i), 0);
    worker->processFrame(syntheticFrame(640, 360, 4), 0);  // succeeds, the count starts again
    worker->failures = 4;
    for (int i = 0; i < 5; ++i)
        worker->processFrame(syntheticFrame(640, 360, i), 0);
    EXPECT_EQ(worker->engineCalls, 10);
    EXPECT_EQ(messages.count("Max frame processing fail count"), 0u);
}

TEST_F(FrameProcessingTest, TheOverlaySitsInTheBottomCornerAndMirrorsToTheLeft) {
    consumerStarts();
    QImage red(300, 200, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    worker->setOverlayImage(red);
    QImage black(1280, 720, QImage::Format_RGBA8888);
    black.fill(Qt::black);
    auto pixel = [&](int x, int y) {
        const uint8_t* p = lastWritten().data() + (size_t(y) * 1280 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> RED{255, 0, 0}, BLACK{0, 0, 0};
    worker->processFrame(black, 0);
    EXPECT_EQ(pixel(1120 + 75, 560 + 75), RED);
    EXPECT_EQ(pixel(1120 + 2, 560 + 2), RED);
    EXPECT_EQ(pixel(1120 - 3, 560 + 75), BLACK);
    EXPECT_EQ(pixel(1275, 715), BLACK) << "the margin stays free";
    worker->setMirrorOverlay(true);
    worker->processFrame(black, 0);
    EXPECT_EQ(pixel(10 + 75, 560 + 75), RED);
    EXPECT_EQ(pixel(1120 + 75, 560 + 75), BLACK);
    worker->setOverlayImage(QImage());
    worker->processFrame(black, 0);
    EXPECT_EQ(pixel(10 + 75, 560 + 75), BLACK);
}

TEST_F(FrameProcessingTest, APhotoIsTheNextProcessedFrameAndIsSavedOnce) {
    QuorTesting::TempFolder folder;
    worker->captureScreenshot();
    worker->processFrame(syntheticFrame(1920, 1080, 3), 0);  // a photo needs the image even without a consumer
    ASSERT_EQ(photos.size(), 1u);
    QImage photo(photos[0]);
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(photo.size(), QSize(1280, 720));
    worker->processFrame(syntheticFrame(1280, 720, 4), 0);
    EXPECT_EQ(photos.size(), 1u) << "one request, one photo";

    // A place that cannot be written keeps the photo pending for another try.
    worker->saveScreenshot("/proc/no-such-place/photo.jpg");
    EXPECT_TRUE(messages.contains("Can't save the photo to"));
    const QString target = QString::fromStdString(folder.path()) + "/Quor Camera Photo.jpg";
    worker->saveScreenshot(target);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(photos[0])) << "the working copy goes once saved";
    const QString second = QString::fromStdString(folder.path()) + "/again.jpg";
    worker->saveScreenshot(second);
    EXPECT_FALSE(QFile::exists(second));

    worker->captureScreenshot();
    worker->processFrame(syntheticFrame(1280, 720, 5), 0);
    ASSERT_EQ(photos.size(), 2u);
    worker->discardScreenshot();
    EXPECT_FALSE(QFile::exists(photos[1]));
}

}  // namespace
