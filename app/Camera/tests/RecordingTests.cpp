// The video recorder on its thread (with the platform's MP4 writer and with a
// scripted one) and the microphone queue over the synthetic sine source.
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/VideoWriter.h"
#include "app/Camera/internal/MicrophoneStreamGrabber.h"
#include "app/Camera/VideoRecorder.h"
#include "platform/avfoundation/Asset.h"
#include "platform/audioqueue/AudioQueue.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using VCam::VideoRecorder;
using Seconds = BV::VideoWriter::Timestamp;

// Fills the first plane with one value, so data[0] alone tells frames apart in the log.
std::shared_ptr<BV::ImageObjC> bgraFrame(int width, int height, uint8_t shade) {
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::BGRA, true);
    std::memset(image->data, shade, image->firstPlaneSize());
    return image;
}

// Records what reaches the writer; a write can be held until released.
struct WriterLog {
    // The recorder's thread fills the log while the test thread reads it. The mutex is not
    // recursive, so a test must let go of it before it calls writes() or frameWritten().
    std::mutex mutex;
    // Serves both directions: a write announces that its frame has arrived, and a test announces
    // that held writes may go on. Waiters therefore check their own condition after waking.
    std::condition_variable changed;
    // Seconds as the recorder passes them on, already counted from the first frame and not the
    // times given to updateFrame.
    std::vector<double> frameTimes;
    std::vector<uint8_t> frameShades;
    std::vector<double> audioTimes;
    // Change it under the mutex and notify `changed` after clearing it, or a held write sleeps on.
    bool holdWrites = false;
    bool finished = false;
    bool withAudio = false;
    bool finishFails = false;
    bool makeFails = false;
    bool destroyed = false;
    // In the fixture this counts requests for a writer, including those that makeFails answers
    // with null.
    int writers = 0;
    std::vector<std::string> paths;  // the files writers were made for
};

// Touches no file: it notes times and shades in the shared log and answers as the log's flags say.
// Shared ownership keeps the log readable after the recorder has destroyed the writer.
class ScriptedWriter : public BV::VideoWriter {
public:
    ScriptedWriter(std::shared_ptr<WriterLog> log, std::string path) : log(std::move(log)), path(std::move(path)) {}
    // Lets a test tell a writer that was dropped from one that was finished: dropped leaves
    // destroyed true and finished false.
    ~ScriptedWriter() override {
        std::lock_guard lock(log->mutex);
        log->destroyed = true;
    }
    // Both texture overloads refuse and log nothing, so a frame sent this way would be missing
    // from frameTimes.
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>&, const glm::mat3&) override { return false; }
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>&, const glm::mat3&, Timestamp) override {
        return false;
    }
    bool write(const std::shared_ptr<BV::ImageObjC>& image, Timestamp time) override {
        std::unique_lock lock(log->mutex);
        // The frame is logged before the hold is looked at, so a test can see that it has arrived
        // while the write is still blocked below.
        log->frameTimes.push_back(time.count());
        log->frameShades.push_back(image->data[0]);
        log->changed.notify_all();
        // Waiting gives the mutex back, which lets the test read the log and clear holdWrites in
        // the meantime. With no hold set it returns at once.
        log->changed.wait(lock, [&] { return !log->holdWrites; });
        return true;
    }
    // Does not look at holdWrites, so sound passes even while pictures are held.
    bool writeAudio(const std::shared_ptr<const std::uint8_t>&, std::size_t, Timestamp time) override {
        std::lock_guard lock(log->mutex);
        log->audioTimes.push_back(time.count());
        return true;
    }
    std::future<FinishResult> finish() override { return finish(Timestamp(0)); }
    std::future<FinishResult> finish(Timestamp) override {
        std::lock_guard lock(log->mutex);
        log->finished = true;
        std::promise<FinishResult> done;
        // The future is ready on return. It carries {true, path}, or {false, ""} when finishFails
        // is set, and the value outlives the local promise.
        done.set_value({!log->finishFails, log->finishFails ? std::string() : path});
        return done.get_future();
    }

private:
    std::shared_ptr<WriterLog> log;
    std::string path;
};

