// Round trips through the FFmpeg-backed writer and reader: what is written
// comes back with its size, duration, frame count, order, colours and
// transform, from a file or through a resource-loader delegate.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/AudioTrackReader.h"
#include "platform/avfoundation/PixelBufferPool.h"
#include "testing/base/TempFolder.h"

namespace Platform::AV {
namespace {

// The two sides differ, so swapping width and height anywhere would fail the size checks. Both are
// even because the writer refuses odd sides.
constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

// The members follow the byte order of a 32BGRA pixel, so {0, 0, 230} is red.
struct Colour {
    std::uint8_t b, g, r;
};
// Far apart in every channel, so a lossy round trip keeps them distinct.
const Colour COLOURS[] = {{0, 0, 230}, {0, 230, 0}, {230, 0, 0}, {230, 230, 230}, {20, 20, 20}, {0, 230, 230}};

// Paints the whole buffer in one opaque colour and expects four bytes per pixel in BGRA order.
// Rows are stepped by the buffer's own bytes per row, which may be more than 4 * width.
void fill(CVPixelBufferRef buffer, Colour colour) {
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (std::size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y) {
        std::uint8_t* row = base + y * CVPixelBufferGetBytesPerRow(buffer);
        for (std::size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x) {
            row[4 * x] = colour.b;
            row[4 * x + 1] = colour.g;
            row[4 * x + 2] = colour.r;
            row[4 * x + 3] = 255;
        }
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// Index of the nearest colour of the table to the buffer's centre pixel.
int nearestColour(CVPixelBufferRef buffer) {
    CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // For a 64 x 48 frame this is row 24, byte 128. The middle of a flat picture is far from the
    // edges, where scaling or compression could disturb the colour.
    const std::uint8_t* p = base + (CVPixelBufferGetHeight(buffer) / 2) * CVPixelBufferGetBytesPerRow(buffer) +
                            (CVPixelBufferGetWidth(buffer) / 2) * 4;
    // The start value is above any possible distance (3 * 255 * 255 = 195075), so the first colour
    // always replaces it.
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < static_cast<int>(std::size(COLOURS)); ++i) {
        const int db = p[0] - COLOURS[i].b, dg = p[1] - COLOURS[i].g, dr = p[2] - COLOURS[i].r;
        const int distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
    // Accepts a squared distance below 4800, about 69 in a straight line, while the closest two
    // table colours are about 212 apart, so a match can't be ambiguous. Red read back as {10, 12,
    // 215} gives 100 + 144 + 225 = 469 and counts as index 0. The -1 for no match never equals an
    // expected index, so a spoiled colour fails the comparison.
    return bestDistance < 40 * 40 * 3 ? best : -1;
}

// Turns the writer's completion callback into a blocking wait. The lock is taken only after
// finishWriting returns, so the callback may run on this thread or on another one, and the flag
// keeps a callback that came before the wait from being missed.
void waitForFinish(AssetWriter& writer) {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    writer.finishWriting([&] {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
        // Notified with the lock still held: the waiter can't return and destroy the local
        // condition variable until the callback has let go of the lock.
        done.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    // A fatal assertion leaves only this helper, not the test that called it, so callers check the
    // writer's status themselves.
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(60), [&] { return finished; }));
}

// Writes `frames` frames 1/30 s apart from media time 10 s (colour i % 6),
// half a second of sine sound, and ends the session after the last frame.
std::string writeClip(const QuorTesting::TempFolder& folder, int frames, VideoSettings video = {}) {
    std::string error;
    const std::string path = folder.file("clip.mp4");
    auto writer = AssetWriter::create(path, error);
    // ASSERT_ macros return without a value and so can't be used in a function that returns a
    // string; hence the EXPECT_ and the explicit return. Callers then get an empty path.
    EXPECT_TRUE(writer) << error;
    if (!writer)
        return {};
    // Size and bit rate are set here whatever the caller passed; other settings, such as the
    // transform, go through unchanged.
    video.width = WIDTH;
    video.height = HEIGHT;
    video.averageBitRate = 400000;
    EXPECT_TRUE(writer->addVideoInput(video));
    EXPECT_TRUE(writer->addAudioInput(AudioSettings{44100, 1, 128000}));
    EXPECT_TRUE(writer->startWriting()) << writer->error();
    writer->setPendingLimit(MediaType::Video, 1);
    // The session starts at 10 s rather than 0, so the tests also show that media times are
    // shifted to the start of the file.
    writer->startSession(CMTimeMake(10000, 1000));
    // 22050 mono samples at 44100 Hz last 0.5 s.
    auto sound = std::make_shared<std::vector<std::int16_t>>(22050);
    // The sign flips every 50 samples, so a full period is 100 samples, or 441 Hz, at an amplitude
    // of 8000.
    for (std::size_t i = 0; i < sound->size(); ++i)
        (*sound)[i] = static_cast<std::int16_t>(8000 * ((i / 50) % 2 ? 1 : -1));
    EXPECT_TRUE(writer->appendAudio(sound, sound->data(), sound->size(), CMTimeMake(10000, 1000)));
    for (int i = 0; i < frames; ++i) {
        CVPixelBufferRef buffer = writer->pixelBufferPool()->createPixelBuffer();
        fill(buffer, COLOURS[i % std::size(COLOURS)]);
        // Integer division cuts times to whole milliseconds: frame 1 is at 10033 and frame 2 at
        // 10066. Each is less than 1 ms early, which the tests' 0.002 s tolerance covers.
        EXPECT_TRUE(writer->appendPixelBuffer(buffer, CMTimeMake(10000 + i * 1000 / 30, 1000)));
        // Gives up the reference that createPixelBuffer returned; holding on to it would keep the
        // buffer from going back to the pool.
        CVPixelBufferRelease(buffer);
    }
    // The end time gives the last frame its length: 30 frames end at 11000 ms, which makes a clip
    // of 1 s.
    writer->endSession(CMTimeMake(10000 + frames * 1000 / 30, 1000));
    waitForFinish(*writer);
    EXPECT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error();
    // The pool hands buffers out again once the encoder let go of them.
    EXPECT_LE(writer->pixelBufferPool()->size(), 16u);
    return path;
}

std::vector<int> readColours(const std::shared_ptr<const Asset>& asset, std::vector<double>* times = nullptr) {
    std::string error;
    auto reader = AssetReader::create(asset, kCVPixelFormatType_32BGRA, error);
    EXPECT_TRUE(reader) << error;
    std::vector<int> colours;
    // The condition doesn't change inside the loop and serves as the null check: without a reader
    // the result is empty, so the callers' count checks fail too. Otherwise the loop runs until no
    // frame comes back, and each frame's buffer is released here after its colour is taken.
    while (reader) {
        auto frame = reader->copyNextFrame();
        if (!frame)
            break;
        EXPECT_EQ(CVPixelBufferGetWidth(frame->buffer), static_cast<std::size_t>(WIDTH));
        EXPECT_EQ(CVPixelBufferGetHeight(frame->buffer), static_cast<std::size_t>(HEIGHT));
        colours.push_back(nearestColour(frame->buffer));
        if (times)
            times->push_back(frame->time);
        CVPixelBufferRelease(frame->buffer);
    }
    return colours;
}

TEST(AssetWriterRoundTrip, FramesComeBackInOrderWithTheSessionsDuration) {
    QuorTesting::TempFolder folder;
    // Thirty frames run through the six colours five times, so a lost, doubled or swapped frame
    // shows up as a wrong colour index.
    const int frames = 30;
    const std::string path = writeClip(folder, frames);
    auto asset = Asset::withFilePath(path);
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 1.0, 0.05);
    auto video = asset->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].width, WIDTH);
    EXPECT_EQ(video[0].height, HEIGHT);
    EXPECT_NEAR(video[0].nominalFrameRate, 30.0f, 1.0f);
    // No transform was asked for, so the identity is expected, with 1 as its first element.
    EXPECT_EQ(video[0].preferredTransform.a, 1.0);
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_TRUE(audio[0].audible);

