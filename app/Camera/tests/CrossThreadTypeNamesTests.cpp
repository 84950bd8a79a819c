// The camera's values that cross threads queued are known to Qt under the names
// its signals spell, and under those names only, so a queued connection made by
// name still finds the type.
#include <QMetaMethod>
#include <QMetaType>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "app/Camera/BaseStreamGrabber.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/VideoRecorder.h"
#include "app/Camera/VideoStreamQuality.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/MetaTypeNames.h"

namespace VCam {

// Checks that the types carried by the camera's signals can be found by the exact text in those
// signals' signatures. The sender and receiver are a matched pair whose signals and slots spell
// the types as the camera's classes do, and the fixture registers the types before each test. The
// tests go from the registered names, to the signatures of the real classes, to delivery over
// string-based queued connections. Both classes use Q_OBJECT inside a .cpp file, so the .moc file
// included at the end must stay.
class NamedTypesSender : public QObject {
    Q_OBJECT
signals:
    // moc records parameter types as they are written here. Spelling this one
    // VCam::VideoStreamQuality would change the signature, and the SIGNAL() text in the connection
    // test would no longer match.
    void quality(const VideoStreamQuality& quality);
    void state(VideoRecorder::RecorderState state);
    void frame(std::shared_ptr<BV::Image> frame);
    void samples(std::shared_ptr<std::vector<char>> samples);
};

class NamedTypesReceiver : public QObject {
    Q_OBJECT
public slots:
    void onQuality(const VideoStreamQuality& value) { quality = value; }
    void onState(VideoRecorder::RecorderState value) { state = value; }
    void onFrame(std::shared_ptr<BV::Image> value) { frame = std::move(value); }
    void onSamples(std::shared_ptr<std::vector<char>> value) { samples = std::move(value); }

public:
    // These start out different from what the test sends (state is Idle, the pointers are null),
    // so a value that never arrives shows up in the comparison.
    VideoStreamQuality quality;
    VideoRecorder::RecorderState state = VideoRecorder::Idle;
    std::shared_ptr<BV::Image> frame;
    std::shared_ptr<std::vector<char>> samples;
};

}  // namespace VCam