// Gives each test its own recorder, log and signal counters. The signals asking the recorder for
// work are emitted from the test thread, and the outcome is awaited with events running.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        QObject::connect(recorder.get(), &VideoRecorder::videoReady, [this](const QString& p) { ready.push_back(p); });
        QObject::connect(recorder.get(), &VideoRecorder::videoSaved, [this] { ++saved; });
        QObject::connect(recorder.get(), &VideoRecorder::videoSaveFailed, [this] { ++saveFailed; });
        QObject::connect(recorder.get(), &VideoRecorder::recordingFailed, [this] { ++failed; });
    }
    // A request signal may return before the recorder has acted on it, so the state is polled
    // while Qt events are processed. Assert the result, or the test goes on in the wrong state.
    bool waitFor(VideoRecorder::RecorderState state) {
        return QuorTesting::processEventsUntil([&] { return recorder->state() == state; });
    }
    size_t writes() {
        std::lock_guard lock(log->mutex);
        return log->frameTimes.size();
    }
    // Waits until the writer has taken the frame (the recorder keeps only the newest).
    void frameWritten(std::shared_ptr<BV::ImageObjC> frame, double time) {
        // Counted before the frame is sent: a quick write could otherwise be in the count already,
        // and the wait for one more would not end. With holdWrites set this still returns, since
        // write() logs first and blocks afterwards. A failed ASSERT leaves only this helper, not
        // the calling test.
        size_t before = writes();
        emit recorder->updateFrame(std::move(frame), time);
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return writes() > before; }));
    }

    // Declared before the recorder and so destroyed after it: lines logged while the recorder
    // shuts down are still caught.
    QuorTesting::QtLogCapture messages;
    QuorTesting::TempFolder folder;
    std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
    // The factory holds its own reference to the log. It notes the path before it decides on null,
    // so a test can look for the temporary file even when no writer was made.
    std::unique_ptr<VideoRecorder> recorder = std::make_unique<VideoRecorder>(
        nullptr, [log = log](int, int, const std::string& path, bool withAudio, int, int) {
            std::lock_guard lock(log->mutex);
            ++log->writers;
            log->withAudio = withAudio;
            log->paths.push_back(path);
            return log->makeFails ? nullptr : std::make_unique<ScriptedWriter>(log, path);
        });
    std::vector<QString> ready;
    int saved = 0, saveFailed = 0, failed = 0;
};

TEST_F(RecorderTest, TheFirstFrameOpensTheFileAndTimesCountFromIt) {
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    frameWritten(bgraFrame(64, 48, 1), 10.0);
    EXPECT_TRUE(waitFor(VideoRecorder::Recording));
    frameWritten(bgraFrame(64, 48, 2), 10.5);
    // The same time again is not written twice; another size is refused.
    emit recorder->updateFrame(bgraFrame(64, 48, 3), 10.5);
    // The file was opened at 64x48, so this 32x48 frame is turned away. Only the log line checked
    // below tells of it.
    emit recorder->updateFrame(bgraFrame(32, 48, 4), 11.0);
    emit recorder->stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready.size() == 1; }));
    std::lock_guard lock(log->mutex);
    // 10.0 becomes 0.0 and 10.5 becomes 0.5; shades 3 and 4 left no entry.
    EXPECT_EQ(log->frameTimes, (std::vector<double>{0.0, 0.5}));
    EXPECT_TRUE(log->finished);
    EXPECT_TRUE(messages.contains("wrong size, ignoring frame"));
    // The scripted writer creates nothing on disk, so this is the temporary file the recorder made
    // itself.
    EXPECT_TRUE(QFile::exists(ready[0]));
}

