// The stream grabber's state machine over a scripted stream, the webcam
// stream over the synthetic camera, capture formats and their text forms.
#include <functional>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/Camera/BaseStreamGrabber.h"
#include "app/Camera/internal/ResolutionMatcher.h"
#include "app/Camera/VideoStreamQuality.h"
#include "app/Camera/internal/WebcamFrameStream.h"
#include "platform/capture/FileCamera.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using VCam::BaseStreamGrabber;
using VCam::IFrameStream;
using Format = IFrameStream::Format;

// A stream whose answers a test sets; it records the calls it gets.
class ScriptedStream : public IFrameStream {
public:
    // Lives outside the stream, because the grabber owns the stream and creates it through a
    // factory. The test changes the answers and reads the calls here, also between two openings.
    struct Script {
        bool openSucceeds = true;
        float frameRate = 200.0f;
        QImage frame;
        bool restartFlag = false;
        std::string reason;  // the failure reason it gives
        std::vector<std::string> calls;
        int opens = 0;
    };
    explicit ScriptedStream(Script& script) : script(script) {
        // Formats 1 and 2 share a size and differ in frame rate, so a choice by size alone has two
        // candidates and their order decides.
        formats_ = {{0, 640, 480, 15, 30}, {1, 1280, 720, 15, 30}, {2, 1280, 720, 60, 60}};
    }
    void setSource(const std::string& name) override { source = name; }
    std::string getSource() const override { return source; }
    bool openStream() override {
        script.calls.push_back("open");
        ++script.opens;
        // Format 1 becomes active on each opening, whatever was set before; this is where the
        // "resolution 1280x720 30 FPS" in the expected signals comes from.
        active = formats_[1];
        return script.openSucceeds;
    }
    void closeStream() override { script.calls.push_back("close"); }
    Frame getNextFrame() override {
        Frame f{script.frame, 1.5, script.restartFlag};
        // The flag is handed out once and then cleared, so setting it causes one reopening rather
        // than one at each later pull.
        script.restartFlag = false;
        return f;
    }
    float getFrameRate() const override { return script.frameRate; }
    std::vector<Format> getAvailableFormats() const override { return formats_; }
    void setFormat(const Format& format) override {
        script.calls.push_back("setFormat " + std::to_string(format.index));
        active = format;
    }
    const Format& getActiveFormat() const override { return active; }
    void pauseStream() override { script.calls.push_back("pause"); }
    void resumeStream() override { script.calls.push_back("resume"); }
    std::string failureReason() const override { return script.reason; }

private:
    // A reference, not a copy: the script has to outlive each stream built on it.
    Script& script;
    std::string source;
    // Stays invalid until the stream is opened or given a format.
    Format active = INVALID_FORMAT;
};

class StreamGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        // Qt needs these signal argument types registered before it can carry them through a
        // queued connection.
        qRegisterMetaType<VCam::BaseStreamGrabber::State>();
        qRegisterMetaType<std::vector<Format>>();
        qRegisterMetaType<VCam::VideoStreamQuality>();
        // Whatever stream the factory makes, it works on the fixture's one script, so `opens` and
        // `calls` keep counting across streams.
        grabber = std::make_unique<BaseStreamGrabber>([this] { return std::make_unique<ScriptedStream>(script); });
        grabber->start();
        QObject::connect(grabber.get(), &BaseStreamGrabber::streamOpened, [this] { seen.push_back("opened"); });
        // States are recorded as their numbers: in the expectations below "state 0" is PlayState
        // and "state 2" is StopState.
        QObject::connect(grabber.get(), &BaseStreamGrabber::streamStateChanged,
                         [this](BaseStreamGrabber::State s) { seen.push_back("state " + std::to_string(int(s))); });
        QObject::connect(grabber.get(), &BaseStreamGrabber::streamFormatsChanged, [this](const std::vector<Format>& f) {
            seen.push_back("formats " + std::to_string(f.size()));
        });
        QObject::connect(
            grabber.get(), &BaseStreamGrabber::streamResolutionChanged,
            [this](const VCam::VideoStreamQuality& q) { seen.push_back("resolution " + q.toString().toStdString()); });
        // The scripted stream stamps its frames with 1.5, so this checks that the grabber passes
        // the stream's own timestamp on unchanged.
        QObject::connect(grabber.get(), &BaseStreamGrabber::frameReady, [this](const QImage&, const double& t) {
            seen.push_back("frame");
            ++frames;
            EXPECT_EQ(t, 1.5);
        });
    }
    // Declared before the grabber and therefore destroyed after it, since the grabber's stream
    // refers to the script.
    ScriptedStream::Script script;
    std::unique_ptr<BaseStreamGrabber> grabber;
    std::vector<std::string> seen;
    int frames = 0;
};