    std::vector<double> times;
    const std::vector<int> colours = readColours(asset, &times);
    // Fatal, because the loop below indexes both vectors up to `frames`.
    ASSERT_EQ(colours.size(), static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(colours[i], i % static_cast<int>(std::size(COLOURS))) << "frame " << i;
        EXPECT_NEAR(times[i], i / 30.0, 0.002) << "frame " << i;  // the file starts at the session start
    }
}

// Sound from before the session (a microphone that ran before the first frame came) is left
// out up to the session's start, however many chunks it comes in, and what follows keeps its
// own time, in step with the picture.
TEST(AssetWriterRoundTrip, SoundFromBeforeTheSessionIsLeftOutAndTheRestKeepsItsTime) {
    constexpr int RATE = 48000;  // the reader's rate: no resampling between what is written and read
    QuorTesting::TempFolder folder;
    std::string error;
    const std::string path = folder.file("early.mp4");
    auto writer = AssetWriter::create(path, error);
    ASSERT_TRUE(writer) << error;
    VideoSettings video;
    video.width = WIDTH;
    video.height = HEIGHT;
    video.averageBitRate = 400000;
    ASSERT_TRUE(writer->addVideoInput(video));
    ASSERT_TRUE(writer->addAudioInput(AudioSettings{RATE, 1, 128000}));
    ASSERT_TRUE(writer->startWriting()) << writer->error();
    writer->startSession(CMTimeMake(10000, 1000));
    // Loud before the session and from 10.3 s on, silent from 9.8 s to 10.3 s.
    struct Chunk {
        int startMs, lengthMs;
        bool loud;
    };
    // The first chunk lies wholly before the session, the second straddles its start and the third
    // lies inside it. Loud sound must therefore begin at 10.3 - 10.0 = 0.3 s in the file. Keeping
    // the first chunk would put loud sound at the very start, and keeping the 0.2 s of silence
    // before the session would move it to 0.5 s.
    for (const Chunk& chunk : {Chunk{9000, 500, true}, Chunk{9800, 500, false}, Chunk{10300, 600, true}}) {
        auto sound =
            std::make_shared<std::vector<std::int16_t>>(static_cast<std::size_t>(chunk.lengthMs * RATE / 1000));
        // A silent chunk skips the loop and keeps the zeros the vector was created with.
        for (std::size_t i = 0; chunk.loud && i < sound->size(); ++i)
            (*sound)[i] = static_cast<std::int16_t>(8000 * ((i / 50) % 2 ? 1 : -1));
        EXPECT_TRUE(writer->appendAudio(sound, sound->data(), sound->size(), CMTimeMake(chunk.startMs, 1000)));
    }
    for (int i = 0; i < 30; ++i) {
        CVPixelBufferRef buffer = writer->pixelBufferPool()->createPixelBuffer();
        fill(buffer, COLOURS[i % std::size(COLOURS)]);
        EXPECT_TRUE(writer->appendPixelBuffer(buffer, CMTimeMake(10000 + i * 1000 / 30, 1000)));
        CVPixelBufferRelease(buffer);
    }
    // The picture fills the whole second up to here, while the sound stops at 10.9 s.
    writer->endSession(CMTimeMake(11000, 1000));
    waitForFinish(*writer);
    ASSERT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error();

    auto asset = Asset::withFilePath(path);
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    auto reader = AudioTrackReader::create(asset, error);
    ASSERT_TRUE(reader) << error;
    std::optional<double> firstLoud;
    std::vector<float> block;
    double start = 0;
    while (!firstLoud) {
        // Emptied on each pass so that index f counts from the start of the block whose time is in
        // `start`.
        block.clear();
        const std::size_t frames = reader->read(block, start);
        if (frames == 0)
            break;
        // Looks at the first channel of each interleaved frame. The loud parts have an amplitude
        // of 8000 / 32768, about 0.24, well above the 0.05 threshold, which in turn leaves room
        // for faint coding noise in the silence. With `start` at 0.25 s, a hit at f = 2400 means
        // 0.25 + 2400 / 48000 = 0.3 s.
        for (std::size_t f = 0; f < frames && !firstLoud; ++f)
            if (std::abs(block[f * AudioQueue::OutputFormat::CHANNELS]) > 0.05f)
                firstLoud = start + static_cast<double>(f) / RATE;
    }
    ASSERT_TRUE(firstLoud) << "the sound from 10.3 s is missing";
    // An encoded block of sound (1024 samples) may reach a little before its start.
    EXPECT_NEAR(*firstLoud, 0.3, 0.03);
}

// The scaler stores whole vectors past the last row of the frame it converts into: a
// frame's buffer has writable room there (a write past a buffer without it is an overflow
// the sanitizers report).
TEST(AssetWriterRoundTrip, DecodedFramesHaveRoomForTheScalerPastTheirLastRow) {
    QuorTesting::TempFolder folder;
    auto asset = Asset::withFilePath(writeClip(folder, 2));
    // Both output formats are tried, each with a fresh reader, as the buffer is made for the
    // format asked for.
    for (const OSType format : {kCVPixelFormatType_32BGRA, kCVPixelFormatType_32ARGB}) {
        std::string error;
        auto reader = AssetReader::create(asset, format, error);
        ASSERT_TRUE(reader) << error;
        auto frame = reader->copyNextFrame();
        ASSERT_TRUE(frame);
        CVPixelBufferLockBaseAddress(frame->buffer, 0);
        auto* base = static_cast<std::uint8_t*>(CVPixelBufferGetBaseAddress(frame->buffer));
        const std::size_t row = CVPixelBufferGetBytesPerRow(frame->buffer);
        // The write itself is the check, so no assertion follows. It begins at the first byte
        // after the last row and covers one more row plus SCALER_TAIL_BYTES; a smaller allocation
        // behind the buffer would be overrun.
        std::memset(base + row * CVPixelBufferGetHeight(frame->buffer), 0, row + SCALER_TAIL_BYTES);
        CVPixelBufferUnlockBaseAddress(frame->buffer, 0);
        CVPixelBufferRelease(frame->buffer);
    }
}

TEST(AssetWriterRoundTrip, SeekingGivesTheFrameShownAtThatTime) {
    QuorTesting::TempFolder folder;
    auto asset = Asset::withFilePath(writeClip(folder, 60));
    std::string error;
    auto reader = AssetReader::create(asset, kCVPixelFormatType_32ARGB, error);
    ASSERT_TRUE(reader) << error;
    // 1.51 s lies in frame 45 (1.5 s .. 1.533 s); then decoding goes on in order.
    ASSERT_TRUE(reader->seek(1.51));
    // The stream decoder's own seek goes only to the key frame at or before the target, so the
    // frames between it and frame 45 must be decoded and passed over before this call returns.
    auto frame = reader->copyNextFrame();
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->time, 1.5, 0.002);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(frame->buffer), static_cast<OSType>(kCVPixelFormatType_32ARGB));
    CVPixelBufferRelease(frame->buffer);
    auto next = reader->copyNextFrame();
    ASSERT_TRUE(next);
    // Frame 46 was written at 1533 ms, within the tolerance of 46 / 30 = 1.5333 s. A repeat of
    // frame 45 or a skipped frame would be off by about 33 ms.
    EXPECT_NEAR(next->time, 46 / 30.0, 0.002);
    CVPixelBufferRelease(next->buffer);
}

