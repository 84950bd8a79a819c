/*
 * Checks how texture pixels come back from OpenGL as images, both in one call through
 * TextureReader and as a start followed by a later finish through the asynchronous readers. The
 * queue and the pool sit on top of those readers: they choose one for a request, start it and hand
 * the image back together with the caller's user data. Tests on the ReadBack fixture read small
 * textures of known colours and compare bytes. The counting readers accept a null texture, so
 * tests of scheduling, failed starts and time budgets need no GL context, and integer tags show
 * which request a result belongs to.
 */
#include "GLTestPixels.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/Textures/AsyncTextureReaderQueue.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/ExceptionMessage.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

using namespace GLTestPixels;
using BV::ColorSpace;
using BV::ImageObjC;

namespace {

// The context is a member, so it is built before SetUp runs and destroyed after the locals of a
// test body. Textures and readers made in a test are therefore released while the context object
// still exists.
struct ReadBack : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};

Pixel pixelAt(const ImageObjC& image, int x, int y) {
    Pixel p;
    // Rows are found through bytesPerRow, not width * 4, so padding at the end of a row does no
    // harm: with 64 bytes per row, pixel (1, 1) starts at byte 68. The image must have four bytes
    // per pixel and x and y must lie inside it, as nothing is checked here.
    std::memcpy(p.data(), image.data + y * image.bytesPerRow + x * 4, 4);
    return p;
}

BV::SharedTexture shared(std::unique_ptr<BV::TextureOpenGL> texture) { return BV::SharedTexture(std::move(texture)); }

// A texture whose read waits until the test lets it go.
struct StallingTexture : BV::TextureOpenGL {
    StallingTexture() : TextureOpenGL(2, 1, 0, ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte) {}
    void readData4(void* buffer, std::size_t stride, int first, int rows) override {
        // The wait comes before the real read, so whichever thread reads the texture blocks here
        // until the test fulfils the promise behind the gate.
        gate.wait();
        TextureOpenGL::readData4(buffer, stride, first, rows);
    }
    // Has to be assigned before the first read, because waiting on a future without shared state
    // is undefined.
    std::shared_future<void> gate;
};

// A reader that never reports ready and counts its finishes.
struct CountingReader : BV::AsyncTextureReader {
    explicit CountingReader(int* finishes) : finishes(finishes) {}
    bool isTextureReady() override { return false; }
    bool usesDataColorSpace() const override { return true; }
    void doStartReadingTexture(BV::SharedTexture) override {}
    // Returns a fresh, non-null image without touching GL, so a test can tell a delivered result
    // from none by the pointer alone.
    std::shared_ptr<ImageObjC> doFinishReadingTexture() override {
        ++*finishes;
        return std::make_shared<ImageObjC>(1, 1, ColorSpace::RGBA, true);
    }
    void doClearStartReadingResources() override {}
    void doClearFinishReadingResources() override {}
    // Borrowed from the test, whose counter is declared before the queue or pool and so outlives
    // the readers in it.
    int* finishes;
};

// A counting reader whose first start fails.
struct FailingFirstStartReader : CountingReader {
    using CountingReader::CountingReader;
    void doStartReadingTexture(BV::SharedTexture) override {
        if (!failed) {
            // Set before the throw; otherwise the flag would stay false and later starts would
            // fail as well.
            failed = true;
            throw BV::Exception("start failed");
        }
    }
    bool failed = false;
};

// The shared_ptr<void> still destroys an int, since the deleter is fixed when the pointer is made.
std::shared_ptr<void> tag(int value) { return std::make_shared<int>(value); }
// Valid just for data made by tag(), as the cast is unchecked. Missing data gives -1, which cannot
// be mistaken for a tag, because the tests use 0 and above.
int tagOf(const std::shared_ptr<void>& data) { return data ? *static_cast<int*>(data.get()) : -1; }

}  // namespace