TEST_F(StreamGrabberTest, AnOpenEmitsItsSignalsInOrderAndTicksPullTheNewestFrame) {
    script.frame = QImage(4, 4, QImage::Format_RGBA8888);
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    // No events have been processed yet, so the whole list, the first frame included, was emitted
    // inside changeStreamState. The state comes last: a listener told of playing has already seen
    // the formats, the resolution and a frame.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"opened", "formats 3", "resolution 1280x720 30 FPS", "frame", "state 0"}));
    // The timer keeps pulling on this thread.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return frames >= 4; }));
    // Asking for the current state again emits nothing.
    seen.clear();
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    EXPECT_TRUE(seen.empty());
}

TEST_F(StreamGrabberTest, AFailedOpenEmitsOnlyTheStopState) {
    script.openSucceeds = false;
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    // Nothing about formats or resolution may come from a stream that did not open, although the
    // scripted one has an active format by then.
    EXPECT_EQ(seen, (std::vector<std::string>{"state 2"}));
    EXPECT_EQ(grabber->getState(), BaseStreamGrabber::StopState);
    // Pausing while stopped reports the stop state.
    seen.clear();
    grabber->changeStreamState(BaseStreamGrabber::PauseState);
    EXPECT_EQ(seen, (std::vector<std::string>{"state 2"}));
}

// Covers the two reasons for silence separately: first the stream plays but has only a null image
// to give, then it has a picture but is paused.
TEST_F(StreamGrabberTest, NoFramesBeforeTheFirstOneNorWhilePausedAndResumingDoesNotReopen) {
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    QuorTesting::drainEvents();
    EXPECT_EQ(frames, 0);
    grabber->changeStreamState(BaseStreamGrabber::PauseState);
    // The picture arrives during the pause, so a grabber that went on pulling would raise the
    // frame count in the next drain.
    script.frame = QImage(4, 4, QImage::Format_RGBA8888);
    QuorTesting::drainEvents();
    EXPECT_EQ(frames, 0);
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return frames >= 2; }));
    EXPECT_EQ(script.opens, 1);
    // Resuming goes to the stream that was paused. A second "open" here would mean that the
    // capture was torn down and started again.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"open", "pause", "resume"}));
    grabber->changeStreamState(BaseStreamGrabber::StopState);
    EXPECT_EQ(script.calls.back(), "close");
}

// A stream asks for its own restart through a flag on a frame. The first round lets the reopening
// succeed, the second makes it fail.
TEST_F(StreamGrabberTest, ARestartFlagReopensAtTheNextTickAndAFailedReopenStopsSilently) {
    script.frame = QImage(4, 4, QImage::Format_RGBA8888);
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    script.restartFlag = true;
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return script.opens == 2; }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "opened"), 2);
    // The next restart fails to reopen: stopped, without a state signal.
    script.openSucceeds = false;
    script.restartFlag = true;
    seen.clear();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return script.opens == 3; }));
    QuorTesting::drainEvents();
    EXPECT_EQ(grabber->getState(), BaseStreamGrabber::StopState);
    // This differs from a failed opening on request, which does report state 2. After a failed
    // restart the new state is visible through getState alone.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "state 2"), 0);
}