TEST(AssetWriterRoundTrip, TheTracksTransformIsKept) {
    QuorTesting::TempFolder folder;
    VideoSettings turned;
    // In the order a, b, c, d, tx, ty this maps (x, y) to (HEIGHT - y, x). The corner (0, 0) goes
    // to (48, 0) and (64, 48) goes to (0, 64), so the shift by HEIGHT keeps the turned picture out
    // of negative coordinates.
    const double quarterTurn[6] = {0, 1, -1, 0, HEIGHT, 0};
    std::copy(std::begin(quarterTurn), std::end(quarterTurn), turned.transform);
    auto asset = Asset::withFilePath(writeClip(folder, 3, turned));
    ASSERT_TRUE(asset->loadValues());
    const AffineTransform t = asset->tracksWithMediaType(MediaType::Video).at(0).preferredTransform;
    // The elements are 0, 1 and -1, which fixed-point and floating-point numbers both hold
    // exactly, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(t.a, 0);
    EXPECT_DOUBLE_EQ(t.b, 1);
    EXPECT_DOUBLE_EQ(t.c, -1);
    EXPECT_DOUBLE_EQ(t.d, 0);
}

// Serves a byte vector; refuses ranges past its end.
class MemoryDelegate : public ResourceLoaderDelegate {
public:
    explicit MemoryDelegate(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Answers before it returns, so the request is already finished when the caller looks at it.
    // It returns true even for a refused range: true means the request was taken, and the refusal
    // travels in the request's error, which Source::request turns into -1.
    bool shouldWaitForLoadingOfRequestedResource(LoadingRequest& request) override {
        auto& info = request.contentInformationRequest();
        // A length of 0 means the information hasn't been filled in yet, so the counter goes up
        // only for requests that arrive without it.
        if (info.contentLength == 0) {
            info.contentLength = static_cast<std::int64_t>(bytes_.size());
            info.byteRangeAccessSupported = true;
            ++informationRequests;
        }
        const std::int64_t offset = request.requestedOffset(), length = request.requestedLength();
        // A range may end exactly at the last byte. With 5000 bytes, offset 4990 and length 10 are
        // served, while length 20 would reach 5010 and is refused.
        if (offset + length > static_cast<std::int64_t>(bytes_.size())) {
            request.finishLoadingWithError("out of range");
            return true;
        }
        request.respondWithData(bytes_.data() + offset, static_cast<std::size_t>(length));
        request.finishLoading();
        return true;
    }
    int informationRequests = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

TEST(AssetResourceLoader, AnAssetReadsThroughItsDelegate) {
    QuorTesting::TempFolder folder;
    std::ifstream file(writeClip(folder, 12), std::ios::binary);
    // The source holds its delegate only by a weak pointer, so this local has to live until the
    // last read; once it is gone, requests fail.
    auto delegate = std::make_shared<MemoryDelegate>(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    auto asset = Asset::withURL("bvScheme://clip.mp4");
    // With a queue given, the source runs the delegate there and waits for it, so the counter can
    // be read below without a lock.
    asset->setResourceLoaderDelegate(delegate, Dispatch::globalQueue(Dispatch::GlobalPriority::High));
    ASSERT_TRUE(asset->loadValues()) << asset->error();
    EXPECT_NEAR(CMTimeGetSeconds(asset->duration()), 12 / 30.0, 0.05);
    EXPECT_EQ(readColours(asset).size(), 12u);
    // Only a lower bound, since each reader opens a source of its own and may ask again.
    EXPECT_GE(delegate->informationRequests, 1);
}

TEST(AssetResourceLoader, WithoutDelegateOrWithBadBytesTheAssetFailsToLoad) {
    auto orphan = Asset::withURL("bvScheme://clip.mp4");
    EXPECT_FALSE(orphan->loadValues());
    EXPECT_FALSE(orphan->error().empty());

    // The delegate serves these bytes without complaint, so the failure has to come from their not
    // being a media file rather than from a refused request.
    auto garbage = std::make_shared<MemoryDelegate>(std::vector<std::uint8_t>(5000, 0x42));
    auto asset = Asset::withURL("bvScheme://junk.mp4");
    // With a null queue the delegate is called directly on the reading thread.
    asset->setResourceLoaderDelegate(garbage, nullptr);
    EXPECT_FALSE(asset->loadValues());
    std::string error;
    // Creating a reader must fail with a message too, even though the asset has already failed to
    // load.
    EXPECT_FALSE(AssetReader::create(asset, kCVPixelFormatType_32BGRA, error));
    EXPECT_FALSE(error.empty());
}

TEST(AssetWriterErrors, BadSettingsAndLateSamplesAreRefused) {
    QuorTesting::TempFolder folder;
    std::string error;
    EXPECT_FALSE(AssetWriter::create(folder.file("missing/folder/clip.mp4"), error));
    EXPECT_FALSE(error.empty());

    auto writer = AssetWriter::create(folder.file("clip.mp4"), error);
    ASSERT_TRUE(writer);
    // The refused settings must leave the writer usable: the same object takes valid video
    // settings right after and goes on to write a file.
    EXPECT_FALSE(writer->addVideoInput(VideoSettings{63, 48, 1000}));  // 4:2:0 needs even sides
    EXPECT_FALSE(writer->addAudioInput(AudioSettings{0, 1, 128000}));
    ASSERT_TRUE(writer->addVideoInput(VideoSettings{WIDTH, HEIGHT, 100000}));
    ASSERT_TRUE(writer->startWriting());
    CVPixelBufferRef buffer = writer->pixelBufferPool()->createPixelBuffer();
    EXPECT_FALSE(writer->appendPixelBuffer(buffer, CMTimeMake(0, 1000)));  // no session yet
    writer->startSession(CMTimeMake(0, 1000));
    // The buffer has the right pixel format, so only its 32 x 32 size can be the reason for the
    // refusal.
    CVPixelBufferRef wrongSize = nullptr;
    CVPixelBufferCreate(nullptr, 32, 32, kCVPixelFormatType_32BGRA, nullptr, &wrongSize);
    EXPECT_FALSE(writer->appendPixelBuffer(wrongSize, CMTimeMake(0, 1000)));
    CVPixelBufferRelease(wrongSize);
    EXPECT_TRUE(writer->appendPixelBuffer(buffer, CMTimeMake(0, 1000)));
    // A frame at a time already written (or earlier) is dropped, not an encoder error.
    EXPECT_TRUE(writer->appendPixelBuffer(buffer, CMTimeMake(0, 1000)));
    writer->markVideoInputFinished();
    // 40 ms is later than the frame already written, so the refusal comes from the finished input
    // and not from the time.
    EXPECT_FALSE(writer->appendPixelBuffer(buffer, CMTimeMake(40, 1000)));
    // One release matches the one createPixelBuffer, however often the buffer was appended.
    CVPixelBufferRelease(buffer);
    waitForFinish(*writer);
    EXPECT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error();
    // Of all the attempts only the first frame at time 0 is in the file. The repeat returned true
    // as well, so the count is what shows that it was dropped.
    EXPECT_EQ(readColours(Asset::withFilePath(folder.file("clip.mp4"))).size(), 1u);
}

TEST(AssetWriterErrors, CancellingDeletesTheFile) {
    QuorTesting::TempFolder folder;
    std::string error;
    const std::string path = folder.file("clip.mp4");
    {
        // The inner scope destroys the writer before the last check, and its destructor does the
        // cancelling.
        auto writer = AssetWriter::create(path, error);
        ASSERT_TRUE(writer->addVideoInput(VideoSettings{WIDTH, HEIGHT, 100000}));
        ASSERT_TRUE(writer->startWriting());
        // Shows that the file exists once writing has started; otherwise its absence at the end
        // would prove nothing. The temporary stream closes at the end of the statement, so it
        // doesn't hold the file open during deletion.
        EXPECT_TRUE(std::ifstream(path).good());
    }  // never finished: cancelled
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
}  // namespace Platform::AV