TEST_F(RecorderTest, FramesThatArriveWhileAWriteIsQueuedReplaceEachOther) {
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    {
        std::lock_guard lock(log->mutex);
        // Has to be set before the first frame is sent, or that write could return before the
        // others queue up.
        log->holdWrites = true;
    }
    emit recorder->updateFrame(bgraFrame(64, 48, 1), 1.0);
    {
        std::unique_lock lock(log->mutex);
        // Waits on the log's own condition without running Qt events, so the first frame has to
        // reach the writer without help from this thread's event loop.
        ASSERT_TRUE(log->changed.wait_for(lock, std::chrono::seconds(30), [&] { return log->frameTimes.size() == 1; }));
    }
    // The recorder thread is inside the first write: these ten queue up behind it.
    for (int i = 0; i < 10; ++i)
        emit recorder->updateFrame(bgraFrame(64, 48, uint8_t(10 + i)), 2.0 + i);
    {
        std::lock_guard lock(log->mutex);
        log->holdWrites = false;
    }
    log->changed.notify_all();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return writes() == 2; }));
    // Gives a surplus third write the chance to appear before the shades are compared.
    QuorTesting::drainEvents();
    emit recorder->stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready.size() == 1; }));
    std::lock_guard lock(log->mutex);
    // Shade 1 was in the writer already; of 10 to 19 only the last, i = 9, was left when it came
    // free.
    EXPECT_EQ(log->frameShades, (std::vector<uint8_t>{1, 19}));
}

TEST_F(RecorderTest, StoppingBeforeAnyFrameMakesNoFileAndStartingTwiceChangesNothing) {
    int requested = 0;
    // Counts entries into Requested and not signals in general, so the later change to Idle does
    // not disturb the count.
    QObject::connect(recorder.get(), &VideoRecorder::stateChanged,
                     [&](VideoRecorder::RecorderState s) { requested += s == VideoRecorder::Requested ? 1 : 0; });
    emit recorder->startRecording();
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    emit recorder->stopRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Idle));
    // The checks below are for things that must not happen, so events still under way are let in
    // first.
    QuorTesting::drainEvents();
    EXPECT_EQ(requested, 1);
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(log->writers, 0);
}

// Sound and picture count from the first frame written, so they stay in step however long
// that frame came after the first sound (seconds on a busy machine).
TEST_F(RecorderTest, WithAudioOnPicturesWaitForTheFirstAudioBufferAndSoundCountsFromTheFirstFrame) {
    emit recorder->setAudioEnabled(true);
    // Format and audio switch are set before the start, as a recording's writer is made with both.
    emit recorder->setAudioFormat(48000, 2);
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    // No sound has come yet, so this frame is dropped and not kept: the file later starts with the
    // frame at 7.5.
    emit recorder->updateFrame(bgraFrame(64, 48, 1), 1.0);
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return messages.contains("Ignoring video frame, waiting for audio"); }));
    EXPECT_EQ(recorder->state(), VideoRecorder::Requested);
    // 960 bytes are 5 ms at this format: 240 sample frames of 2 channels with 2 bytes each.
    auto audio = std::make_shared<std::vector<char>>(960, 0);
    emit recorder->addAudioData(audio, 5.0);  // marks the start, nothing to write to yet
    frameWritten(bgraFrame(64, 48, 2), 7.5);
    emit recorder->addAudioData(audio, 7.0);  // before the picture: the writer leaves it out
    emit recorder->addAudioData(audio, 7.52);
    emit recorder->stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready.size() == 1; }));
    std::lock_guard lock(log->mutex);
    EXPECT_TRUE(log->withAudio);
    // Three buffers were sent; the one at 5.0 came before any writer existed and is not in the
    // log.
    ASSERT_EQ(log->audioTimes.size(), 2u);
    // 7.0 - 7.5 = -0.5: the recorder passes the early buffer on with a negative time.
    EXPECT_NEAR(log->audioTimes[0], -0.5, 1e-9);
    // 7.52 - 7.5 = 0.02, compared with a tolerance because these decimals have no exact binary
    // form.
    EXPECT_NEAR(log->audioTimes[1], 0.02, 1e-9);
}

TEST_F(RecorderTest, AFileThatCannotBeFinishedIsReportedAsAFailureAndRemoved) {
    // Read by the writer in finish(), so the recording runs normally until it is stopped.
    log->finishFails = true;
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    frameWritten(bgraFrame(64, 48, 1), 1.0);
    emit recorder->stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return failed == 1; }));
    // A videoReady following the failure would arrive here and show up in `ready`.
    QuorTesting::drainEvents();
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(messages.contains("The recording could not be finished"));
}