TEST_F(StreamGrabberTest, TheStreamsFailureReasonIsAnnouncedAndClearedOnceItRuns) {
    // Collects each announcement, so the final comparison checks the number and order of changes
    // as well as the last value.
    std::vector<QString> reasons;
    QObject::connect(grabber.get(), &BaseStreamGrabber::streamFailureChanged,
                     [&](const QString& r) { reasons.push_back(r); });
    script.openSucceeds = false;
    script.reason = "Pictures of 12000x7000 are not shown";
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    EXPECT_EQ(grabber->failure(), "Pictures of 12000x7000 are not shown");
    grabber->changeStreamState(BaseStreamGrabber::StopState);
    script.openSucceeds = true;
    script.reason.clear();
    script.frame = QImage(4, 4, QImage::Format_RGBA8888);
    grabber->changeStreamState(BaseStreamGrabber::PlayState);
    EXPECT_TRUE(grabber->failure().isEmpty());
    // Stopping by itself and failing to reopen: its reason is announced.
    script.reason = "Decoding failed: End of file";
    script.openSucceeds = false;
    script.restartFlag = true;
    // The third opening is the failed restart: the first was refused, the second ran.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return script.opens == 3; }));
    EXPECT_EQ(grabber->failure(), "Decoding failed: End of file");
    // Two openings failed and one succeeded, which makes three entries; stopping in between adds
    // none of its own.
    EXPECT_EQ(reasons,
              (std::vector<QString>{"Pictures of 12000x7000 are not shown", "", "Decoding failed: End of file"}));
}

// The grabber is not playing here, yet the format goes to the stream and the resolution is
// announced. The recorded calls hold no "open", so a change of resolution does not start the
// capture.
TEST_F(StreamGrabberTest, ResolutionChangesPickTheFirstFormatOfTheSize) {
    // A frame rate of -1 accepts any rate. Formats 1 and 2 both have this size, and the earlier
    // one wins.
    EXPECT_TRUE(grabber->changeStreamResolution(VCam::VideoStreamQuality(1280, 720, -1)));
    EXPECT_EQ(script.calls.back(), "setFormat 1");
    EXPECT_EQ(seen.back(), "resolution 1280x720 30 FPS");
    // The wish for 60 passes over format 1, whose maximum is 30, and reaches format 2.
    EXPECT_TRUE(grabber->changeStreamResolution(VCam::VideoStreamQuality(1280, 720, 60)));
    EXPECT_EQ(script.calls.back(), "setFormat 2");
    EXPECT_FALSE(grabber->changeStreamResolution(VCam::VideoStreamQuality(1920, 1080, -1)));
    // Still the two earlier setFormat calls: a size that no format has is refused before the
    // stream is touched.
    EXPECT_EQ(script.calls.size(), 2u);
}

// Calling an empty std::function throws this exception, and it has to surface in the constructor
// rather than at the first attempt to play.
TEST(StreamGrabber, AnEmptyFactoryThrows) {
    EXPECT_THROW(BaseStreamGrabber(BaseStreamGrabber::StreamFactory{}), std::bad_function_call);
}

// One row of the table: the formats on offer, the wished size and frame rate, and the index to
// choose, with -1 when no format is usable.
struct PreferredCase {
    const char* name;
    std::vector<Format> formats;
    int width, height;
    double fps;
    int expected;
};