// One reader goes through the settings in turn, so each expectation also depends on what was set
// before it. Scale 0.5 halves both sides, and transform 3 swaps them, 1280 x 720 becoming 720 x
// 1280.
TEST(TextureReaderSize, ScaleTransformAndDesiredSize) {
    BV::TextureReader reader;
    EXPECT_EQ(reader.calculateDesiredSize({1280, 720}), (BV::Size<int>{1280, 720}));
    reader.scale = 0.5f;
    EXPECT_EQ(reader.calculateDesiredSize({1280, 720}), (BV::Size<int>{640, 360}));
    reader.scale = 1.0f;
    reader.setTextureTransform(BV::RectTransform(3));
    EXPECT_EQ(reader.calculateDesiredSize({1280, 720}), (BV::Size<int>{720, 1280}));
    // A desired size with a zero side counts as not set, so the turned source size still applies.
    reader.desiredSize = {320, 0};
    EXPECT_EQ(reader.calculateDesiredSize({1280, 720}), (BV::Size<int>{720, 1280}));
    // With both sides given, the desired size is used as it stands: transform 3 is still active
    // but does not swap it to 200 x 320.
    reader.desiredSize = {320, 200};
    EXPECT_EQ(reader.calculateDesiredSize({1280, 720}), (BV::Size<int>{320, 200}));
}

TEST_F(ReadBack, ReaderReturnsItsCachedImageAtTheChosenSizeAndOrientation) {
    auto source = shared(makeTexture(2, 1, {RED, GREEN}));
    BV::TextureReader reader;
    auto first = reader.readTextureToImage(source);
    ASSERT_TRUE(first);
    EXPECT_EQ(pixelAt(*first, 0, 0), RED);
    EXPECT_EQ(pixelAt(*first, 1, 0), GREEN);
    EXPECT_EQ(reader.readTextureToImage(source), first);  // same object while the size stays

    reader.setTextureTransform(BV::RectTransform(1));  // a quarter turn: 1 x 2
    auto turned = reader.readTextureToImage(source);
    // The first image is still held here, so its address cannot have been reused and different
    // pointers do mean different images. The same goes for turned after the caches are cleared.
    EXPECT_NE(turned, first);
    ASSERT_EQ(turned->width, 1);
    ASSERT_EQ(turned->height, 2);
    // Under this turn the right-hand pixel of the source ends up in row 0 and the left-hand one in
    // row 1.
    EXPECT_EQ(pixelAt(*turned, 0, 0), GREEN);
    EXPECT_EQ(pixelAt(*turned, 0, 1), RED);

    reader.clearCaches();
    EXPECT_NE(reader.readTextureToImage(source), turned);
}

TEST_F(ReadBack, TargetChannelOrderSwapsOnlyUnblurred) {
    // All four pixels are equal, so averaging neighbours leaves the colour alone and the blurred
    // read below can differ in channel order only.
    auto source = shared(makeTexture(2, 2, std::vector<Pixel>(4, RED)));
    BV::TextureReader reader;
    reader.setTargetColorSpace(ColorSpace::BGRA);
    auto image = reader.readTextureToImage(source);
    EXPECT_EQ(image->colorSpace, ColorSpace::BGRA);
    EXPECT_EQ(pixelAt(*image, 0, 0), BLUE);  // red stored in B, G, R order
    reader.setReadBlurred(true);
    image = reader.readTextureToImage(source);
    // The target is still BGRA, but the blurred path leaves the bytes in R, G, B order.
    EXPECT_EQ(pixelAt(*image, 1, 1), RED);
}

// One bright pixel in the middle of 9 x 9: the horizontal then the vertical
// five-tap pass spread it evenly over the 5 x 5 block around it, and the
// border stays dark (so the result does not depend on the wrap mode).
TEST_F(ReadBack, BlurredReadSpreadsAnEdgeOverBothAxes) {
    constexpr int SIZE = 9, MIDDLE = 4;
    std::vector<Pixel> pixels(SIZE * SIZE, Pixel{0, 0, 0, 255});
    // Index 4 * 9 + 4 = 40, the centre of the 81 pixels. The others are black but opaque.
    pixels[MIDDLE * SIZE + MIDDLE] = WHITE;
    auto source = shared(makeTexture(SIZE, SIZE, pixels));
    BV::TextureReader reader;
    reader.setReadBlurred(true);
    auto image = reader.readTextureToImage(source);
    ASSERT_TRUE(image);
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const bool inBlock = std::abs(x - MIDDLE) <= 2 && std::abs(y - MIDDLE) <= 2;
            // Each pass divides by five, so a pixel in the block gets 255 / 25 = 10 in integer
            // division, and the tolerance of 2 absorbs rounding in the two passes. The block
            // covers columns and rows 2 to 6, which leaves a dark frame two pixels wide.
            EXPECT_NEAR(pixelAt(*image, x, y)[0], inBlock ? 255 / 25 : 0, 2) << x << ", " << y;
        }
    // Switching the blur off on the same reader must bring back the sharp image, so nothing of the
    // blurred result may be served from its cache.
    reader.setReadBlurred(false);
    image = reader.readTextureToImage(source);
    EXPECT_EQ(pixelAt(*image, MIDDLE, MIDDLE), WHITE);
    EXPECT_EQ(pixelAt(*image, MIDDLE - 1, MIDDLE)[0], 0);
}