TEST_F(RecorderTest, AWriterThatCannotBeMadeEndsTheRecordingAndLeavesNoFile) {
    // The factory now returns null, which the recorder notices when the first frame opens the
    // file.
    log->makeFails = true;
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    emit recorder->updateFrame(bgraFrame(64, 48, 1), 1.0);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return failed == 1; }));
    emit recorder->updateFrame(bgraFrame(64, 48, 2), 2.0);
    QuorTesting::drainEvents();
    EXPECT_EQ(recorder->state(), VideoRecorder::Idle);
    std::lock_guard lock(log->mutex);
    // The failed attempt counts as one; the frame at 2.0 must not add a second.
    ASSERT_EQ(log->writers, 1) << "a later frame opened another file";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(log->paths[0])));
    EXPECT_TRUE(ready.empty());
}

TEST_F(RecorderTest, SaveAndDiscard) {
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    frameWritten(bgraFrame(64, 48, 1), 1.0);
    emit recorder->stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready.size() == 1; }));
    QFile(ready[0]).open(QIODevice::WriteOnly);  // the scripted writer leaves it empty
    // A failed copy keeps the recording, so that it can be saved elsewhere.
    emit recorder->save("/proc/no-such-place/video.mp4");
    // The path lies under /proc, where no such folder exists or can be made, so the copy fails
    // whichever user runs the test.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return saveFailed == 1; }));
    EXPECT_TRUE(QFile::exists(ready[0]));
    const QString target = QString::fromStdString(folder.path()) + "/Quor Camera Video.mp4";
    emit recorder->save(target);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return saved == 1; }));
    EXPECT_TRUE(QFile::exists(target));
    // A successful save leaves only the target behind, unlike the failed one above.
    EXPECT_FALSE(QFile::exists(ready[0]));
    // Nothing left to discard: the removal's failure is logged.
    emit recorder->discard();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return messages.contains("Can't remove temporary file:"); }));
}

// Quitting while the recorder thread is in a write that outlasts the end's notice (3 s; a long
// encode on a busy machine): the end waits for it, never ending the thread by force (which
// aborts the process), and drops the recording unfinished, its temporary file removed.
TEST_F(RecorderTest, AQuitDuringALongWriteWaitsForItAndDropsTheRecordingUnfinished) {
    emit recorder->startRecording();
    ASSERT_TRUE(waitFor(VideoRecorder::Requested));
    frameWritten(bgraFrame(64, 48, 1), 1.0);
    ASSERT_TRUE(waitFor(VideoRecorder::Recording));
    {
        std::lock_guard lock(log->mutex);
        // Set only after the recording is under way, so the first frame passes and the second one
        // is caught in the writer.
        log->holdWrites = true;
        ASSERT_EQ(log->paths.size(), 1u);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(log->paths[0])));
    }
    frameWritten(bgraFrame(64, 48, 2), 2.0);  // the writer holds this frame now
    // reset() below blocks this thread, so another one has to free the writer. Its 4 s exceed the
    // 3 s after which the recorder logs that it is still waiting.
    std::thread release([log = log] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        std::lock_guard lock(log->mutex);
        log->holdWrites = false;
        log->changed.notify_all();
    });
    recorder.reset();
    // Must come before the thread object goes out of scope: destroying a joinable std::thread
    // terminates the process.
    release.join();
    EXPECT_TRUE(messages.contains("still writing a frame"));
    std::lock_guard lock(log->mutex);
    EXPECT_FALSE(log->finished) << "the file was finished only to be removed";
    // Together with the check above: the writer was destroyed without finish() having been called.
    EXPECT_TRUE(log->destroyed);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(log->paths[0])));
}

// Builds its own recorder because the fixture's does not pass the third argument, the pattern for
// the temporary file's path. Under /proc the file cannot be created.
TEST(Recorder, NoTemporaryFileEndsTheRecordingWithoutTakingTheApplicationDown) {
    QuorTesting::qtApplication();
    QuorTesting::QtLogCapture messages;
    auto log = std::make_shared<WriterLog>();
    VideoRecorder recorder(
        nullptr,
        [log](int, int, const std::string& path, bool, int, int) {
            return std::make_unique<ScriptedWriter>(log, path);
        },
        "/proc/no-such-folder/rec_XXXXXX.mp4");
    emit recorder.startRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return recorder.state() == VideoRecorder::Requested; }));
    // The temporary file is only made for the first frame, so the start succeeds and the failure
    // appears here.
    emit recorder.updateFrame(bgraFrame(64, 48, 1), 1.0);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return recorder.state() == VideoRecorder::Idle; }));
    EXPECT_TRUE(messages.contains("Can not create temporary file: "));
    EXPECT_TRUE(log->frameTimes.empty());
}