TEST(CaptureFormats, PreferredFormatTable) {
    // The right answer often stands behind a worse candidate, so taking the first acceptable
    // format would fail. For 1000x700 both 1920x1080 and 1280x720 cover the wish, and the smaller
    // one wins although it comes later. In the last row the rates run 15, 60, 30, so the choice
    // must still move to the exact match at the end. The invalid formats have, in turn, no frame
    // rate, a negative index and a minimum above the maximum.
    const std::vector<PreferredCase> cases = {
        {"exact size, frame rate toward the wish",
         {{0, 640, 480, 30, 30}, {1, 1280, 720, 15, 15}, {2, 1280, 720, 30, 30}, {3, 1920, 1080, 30, 30}},
         1280,
         720,
         30,
         2},
        {"smallest covering format",
         {{0, 640, 480, 30, 30}, {1, 1920, 1080, 30, 30}, {2, 1280, 720, 30, 30}},
         1000,
         700,
         30,
         2},
        {"exact size before a larger one", {{0, 1280, 720, 30, 30}, {1, 1920, 1080, 30, 30}}, 1280, 720, 30, 0},
        {"largest while nothing covers", {{0, 320, 240, 30, 30}, {1, 640, 480, 30, 30}}, 1280, 720, 30, 1},
        {"empty list", {}, 1280, 720, 30, -1},
        {"invalid formats only",
         {{0, 1280, 720, 0, 0}, {-1, 1280, 720, 30, 30}, {2, 1280, 720, 30, 20}},
         1280,
         720,
         30,
         -1},
        {"overshoot and back",
         {{0, 1280, 720, 15, 15}, {1, 1280, 720, 60, 60}, {2, 1280, 720, 30, 30}},
         1280,
         720,
         30,
         2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VCam::CameraUtils::getPreferredFormatIndex(c.formats, c.width, c.height, c.fps), c.expected)
            << c.name;
}

// Two formats are equal when width, height and maximum frame rate agree, and a maximum of -1
// agrees with any. Equality is therefore not transitive: a format with -1 equals both the 30 and
// the 60 FPS format, which differ from each other.
TEST(CaptureFormats, EqualityIgnoresIndexAndMinimumAndAnyFrameRateMatches) {
    EXPECT_EQ((Format{0, 1280, 720, 15, 30}), (Format{5, 1280, 720, 30, 30}));
    EXPECT_EQ((Format{0, 1280, 720, 15, -1}), (Format{5, 1280, 720, 30, 60}));
    EXPECT_NE((Format{0, 1280, 720, 15, 30}), (Format{0, 1280, 720, 15, 60}));
    EXPECT_NE((Format{0, 1280, 720, 15, 30}), (Format{0, 1280, 721, 15, 30}));
}

TEST(CaptureFormats, QualityTextForms) {
    struct Case {
        const char* text;
        int w, h, fps;
    };
    // The text must have the exact shape, so a lower-case unit, a capital X or a second space
    // gives all zeros. "axb 30 FPS" does have the shape: its sizes are no numbers and become 0,
    // while the 30 is kept.
    const Case cases[] = {{"1280x720 30 FPS", 1280, 720, 30}, {"1280x720 30 fps", 0, 0, 0},
                          {"1280X720 30 FPS", 0, 0, 0},       {"1280x720  30 FPS", 0, 0, 0},
                          {"1280x720 FPS", 0, 0, 0},          {"axb 30 FPS", 0, 0, 30}};
    for (const auto& c : cases) {
        VCam::VideoStreamQuality q{QString(c.text)};
        EXPECT_EQ(q, VCam::VideoStreamQuality(c.w, c.h, c.fps)) << c.text;
    }
    EXPECT_EQ(VCam::VideoStreamQuality(QString("1280x720 30 FPS")).toString(), "1280x720 30 FPS");
    EXPECT_TRUE(VCam::VideoStreamQuality(1280, 720, 30).isValid());
    // A frame rate alone is not enough for a valid quality; here the sizes are 0.
    EXPECT_FALSE(VCam::VideoStreamQuality(QString("axb 30 FPS")).isValid());
}

TEST(CaptureFormats, TheOutputTakesOnly1280x720) {
    VCam::MacResolutionMatcher matcher;
    EXPECT_TRUE(matcher.isSupportedResolution({1280, 720}));
    EXPECT_FALSE(matcher.isSupportedResolution({1920, 1080}));
    // The source offers 640x480 alone, and the output size must not follow it.
    matcher.changeSourceFormats({{0, 640, 480, 30, 30}});
    EXPECT_EQ(matcher.getActiveSize(), QSize(1280, 720));
}

// A matcher over two output formats that keeps the last state it set for each.
class RecordingMatcher : public VCam::ResolutionMatcher {
public:
    // The order matters: the first format is the default that stays enabled when no source format
    // matches.
    RecordingMatcher() { outputFormats_ = {{-1, 1280, 720, 30, 30}, {-1, 640, 480, 30, 30}}; }
    QSize getActiveSize() const override { return {1280, 720}; }
    // Keyed by size, so a later call for the same format overwrites the earlier one and the map
    // shows the final state.
    void setFormatEnabled(const Format& format, bool value) override { enabled[{format.width, format.height}] = value; }
    std::map<std::pair<int, int>, bool> enabled;
};

TEST(CaptureFormats, SourcesMatchingNoOutputFormatLeaveTheFirstEnabled) {
    RecordingMatcher matcher;
    matcher.changeSourceFormats({{0, 640, 480, 30, 30}});
    // The source matches the second output format, so the default is switched off. at() throws if
    // the matcher set no state for a size, which keeps a missing call from passing as false.
    EXPECT_FALSE(matcher.enabled.at({1280, 720}));
    EXPECT_TRUE(matcher.enabled.at({640, 480}));
    matcher.changeSourceFormats({{0, 1920, 1080, 30, 30}, {1, 320, 240, 30, 30}});
    EXPECT_TRUE(matcher.enabled.at({1280, 720})) << "the default stays on when nothing matches";
    EXPECT_FALSE(matcher.enabled.at({640, 480}));
    // An empty source list counts as matching nothing and falls back to the first format as well.
    matcher.changeSourceFormats({});
    EXPECT_TRUE(matcher.enabled.at({1280, 720}));
    EXPECT_FALSE(matcher.enabled.at({640, 480}));
}

// ---- The webcam stream over the synthetic camera ----

class WebcamStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        qRegisterMetaType<VCam::BaseStreamGrabber::State>();
        qRegisterMetaType<std::vector<Format>>();
        qRegisterMetaType<VCam::VideoStreamQuality>();
    }
    // The device list is shared by the whole process, so it is reset here to keep one test's
    // cameras out of the next.
    void TearDown() override { Platform::Capture::setDevicesForTesting(std::nullopt); }
    // Replaces the device list with two cameras named "Cam". The faults and formats go to the
    // first alone; the second has the defaults, so opening it by mistake would hide the fault
    // under test.
    std::shared_ptr<Platform::Capture::SyntheticCamera> useCamera(
        Platform::Capture::SyntheticCameraFaults faults = {},
        std::vector<Platform::Capture::DeviceFormat> formats = Platform::Capture::SyntheticCamera::defaultFormats()) {
        auto camera = std::make_shared<Platform::Capture::SyntheticCamera>("Cam", formats, faults);
        camera->setFrameRate(100);
        // Two devices of the same name: the first is opened.
        Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{
            camera, std::make_shared<Platform::Capture::SyntheticCamera>("Cam")});
        return camera;
    }
    // Each test has its own capture, so messages logged by one test cannot satisfy another.
    QuorTesting::QtLogCapture messages;
};