namespace {

using VCam::VideoRecorder;
using VCam::VideoStreamQuality;

class CrossThreadTypeNames : public ::testing::Test {
protected:
    // Registration has to come before the tests look types up by name or queue them. It runs again
    // for every test in the same process, which is harmless: registering a type again gives back
    // the same id.
    void SetUp() override {
        QuorTesting::qtApplication();
        VCam::MetaTypes::registerCameraMetaTypes();
        qRegisterMetaType<VideoRecorder::RecorderState>();
        qRegisterMetaType<std::shared_ptr<BV::Image>>();
    }
};

TEST_F(CrossThreadTypeNames, EachTypeHasTheSignaturesNameAsItsOnlyName) {
    // The first column is the spelling used in the signals; the second is another spelling of the
    // same type, or nullptr where the row has none.
    const QuorTesting::MetaTypeName cases[] = {
        {"VideoStreamQuality", "VCam::VideoStreamQuality", qMetaTypeId<VideoStreamQuality>()},
        {"VideoRecorder::RecorderState", "VCam::VideoRecorder::RecorderState",
         qMetaTypeId<VideoRecorder::RecorderState>()},
        {"std::shared_ptr<BV::Image>", "std::shared_ptr<BV::ImageObjC>", qMetaTypeId<std::shared_ptr<BV::Image>>()},
        {"std::shared_ptr<std::vector<char>>", nullptr, qMetaTypeId<std::shared_ptr<std::vector<char>>>()},
    };
    for (const QuorTesting::MetaTypeName& c : cases)
        QuorTesting::expectTheOnlyName(c);
    // The enumeration still converts by its enumerators' names.
    EXPECT_EQ(QVariant::fromValue(VideoRecorder::Recording).toString(), "Recording");
}

TEST_F(CrossThreadTypeNames, TheCameraSignalsSpellTheRegisteredNames) {
    struct Case {
        const QMetaObject* object;
        const char* signature;
        int id;
    };
    // The type's spelling here must match the class's own declaration, because the lookup below
    // compares text. Only the first parameter is checked, so the trailing double in some rows
    // serves just to find the method.
    const Case cases[] = {
        {&VCam::CoreService::staticMetaObject, "activeInputCameraResolutionChanged(VideoStreamQuality)",
         qMetaTypeId<VideoStreamQuality>()},
        {&VCam::CoreService::staticMetaObject, "setInputCameraResolution(VideoStreamQuality)",
         qMetaTypeId<VideoStreamQuality>()},
        {&VCam::CoreServiceWorker::staticMetaObject, "activeInputCameraResolutionChanged(VideoStreamQuality)",
         qMetaTypeId<VideoStreamQuality>()},
        {&VCam::BaseStreamGrabber::staticMetaObject, "streamResolutionChanged(VideoStreamQuality)",
         qMetaTypeId<VideoStreamQuality>()},
        {&VideoRecorder::staticMetaObject, "stateChanged(VideoRecorder::RecorderState)",
         qMetaTypeId<VideoRecorder::RecorderState>()},
        {&VideoRecorder::staticMetaObject, "updateFrame(std::shared_ptr<BV::Image>,double)",
         qMetaTypeId<std::shared_ptr<BV::Image>>()},
        {&VideoRecorder::staticMetaObject, "addAudioData(std::shared_ptr<std::vector<char>>,double)",
         qMetaTypeId<std::shared_ptr<std::vector<char>>>()},
        {&VCam::MicrophoneStreamGrabber::staticMetaObject, "dataReceived(std::shared_ptr<std::vector<char>>,double)",
         qMetaTypeId<std::shared_ptr<std::vector<char>>>()},
    };
    for (const Case& c : cases) {
        // indexOfMethod expects a normalized signature and returns -1 when no method has that
        // text. The assertion stops the test there, before method() is called with a bad index.
        const int index = c.object->indexOfMethod(QMetaObject::normalizedSignature(c.signature));
        ASSERT_GE(index, 0) << c.object->className() << "::" << c.signature;
        // parameterType gives QMetaType::UnknownType when the recorded name isn't registered, so
        // equal ids show that the name leads to the intended type.
        EXPECT_EQ(c.object->method(index).parameterType(0), c.id) << c.object->className() << "::" << c.signature;
    }
}

TEST_F(CrossThreadTypeNames, ConnectionsMadeByNameDeliverEachTypeAcrossThreads) {
    VCam::NamedTypesSender sender;
    VCam::NamedTypesReceiver receiver;
    // SIGNAL and SLOT turn the signatures into strings that are matched at run time, so a
    // misspelling still compiles and shows only as a failed connect. A queued connection also
    // needs the registered type to copy the argument into an event.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(quality(VideoStreamQuality)), &receiver,
                                 SLOT(onQuality(VideoStreamQuality)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(state(VideoRecorder::RecorderState)), &receiver,
                                 SLOT(onState(VideoRecorder::RecorderState)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(frame(std::shared_ptr<BV::Image>)), &receiver,
                                 SLOT(onFrame(std::shared_ptr<BV::Image>)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(samples(std::shared_ptr<std::vector<char>>)), &receiver,
                                 SLOT(onSamples(std::shared_ptr<std::vector<char>>)), Qt::QueuedConnection));
    auto image = std::make_shared<BV::Image>(4, 2, BV::ColorSpace::BGRA, false);
    auto block = std::make_shared<std::vector<char>>(3, 'x');
    std::unique_ptr<QThread> thread(QThread::create([&] {
        emit sender.quality(VideoStreamQuality(1280, 720, 30));
        emit sender.state(VideoRecorder::Recording);
        emit sender.frame(image);
        emit sender.samples(block);
    }));
    thread->start();
    // The wait ensures that all four signals have been emitted before any is handled, and that the
    // lambda has finished with the locals it captures by reference.
    thread->wait();
    // The samples are emitted last and queued events for one receiver arrive in order, so once
    // they are here the other three values are too.
    EXPECT_TRUE(QuorTesting::processEventsUntil([&receiver] { return receiver.samples != nullptr; }));
    EXPECT_EQ(receiver.quality, VideoStreamQuality(1280, 720, 30));
    EXPECT_EQ(receiver.state, VideoRecorder::Recording);
    // Shared pointers compare by address: the receiver must hold the very image that was sent, not
    // a copy of its pixels.
    EXPECT_EQ(receiver.frame, image);
    EXPECT_EQ(receiver.samples, block);

    // A queued call spelled with the same names reaches the slot too.
    ASSERT_TRUE(QMetaObject::invokeMethod(&receiver, "onQuality", Qt::QueuedConnection,
                                          Q_ARG(VideoStreamQuality, VideoStreamQuality(640, 480, 15))));
    // The receiver still holds 1280x720 at 30 from the signal, so waiting for 640x480 at 15 can
    // succeed only through this second call.
    EXPECT_TRUE(
        QuorTesting::processEventsUntil([&receiver] { return receiver.quality == VideoStreamQuality(640, 480, 15); }));
}

}  // namespace

#include "CrossThreadTypeNamesTests.moc"