TEST_F(ReadBack, ADestinationOfAnotherSizeIsRefused) {
    auto source = shared(makeTexture(2, 2, std::vector<Pixel>(4, RED)));
    BV::TextureReader reader;
    auto small = std::make_shared<ImageObjC>(1, 1, ColorSpace::RGBA, true);
    EXPECT_THROW(reader.readTextureToImage(source, small), BV::Exception);
    // The size is right this time, so the refusal comes from the pixel format alone.
    auto grey = std::make_shared<ImageObjC>(2, 2, ColorSpace::Grayscale, true);
    EXPECT_THROW(reader.readTextureToImage(source, grey), BV::Exception);
    auto fits = std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, true);
    // A destination that fits is filled in place, and the same object is returned.
    EXPECT_EQ(reader.readTextureToImage(source, fits), fits);
    EXPECT_EQ(pixelAt(*fits, 1, 1), RED);
}

TEST_F(ReadBack, TexturesRefuseAStrideNarrowerThanTheirRows) {
    auto texture = makeTexture(4, 1, std::vector<Pixel>(4, RED));
    std::vector<std::uint8_t> buffer(8);
    // A row of four RGBA pixels takes 16 bytes. With a stride of 8 the write would run past the
    // end of the 8-byte buffer, so the call has to throw before it copies anything.
    EXPECT_THROW(texture->readData(buffer.data(), 8), BV::Exception);
    ImageObjC tooSmall(2, 1, ColorSpace::RGBA, true);
    // The same rule reached from the image's side: its rows hold two pixels, the texture's four.
    EXPECT_THROW(tooSmall.loadFromOpenGLTexture(texture.get()), BV::Exception);
}

TEST_F(ReadBack, EveryReaderKindReturnsThePixels) {
    auto source = shared(makeTexture(2, 1, {RED, GREEN}));
    // An ASSERT inside the lambda leaves the lambda, not the test, so the remaining reader kinds
    // are still checked after one has failed.
    auto check = [&](BV::AsyncTextureReader& reader) {
        reader.startReadingTexture(source, ColorSpace::RGBA);
        auto image = reader.finishReadingTexture();
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelAt(*image, 0, 0), RED);
        EXPECT_EQ(pixelAt(*image, 1, 0), GREEN);
    };
    auto byDefault = BV::AsyncTextureReader::createDefault(true);
    EXPECT_TRUE(dynamic_cast<BV::AsyncTextureReaderThreaded*>(byDefault.get()));
    check(*byDefault);
    BV::AsyncTextureReaderImmediate immediate;
    check(immediate);
    // The flag chooses between copying the pixels out of the buffer and lending the mapped buffer
    // itself; the second kind reports itself as zero copy.
    BV::AsyncTextureReaderPBO copying(false), lending(true);
    check(copying);
    check(lending);
    EXPECT_TRUE(lending.isZeroCopy());
}