TEST_F(WebcamStreamTest, OpensTheNamedCameraAt1280x720AndCropsFramesToTheAspect) {
    auto camera = useCamera();
    VCam::MacWebcamFrameStream stream;
    stream.setSource("Cam");
    // Set before opening. At an aspect of 1 a 1280x720 capture keeps its height and loses width,
    // which gives 720x720 frames.
    stream.setAspectRatio(1.0f);  // square
    ASSERT_TRUE(stream.openStream());
    EXPECT_EQ(stream.getActiveFormat().width, 1280);
    EXPECT_EQ(stream.getAvailableFormats().size(), 3u);
    EXPECT_TRUE(messages.contains("Selected video format 1280 720 15 30"));
    IFrameStream::Frame frame;
    // Frames arrive while events are processed, so the first pulls may give a null image. The
    // assignment inside the condition keeps the frame that ended the wait for the checks below.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return !(frame = stream.getNextFrame()).image.isNull(); }));
    EXPECT_EQ(frame.image.size(), QSize(720, 720));
    EXPECT_EQ(frame.image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(qAlpha(frame.image.pixel(0, 0)), 255);
    EXPECT_GT(frame.timestamp, 0);
    EXPECT_TRUE(messages.contains("Resizing capture frame to 1280 x 720"));
    // The rate comes from the selected format, whose maximum is 30, and not from the 100 at which
    // the synthetic camera is set to run.
    EXPECT_EQ(stream.getFrameRate(), 30.0f);
    stream.closeStream();
    EXPECT_FALSE(stream.getActiveFormat().isValid());
}

// One stream goes through all the failures: each opening looks at the current device list again,
// so replacing the camera is enough. The log keeps growing, but each check looks for a different
// text.
TEST_F(WebcamStreamTest, OpenFailures) {
    useCamera();
    VCam::MacWebcamFrameStream stream;
    stream.setSource("Nobody");
    EXPECT_FALSE(stream.openStream());
    EXPECT_TRUE(messages.contains("Can't find webcam with name \"Nobody\""));
    stream.setSource("");
    EXPECT_FALSE(stream.openStream());

    useCamera({.failLock = true});
    stream.setSource("Cam");
    EXPECT_FALSE(stream.openStream());
    EXPECT_TRUE(messages.contains("Can't lock webcam for configuration"));
    useCamera({.failOpen = true});
    EXPECT_FALSE(stream.openStream());
    EXPECT_TRUE(messages.contains("Can't create capture device input for webcam"));
    // The format has a size but an empty list of frame rate ranges, so there is no rate to select.
    useCamera({}, {{640, 480, {}}});
    EXPECT_FALSE(stream.openStream());
    EXPECT_TRUE(messages.contains("Format without supported frame rate ranges!"));
}

TEST_F(WebcamStreamTest, AFileCameraThatCannotOpenGivesItsReasonAndLogsIt) {
    QuorTesting::TempFolder folder;
    struct Case {
        std::string path;
        const char* reason;
    };
    // Three ways to fail: no file, a file whose content is not a picture, and a picture refused
    // for its size. The last file holds all 8193 bytes its header promises, so missing data cannot
    // be the cause.
    const Case cases[] = {
        {folder.file("missing.jpg"), "Can't open missing.jpg: No such file or directory"},
        {folder.write("notes.jpg", "just some words, no picture"), "notes.jpg holds no picture"},
        {folder.write("wide.pgm", "P5\n8193 1\n255\n" + std::string(8193, '\x80')), "Pictures of 8193x1 are not shown"},
    };
    for (const auto& c : cases) {
        Platform::Capture::setDevicesForTesting(
            std::vector<Platform::Capture::DevicePtr>{std::make_shared<Platform::Capture::FileCamera>(c.path, "File")});
        VCam::MacWebcamFrameStream stream;
        stream.setSource("File");
        EXPECT_FALSE(stream.openStream()) << c.path;
        // The second attempt fails for the same reason and must not log it again; the count of 1
        // below depends on this call.
        EXPECT_FALSE(stream.openStream()) << c.path;
        EXPECT_NE(stream.failureReason().find(c.reason), std::string::npos) << stream.failureReason();
        EXPECT_EQ(messages.count(QString("Camera File is unavailable: ") + c.reason), 1) << "once: " << c.reason;
    }
    // A camera that opens has no reason.
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{
        std::make_shared<Platform::Capture::FileCamera>(folder.write("grey.pgm", "P5\n4 2\n255\n12345678"), "File")});
    // The file is a complete 4x2 grey picture, its eight pixels being the bytes of the digits. A
    // fresh stream opens it, so no reason from the cases above is involved.
    VCam::MacWebcamFrameStream stream;
    stream.setSource("File");
    EXPECT_TRUE(stream.openStream());
    EXPECT_TRUE(stream.failureReason().empty()) << stream.failureReason();
    stream.closeStream();
}