// The platform's writer, counting the frames it takes.
class CountingWriter : public BV::VideoWriter {
public:
    // Keeps a reference to the counter, which must outlive the writer. The test declares it before
    // the recorder, so it is destroyed later.
    CountingWriter(std::unique_ptr<BV::VideoWriter> inner, std::atomic<int>& count)
        : inner(std::move(inner)), count(count) {}
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>& t, const glm::mat3& m) override {
        return inner->write(t, m);
    }
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>& t, const glm::mat3& m, Timestamp time) override {
        return inner->write(t, m, time);
    }
    bool write(const std::shared_ptr<BV::ImageObjC>& image, Timestamp time) override {
        bool ok = inner->write(image, time);
        // Raised after the inner write has returned, so a test that sees n knows that n calls are
        // complete. Refused frames count too; the decoded frame count at the end would show them.
        ++count;
        return ok;
    }
    bool writeAudio(const std::shared_ptr<const std::uint8_t>& data, std::size_t size, Timestamp time) override {
        return inner->writeAudio(data, size, time);
    }
    std::future<FinishResult> finish() override { return inner->finish(); }
    std::future<FinishResult> finish(Timestamp time) override { return inner->finish(time); }

private:
    std::unique_ptr<BV::VideoWriter> inner;
    std::atomic<int>& count;
};

TEST(Recorder, ARecordingStaysPrivateAndDecodesBackWithItsSizeFrameCountAndDuration) {
    QuorTesting::qtApplication();
    std::atomic<int> written{0};
    std::string writtenPath;
    VideoRecorder recorder(nullptr, [&](int w, int h, const std::string& path, bool audio, int rate, int channels) {
        // Set when the first frame opens the file, before that frame is counted. The loop reads it
        // only after waiting for the count.
        writtenPath = path;
        return std::make_unique<CountingWriter>(VideoRecorder::platformWriter(w, h, path, audio, rate, channels),
                                                written);
    });
    std::vector<QString> ready;
    QObject::connect(&recorder, &VideoRecorder::videoReady, [&](const QString& p) { ready.push_back(p); });
    emit recorder.startRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return recorder.state() == VideoRecorder::Requested; }));
    // One frame at a time, so that none replaces another: 30 frames at 30 per second.
    // Under the usual umask the recording in progress is still private (0600).
    QuorTesting::ScopedUmask umask(022);
    std::vector<int> modes;
    for (int i = 0; i < 30; ++i) {
        // Shades run from 0 to 29 * 8 = 232 and so fit a byte; times run from 100.0 to about
        // 100.967.
        emit recorder.updateFrame(bgraFrame(320, 240, uint8_t(i * 8)), 100.0 + i / 30.0);
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return written == i + 1; }));
        // The writer makes its file once it has the first frame, on its own thread: on a
        // loaded machine that can come some frames later.
        if (i == 10 || i == 29) {
            // -1 stands for a file that is not there yet, so the mode is read only once there is
            // one.
            ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return QuorTesting::fileMode(writtenPath) != -1; }));
            modes.push_back(QuorTesting::fileMode(writtenPath));
        }
    }
    // One sample from the middle of the recording and one after its last frame.
    EXPECT_EQ(modes, (std::vector<int>{0600, 0600})) << writtenPath;
    emit recorder.stopRecording();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return ready.size() == 1; }));
    EXPECT_EQ(QuorTesting::fileMode(ready[0].toStdString()), 0600);
    // Saved, it stays private, as saved photos are.
    QuorTesting::TempFolder folder;
    const QString saved = QString::fromStdString(folder.file("Quor Camera Video.mp4"));
    bool savedOk = false;
    QObject::connect(&recorder, &VideoRecorder::videoSaved, [&] { savedOk = true; });
    emit recorder.save(saved);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return savedOk; }));
    EXPECT_EQ(QuorTesting::fileMode(saved.toStdString()), 0600);

    auto asset = Platform::AV::Asset::withFilePath(saved.toStdString());
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    auto video = asset->tracksWithMediaType(Platform::AV::MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, 320);
    EXPECT_EQ(video[0].height, 240);
    // The last frame starts at 29/30, about 0.967 s, and ends at 1.0 s if it lasts as long as the
    // others. The tolerance admits both readings.
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 1.0, 0.1);
    std::string error;
    auto reader = Platform::AV::AssetReader::create(asset, kCVPixelFormatType_32BGRA, error);
    ASSERT_TRUE(reader) << error;
    int frames = 0;
    while (auto frame = reader->copyNextFrame()) {
        // The caller owns the buffer of each copied frame and releases it here, or all 30 would
        // stay in memory.
        CVPixelBufferRelease(frame->buffer);
        ++frames;
    }
    EXPECT_EQ(frames, 30);
}