TEST_F(ReadBack, ThreadedFinishRepeatsAndTimesOutWhileTheWorkerStalls) {
    BV::AsyncTextureReaderThreaded reader;
    // Kept short because the first finish below waits for the whole of it.
    reader.finishTimeoutSeconds = 0.2;
    auto stalling = std::make_shared<StallingTexture>();
    // Declared after the reader and so destroyed before it. If the test leaves early, the
    // abandoned promise makes the gate ready, and the worker is not left blocked while the reader
    // is torn down.
    std::promise<void> open;
    stalling->gate = open.get_future().share();
    const std::vector<Pixel> pixels{RED, GREEN};
    stalling->loadData(pixels.data());
    reader.startReadingTexture(stalling, ColorSpace::RGBA);
    try {
        reader.finishReadingTexture();
        // Reached if the finish returns although the gate is closed. FAIL leaves the test by a
        // return, so the catch below does not see it.
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Timeout while waiting for texture read");
    }
    EXPECT_FALSE(reader.isTextureReady());
    open.set_value();
    // The timeout did not give up the read: a second finish, without a new start, collects the
    // same read once the gate is open.
    auto image = reader.finishReadingTexture();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 1, 0), GREEN);
    // Finishing again without a new start returns the image already delivered.
    EXPECT_EQ(reader.finishReadingTexture(), image);
}

// A threaded read that fails reaches its finish with the failure; only a
// broken invariant of the worker (here a read without a texture) is logged.
TEST_F(ReadBack, ThreadedReadFailuresReachTheFinishAndOnlyBrokenInvariantsAreLogged) {
    BV::Testing::LogCapture log;
    BV::AsyncTextureReaderThreaded reader;
    // The start itself does not throw. The null texture is found during the read, and its
    // exception is kept for the caller until the finish.
    reader.startReadingTexture(nullptr, ColorSpace::RGBA);
    EXPECT_EQ(BV::Testing::exceptionMessageOf([&] { reader.finishReadingTexture(); }),
              "texture is nullptr in doStartReadingTexture");
    EXPECT_EQ(log.count("texture is nullptr in doStartReadingTexture"), 1u);

    // Forgets the line of the first failure, so that the count at the end belongs to the second
    // one.
    log.clear();
    reader.setImageProcessor(
        [](std::shared_ptr<ImageObjC>) -> std::shared_ptr<ImageObjC> { throw BV::Exception("the processor failed"); });
    reader.startReadingTexture(shared(makeTexture(2, 1, {RED, GREEN})), ColorSpace::RGBA);
    EXPECT_EQ(BV::Testing::exceptionMessageOf([&] { reader.finishReadingTexture(); }), "the processor failed");
    EXPECT_EQ(log.count("the processor failed"), 0u);
}

// A texture that notes the thread it is destroyed on.
struct NotingTexture : BV::TextureOpenGL {
    explicit NotingTexture(std::promise<std::thread::id>* destroyedOn)
        : TextureOpenGL(2, 1, 0, ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte),
          destroyedOn(destroyedOn) {}
    // A promise takes one value, so this suits a single texture per promise. The promise must
    // still exist when the texture goes.
    ~NotingTexture() override { destroyedOn->set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id>* destroyedOn;
};

// A cached texture the caller lets go of mid-read must not be destroyed on
// the worker's thread (its cache lives on the caller's).
TEST_F(ReadBack, ThreadedReadReleasesAnOrphanedTextureOnTheCallersThread) {
    BV::AsyncTextureReaderThreaded reader;
    std::promise<std::thread::id> destroyedOn;
    auto destroyed = destroyedOn.get_future();
    {
        // The block ends straight after the start, which drops the test's own reference and leaves
        // the reader's side holding the last one.
        auto texture = std::make_shared<NotingTexture>(&destroyedOn);
        const std::vector<Pixel> pixels{RED, GREEN};
        texture->loadData(pixels.data());
        reader.startReadingTexture(texture, ColorSpace::RGBA);
    }
    auto image = reader.finishReadingTexture();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 1, 0), GREEN);
    // If the release happens on this thread, it is over before the wait begins, since the thread
    // cannot do it while blocked here. The five seconds matter just for a release arriving from
    // another thread, which the next check would then reject.
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(destroyed.get(), std::this_thread::get_id());
}