TEST_F(WebcamStreamTest, PaddedRowsAreRefusedAndTheSlotKeepsNoPicture) {
    useCamera({.rowPadding = 64});
    VCam::MacWebcamFrameStream stream;
    stream.setSource("Cam");
    ASSERT_TRUE(stream.openStream());
    // The message proves that a frame came in and was refused. Without this wait, the null image
    // below could just mean that no frame had arrived yet.
    ASSERT_TRUE(QuorTesting::processEventsUntil(
        [&] { return messages.contains("Bytes per row doesn't match width and pixel format!"); }));
    EXPECT_TRUE(stream.getNextFrame().image.isNull());
}

TEST_F(WebcamStreamTest, ACameraThatFailsIsReopenedByTheGrabber) {
    // The camera fails after three frames, so reaching a second opening takes a recovery by the
    // grabber; the test asks for playing once.
    auto camera = useCamera({.failAfterFrames = 3});
    VCam::WebcamStreamGrabber grabber;
    grabber.start();
    int opened = 0, frames = 0;
    QObject::connect(&grabber, &BaseStreamGrabber::streamOpened, [&] { ++opened; });
    QObject::connect(&grabber, &BaseStreamGrabber::frameReady, [&] { ++frames; });
    grabber.changeCameraName("Cam");  // stopped: only stored
    EXPECT_EQ(opened, 0);
    grabber.changeStreamState(BaseStreamGrabber::PlayState);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return opened >= 2; }));
    EXPECT_TRUE(messages.contains("Capture session runtime error occurred"));
    EXPECT_GT(frames, 0);
    // Stops the capture while the counters that the slots write to still exist; declared after the
    // grabber, they go out of scope before it.
    grabber.changeStreamState(BaseStreamGrabber::StopState);
}

}  // namespace