// ---- The microphone ----

class MicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        // Qt can carry this pointer type in a queued signal between threads only once it is
        // registered.
        qRegisterMetaType<std::shared_ptr<std::vector<char>>>();
        QObject::connect(&grabber, &VCam::MicrophoneStreamGrabber::audioFormatChanged, [this](int rate, int channels) {
            // Format, data and error go into one list, so that their order can be checked as well
            // as their number.
            events.push_back("format " + std::to_string(rate) + " " + std::to_string(channels));
        });
        QObject::connect(&grabber, &VCam::MicrophoneStreamGrabber::dataReceived,
                         [this](std::shared_ptr<std::vector<char>> data, double time) {
                             events.push_back("data");
                             sizes.push_back(data->size());
                             times.push_back(time);
                         });
        QObject::connect(&grabber, &VCam::MicrophoneStreamGrabber::errorOccured, [this] { events.push_back("error"); });
    }
    // The source is static state shared by all tests. Resetting it here also works after a failed
    // ASSERT, which leaves the test body early.
    void TearDown() override { Platform::AudioQueue::setInputSourceForTesting(nullptr); }
    VCam::MicrophoneStreamGrabber grabber;
    std::vector<std::string> events;
    std::vector<size_t> sizes;
    std::vector<double> times;
};

TEST_F(MicrophoneTest, DeliversFiveMillisecondStereoBuffersAfterAnnouncingTheFormat) {
    // Has to be in place before start(), so that the queue reads the sine and not a real
    // microphone.
    Platform::AudioQueue::setInputSourceForTesting([] { return Platform::AudioQueue::makeSineSource(); });
    grabber.start();
    grabber.start();  // a second start builds no second queue
    // More buffers may come before the stop, hence at least ten; the loop below checks all that
    // arrived.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return sizes.size() >= 10; }));
    grabber.stop();
    grabber.stop();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "format 48000 2");
    // Also covers the second start: it must not announce the format again.
    EXPECT_EQ(std::count(events.begin(), events.end(), "format 48000 2"), 1);
    for (size_t i = 0; i < sizes.size(); ++i) {
        // 48000 * 0.005 = 240 sample frames, times 2 channels and 2 bytes a sample, makes 960.
        EXPECT_EQ(sizes[i], 960u);
        if (i) {
            // Strictly rising: two buffers with the same time would fail. The first has no
            // predecessor and is skipped.
            EXPECT_GT(times[i], times[i - 1]);
        }
    }
}

TEST_F(MicrophoneTest, AQueueThatCannotStartReportsOneErrorAndNoData) {
    // With true the source refuses to start, which the log reports as !dev.
    Platform::AudioQueue::setInputSourceForTesting([] { return Platform::AudioQueue::makeSineSource(true); });
    QuorTesting::QtLogCapture messages;
    grabber.start();
    ASSERT_TRUE(
        QuorTesting::processEventsUntil([&] { return std::count(events.begin(), events.end(), "error") == 1; }));
    // Lets a second error or a stray buffer arrive before the counts below are taken.
    QuorTesting::drainEvents();
    grabber.stop();
    EXPECT_EQ(std::count(events.begin(), events.end(), "error"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "data"), 0);
    EXPECT_TRUE(messages.contains("Can't start audio queue : !dev"));
    grabber.changeMicrophoneName("Other");
    // Checked without processing events, so the line has to be logged within the call itself.
    EXPECT_TRUE(messages.contains("Changing microphone is not supported on macOS, default one will be used"));
}

}  // namespace