TEST_F(ReadBack, ImmediateReaderReusesItsImageOnlyWhenTheCallerLetGo) {
    auto source = shared(makeTexture(2, 1, {RED, GREEN}));
    BV::AsyncTextureReaderImmediate reader;
    reader.startReadingTexture(source, ColorSpace::RGBA);
    auto held = reader.finishReadingTexture();
    // The first image is still held by the test, so writing into it again would change pixels the
    // caller is using; the reader has to take another one.
    reader.startReadingTexture(source, ColorSpace::RGBA);
    auto second = reader.finishReadingTexture();
    EXPECT_NE(second, held);
    // Kept for its address alone and not dereferenced. After the reset the test no longer shares
    // the image, so the next read may fill the same object.
    ImageObjC* raw = second.get();
    second.reset();
    reader.startReadingTexture(source, ColorSpace::RGBA);
    EXPECT_EQ(reader.finishReadingTexture().get(), raw);
}

TEST_F(ReadBack, QueueSizesFollowTheirReaders) {
    int made = 0;
    // A count of 0 still yields one reader, and the factory is not called for it, so the null
    // pointer it would return does no harm.
    BV::AsyncTextureReaderQueue immediate(0, true, [&] {
        ++made;
        return std::unique_ptr<BV::AsyncTextureReader>();
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(immediate.readerTotal(), 1u);
    BV::AsyncTextureReaderQueue lending(3, false, [] { return std::make_unique<BV::AsyncTextureReaderPBO>(true); });
    // Readers that lend their buffer need one more than asked for, here 3 + 1, because a lent
    // image keeps its reader occupied. The copying case further down stays at the number given.
    EXPECT_EQ(lending.readerTotal(), 4u);
}

TEST_F(ReadBack, WarmUpDeliversFramesNLateAfterDroppingFrameNPlusOne) {
    constexpr int N = 2;
    BV::AsyncTextureReaderQueue queue(N, true, [] { return BV::AsyncTextureReader::createDefault(true); });
    const Pixel colours[] = {RED, GREEN, BLUE, WHITE, Pixel{9, 9, 9, 255}, Pixel{7, 7, 7, 255}};
    std::vector<int> delivered;
    std::vector<Pixel> seen;
    for (int frame = 1; frame <= 6; ++frame) {
        // The tag equals the frame number, while the colours are indexed from 0, so frame 4
        // carries colours[3], which is WHITE.
        queue.enqueueReadingImage(shared(makeTexture(1, 1, {colours[frame - 1]})), {}, tag(frame), ColorSpace::RGBA);
        auto [image, data] = queue.getImage();
        ASSERT_TRUE(image);
        delivered.push_back(tagOf(data));
        seen.push_back(pixelAt(*image, 0, 0));
    }
    // With N = 2, frames 1 to 3 get image 1 while the queue fills. Frame 3 is the one dropped, so
    // the fourth call delivers 2, the fifth goes on to 4 and the sixth to 5.
    EXPECT_EQ(delivered, (std::vector<int>{1, 1, 1, 2, 4, 5}));
    // The pixels are checked beside the tags, because a tag paired with another frame's image
    // would pass the check above.
    EXPECT_EQ(seen[3], GREEN);
    EXPECT_EQ(seen[4], WHITE);
}

TEST_F(ReadBack, DiscardDuringWarmUpKeepsThePendingRead) {
    BV::AsyncTextureReaderQueue queue(2, true, [] { return BV::AsyncTextureReader::createDefault(false); });
    queue.enqueueReadingImage(shared(makeTexture(1, 1, {RED})), {}, tag(1), ColorSpace::RGBA);
    // One read is pending in a queue of delay 2. Discarding an image at this stage must not use it
    // up, whereas discarding the pending read does, after which there is nothing left to deliver.
    queue.discardImage();
    EXPECT_TRUE(queue.canRead());
    queue.discardReadersPendingRead();
    EXPECT_FALSE(queue.canRead());
    EXPECT_FALSE(queue.getImage().first);
}

TEST_F(ReadBack, PoolDeliversEveryRequestInOrderWithItsUserData) {
    BV::AsyncTextureReaderPool pool(3, [] { return BV::AsyncTextureReader::createDefault(false); });
    auto texture = shared(makeTexture(1, 1, {BLUE}));
    for (int i = 0; i < 5; ++i)
        pool.startReadImage(texture, tag(i), ColorSpace::RGBA);
    // The three readers take requests 0 to 2, so two of the five are left waiting.
    pool.update(0.0f, false);
    EXPECT_EQ(pool.waitingRequests(), 2u);
    // Must also start the two waiting requests as readers become free, not just finish the three
    // under way.
    pool.completeAll();
    EXPECT_EQ(pool.waitingRequests(), 0u);
    for (int i = 0; i < 5; ++i) {
        auto result = pool.getImage();
        ASSERT_TRUE(result);
        EXPECT_EQ(tagOf(result->second), i);
        EXPECT_EQ(pixelAt(*result->first, 0, 0), BLUE);
    }
    // Five requests give five results, and after them an empty one instead of a repeat of the
    // last.
    EXPECT_FALSE(pool.getImage());
}

TEST(AsyncTextureReaderPoolBudget, ReadsThatNeverReportReadyFinishAfterHalfASecond) {
    int finishes = 0;
    BV::AsyncTextureReaderPool pool(0, [&] { return std::make_unique<CountingReader>(&finishes); });
    // A pool of size 0 still gets one reader, without which no request could start.
    EXPECT_EQ(pool.readerCount(), 1u);
    pool.startReadImage(nullptr, tag(1), ColorSpace::RGBA);
    pool.update(0.2f, false);  // starts
    pool.update(0.2f, false);
    pool.update(0.2f, false);
    // The update that starts a read does not charge its time to it. Two later updates leave 0.5 -
    // 0.4 = 0.1 second, so the read has to go on.
    EXPECT_EQ(finishes, 0);
    pool.update(0.2f, false);  // 0.5 - 0.6 <= 0
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(pool.getImage());
}

TEST(AsyncTextureReaderPoolBudget, AReadThatFailsToStartDeliversNothing) {
    int finishes = 0;
    BV::AsyncTextureReaderPool pool(1, [&] { return std::make_unique<FailingFirstStartReader>(&finishes); });
    pool.startReadImage(nullptr, tag(1), ColorSpace::RGBA);
    // The exception leaves through update, where the start happens, not through startReadImage,
    // which just queues the request.
    EXPECT_THROW(pool.update(0.0f, false), BV::Exception);
    pool.startReadImage(nullptr, tag(2), ColorSpace::RGBA);
    pool.completeAll();
    // One finish for two requests: the failed one was dropped, and the pool's single reader was
    // free again for the second.
    EXPECT_EQ(finishes, 1);
    auto result = pool.getImage();
    ASSERT_TRUE(result);
    EXPECT_EQ(tagOf(result->second), 2);
    EXPECT_FALSE(pool.getImage());
}

// A reader that notes its number when it starts, and may refuse new data.
struct NumberedReader : CountingReader {
    // The vector and the counter belong to the test and must outlive the reader.
    NumberedReader(int number, bool writable, std::vector<int>* started, int* finishes)
        : CountingReader(finishes), number(number), writable(writable), started(started) {}
    bool isWritable() const override { return writable; }
    void doStartReadingTexture(BV::SharedTexture) override { started->push_back(number); }
    int number;
    bool writable;
    std::vector<int>* started;
};

TEST(AsyncTextureReaderQueueReaders, AReaderThatCannotTakeDataIsPassedOver) {
    std::vector<int> started;
    int finishes = 0, made = 0;
    BV::AsyncTextureReaderQueue queue(2, false, [&] {
        ++made;
        // Reader 1 refuses data and those made later accept it, so the queue has to look past its
        // first choice.
        return std::make_unique<NumberedReader>(made, made != 1, &started, &finishes);
    });
    queue.enqueueReadingImage(nullptr, {}, tag(1), ColorSpace::RGBA);
    EXPECT_EQ(started, std::vector<int>{2});
    EXPECT_TRUE(queue.getImage().first);

    // With no reader ready nothing is started, and nothing waits to be read.
    std::vector<int> none;
    BV::AsyncTextureReaderQueue stuck(1, false,
                                      [&] { return std::make_unique<NumberedReader>(1, false, &none, &finishes); });
    stuck.enqueueReadingImage(nullptr, {}, tag(2), ColorSpace::RGBA);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(stuck.getImage().first);
}

TEST(AsyncTextureReaderQueueReaders, AReadThatFailsToStartGivesItsReaderBack) {
    int finishes = 0;
    BV::AsyncTextureReaderQueue queue(1, false, [&] { return std::make_unique<FailingFirstStartReader>(&finishes); });
    EXPECT_THROW(queue.enqueueReadingImage(nullptr, {}, tag(1), ColorSpace::RGBA), BV::Exception);
    EXPECT_EQ(queue.readerTotal(), 1u);
    // The queue has a single reader, so this start can work only if the failed attempt returned
    // it. Its failed flag is set by now, so this time it does not throw.
    queue.enqueueReadingImage(nullptr, {}, tag(2), ColorSpace::RGBA);
    auto [image, data] = queue.getImage();
    EXPECT_TRUE(image);
    EXPECT_EQ(tagOf(data), 2);
}

TEST(AsyncTextureReaderPoolBudget, AFailedStartLetsGoOfItsUserData) {
    int finishes = 0;
    BV::AsyncTextureReaderPool pool(1, [&] { return std::make_unique<FailingFirstStartReader>(&finishes); });
    auto data = tag(1);
    pool.startReadImage(nullptr, data, ColorSpace::RGBA);
    EXPECT_THROW(pool.update(0.0f, false), BV::Exception);
    // The test's own pointer is the last one left; a request still stored in the pool would make
    // the count 2.
    EXPECT_EQ(data.use_count(), 1);
}

// The budget ends when exactly nothing of it is left.
TEST(AsyncTextureReaderPoolBudget, AReadFinishesWhenItsBudgetIsExactlyUsedUp) {
    int finishes = 0;
    BV::AsyncTextureReaderPool pool(0, [&] { return std::make_unique<CountingReader>(&finishes); });
    pool.startReadImage(nullptr, tag(1), ColorSpace::RGBA);
    pool.update(0.0f, false);  // starts
    // 0.25 and 0.5 are exact in binary, so the remainder reaches zero precisely. Steps of 0.1
    // could leave a tiny rest and hide the difference between "less than" and "less or equal".
    pool.update(0.25f, false);
    EXPECT_EQ(finishes, 0);
    pool.update(0.25f, false);  // 0.5 - 0.25 - 0.25 == 0
    EXPECT_EQ(finishes, 1);
}

// Both shapes of the same area: the frame buffer of the first must not serve
// the second.
TEST_F(ReadBack, PixelBufferReaderFollowsTheShapeOfEachTexture) {
    BV::AsyncTextureReaderPBO reader(false);
    reader.startReadingTexture(shared(makeTexture(2, 1, {RED, GREEN})), ColorSpace::RGBA);
    auto wide = reader.finishReadingTexture();
    ASSERT_TRUE(wide);
    // Both textures have two pixels and so need the same number of bytes; a check of the buffer
    // size alone would not notice that the shape changed.
    reader.startReadingTexture(shared(makeTexture(1, 2, {BLUE, WHITE})), ColorSpace::RGBA);
    auto tall = reader.finishReadingTexture();
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->width, 1);
    EXPECT_EQ(tall->height, 2);
    EXPECT_EQ(pixelAt(*tall, 0, 0), BLUE);
    EXPECT_EQ(pixelAt(*tall, 0, 1), WHITE);
}

// A lent image unmaps its buffer when let go, so the next read can map it again.
TEST_F(ReadBack, ALentImageGivesItsBufferBackWhenReleased) {
    BV::AsyncTextureReaderPBO lending(true);
    auto source = shared(makeTexture(2, 1, {RED, GREEN}));
    for (int round = 0; round < 2; ++round) {
        lending.startReadingTexture(source, ColorSpace::RGBA);
        // The image is local to the loop body, so it is let go before the next round starts its
        // read.
        auto image = lending.finishReadingTexture();
        ASSERT_TRUE(image) << "round " << round;
        EXPECT_EQ(pixelAt(*image, 1, 0), GREEN);
    }
}

TEST_F(ReadBack, AnEmptyOutputSizeIsRefused) {
    auto source = shared(makeTexture(2, 1, {RED, GREEN}));
    BV::TextureReader reader;
    // A scale of 0 turns 2 x 1 into 0 x 0, which must be refused with a clear message instead of
    // reaching GL.
    reader.scale = 0.0f;
    try {
        reader.readTextureToImage(source);
        ADD_FAILURE() << "no exception";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "TextureReader: empty output size");
    }
}
