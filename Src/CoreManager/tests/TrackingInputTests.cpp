// What the trackers get of a frame through the facade: a CPU image as it came, a frame
// that came as a texture only read back from it (grey when every tracker takes grey,
// else RGBY), nothing when no active requirement reads pictures; the facade's tracking
// switches; and the host delegates that reach the tracking manager.
#include <gtest/gtest.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/AudioAnalysisManager.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/internal/TrackingImageReadBack.h"
#include "Src/Image/Formats/ColorSpace.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace BV {
namespace {

// Both sides are multiples of four, so a read-back keeps the size and can be compared pixel by
// pixel. The 128 pixels also let a byte of i * 2 stay unique, up to 254.
constexpr int WIDTH = 16;
constexpr int HEIGHT = 8;
// The stand-in tracker's bit: one that reads the camera picture.
constexpr TrackingRequirements PICTURE_BIT = TrackingRequirement::HISTOGRAM;
// Part of the message logged when the reading queue is built. The tests count it to see how often
// that happens.
constexpr const char* QUEUE_MADE = "Recreating async texture reading queue";

// What a tracker was handed for one frame.
struct Picture {
    bool present = false;
    ColorSpace colorSpace = ColorSpace::Undefined;
    int width = 0;
    int height = 0;
    // Kept for comparing addresses only: the pixels behind it may be gone once the tracker
    // returns, which is why bytes holds a copy.
    const std::uint8_t* data = nullptr;
    std::vector<std::uint8_t> bytes;  // rows packed
    std::thread::id thread;
};

// Stands in for a tracker that reads pictures, taking the colour spaces it is given.
class PictureTracker : public Tracking::BaseTracker {
public:
    // The list and the mutex are borrowed from the fixture and have to outlive the tracker.
    PictureTracker(Tracking::ColorSpaceSet spaces, std::vector<Picture>* seen, std::mutex* mutex)
        : spaces_(std::move(spaces)), seen_(seen), mutex_(mutex) {}
    const Tracking::ColorSpaceSet& getSupportedColorspaces(const TrackingParameters&) const override { return spaces_; }
    void track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData*,
               const TrackingParameters&) override {
        // One entry is stored per call, even without an image; present then stays false. So the
        // length of the list counts the tracker's runs.
        Picture picture;
        picture.thread = std::this_thread::get_id();
        if (image) {
            picture.present = true;
            picture.colorSpace = image->colorSpace;
            picture.width = image->width;
            picture.height = image->height;
            picture.data = image->data;
            // A row of the source may be padded, so the copy takes width times bytes per pixel
            // from each row and steps by bytesPerRow.
            const std::size_t row =
                static_cast<std::size_t>(image->width) * bytesPerPixelOfColorSpace(image->colorSpace);
            for (int y = 0; y < image->height; ++y)
                picture.bytes.insert(picture.bytes.end(), image->data + y * image->bytesPerRow,
                                     image->data + y * image->bytesPerRow + row);
        }
        // The tracker may run on the tracking thread while the test reads the list. The lock
        // covers just the insertion, as the picture is built locally before it.
        std::lock_guard lock(*mutex_);
        seen_->push_back(std::move(picture));
    }

private:
    Tracking::ColorSpaceSet spaces_;
    std::vector<Picture>* seen_;
    std::mutex* mutex_;
};

// Asks for trackers while it lives; counts its frames.
struct Asks : TrackingDataConsumer {
    explicit Asks(std::uint32_t mask) : mask(mask) {}
    std::uint32_t getTrackingRequirements() const override { return mask; }
    void onTrackingData(TrackingData*) override { ++frames; }
    // Open to change between frames: a test sets it to 0 to drop its requirement and back to ask
    // again.
    std::uint32_t mask;
    int frames = 0;
};

// A picture whose every pixel differs, so a turned, mirrored or mixed-up copy shows.
struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4);
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    // The space is only a label on the same bytes; choosing BGRA does not reorder them. The image
    // is a view on bytes, so the Frame has to outlive the use of its image.
    explicit Frame(ColorSpace space = ColorSpace::RGBA) {
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            bytes[4 * i] = static_cast<std::uint8_t>(i * 2);
            bytes[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
            // The product wraps at 256: pixel 100 holds 200, 155 and 700 - 512 = 188.
            bytes[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
            bytes[4 * i + 3] = 255;
        }
        image = ImageObjC(bytes.data(), WIDTH, HEIGHT, WIDTH * 4, space, ImageBase::doNothingDeallocator);
        config = std::make_shared<ImageProcessingConfig>(
            CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
    }
    // Video-range BT.601 luma of pixel i, as the GPU converters compute it.
    int luma(int i) const {
        const std::uint8_t* p = &bytes[4 * i];
        // The weights add up to 220 of 256, so black gives 16 and white 220 * 255 / 256 + 16.5,
        // cut to 235. The added half rounds to the nearest integer.
        return static_cast<int>((66 * p[0] + 129 * p[1] + 25 * p[2]) / 256.0 + 16.0 + 0.5);
    }
    // Each call uploads a new texture, so it needs the GL context to be current and two frames do
    // not share a texture object.
    std::shared_ptr<TextureBase> texture() { return std::make_shared<TextureOpenGL>(&image); }
};

class TrackingInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        Testing::GLTestContext::useRepositoryCoreResources();
        host_ = std::make_unique<Testing::GLTestContext>();
    }
    // The core manager must go first. Its trackers point at seen_ and mutex_, which are declared
    // after core_ and would be destroyed before it if this were left to the destructors.
    void TearDown() override {
        core_.reset();
        host_.reset();
    }

    // A core manager whose picture-reading tracker takes `spaces`.
    CoreManager& core(Tracking::ColorSpaceSet spaces = Tracking::BaseTracker::getDefaultSupportedColorspaces(),
                      CoreManagerConfig config = {}) {
        // Assigning to core_ builds the new manager before the old one is destroyed. A test that
        // wants them strictly one after the other resets core_ itself.
        core_ = std::make_unique<CoreManager>(host_->get(), config);
        core_->getTrackingManagerController()->runWithTrackingManager([this, spaces](TrackingManager* manager) {
            manager->getFactory().addCreator(PICTURE_BIT, [this, spaces](const TrackingParameters&) {
                return std::make_shared<PictureTracker>(spaces, &seen_, &mutex_);
            });
        });
        // The tracker runs because this consumer asks for its bit; without the consumer a frame
        // would require no picture.
        core_->addTrackingDataConsumer(asks_);
        return *core_;
    }
    void textureFrame(Frame& frame) {
        // Time moves on by 0.1 s with each frame, so frames sent through these helpers do not look
        // like repeats of one timestamp.
        core_->processFrameToTexture(frame.texture(), Timestamp{seconds_ += 0.1, true}, false, frame.config);
    }
    void imageFrame(Frame& frame) {
        core_->processFrameToTexture(&frame.image, Timestamp{seconds_ += 0.1, true}, false, frame.config);
    }
    Picture last() {
        // Waits for the trackers before taking the lock. The other order could block for good,
        // with the tracker needing the mutex while this thread waits for it.
        core_->getTrackingManagerController()->waitForTrackingData();
        std::lock_guard lock(mutex_);
        return seen_.empty() ? Picture{} : seen_.back();
    }
    // Counts tracker runs, including those without an image, and waits for pending work first in
    // the same order as last().
    std::size_t tracked() {
        core_->getTrackingManagerController()->waitForTrackingData();
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::unique_ptr<CoreManager> core_;
    std::shared_ptr<Asks> asks_ = std::make_shared<Asks>(PICTURE_BIT);
    std::mutex mutex_;
    std::vector<Picture> seen_;
    double seconds_ = 1.0;
};

// The area caps the pixel count and never enlarges; each side is then rounded to the nearest
// multiple of four.
TEST(TrackingImageReadBackSize, ScaledToTheTrackersAreaThenRoundedToFours) {
    struct Case {
        Size<int> texture;
        std::uint32_t area;
        Size<int> expected;
    };
    // Traced: 853 / 4 = 213.25 rounds to 213, giving 852. 1282 / 4 = 320.5 rounds up to 321,
    // giving 1284, while 1281 and 721 fall back to 1280 and 720. For 6 x 2 the quotients 1.5 and
    // 0.5 become 2 and 1, so 8 x 4.
    const Case cases[] = {
        {{1280, 720}, 409600, {852, 480}},    // scaled by sqrt(409600 / 921600) to 853 x 480
        {{1282, 720}, 2000000, {1284, 720}},  // a larger area keeps the size; halves round up
        {{1281, 721}, 2000000, {1280, 720}},
        {{640, 480}, 307200, {640, 480}},  // exactly the area
        {{6, 2}, 230400, {8, 4}},
        {{64, 64}, 0, {4, 4}},  // never below four
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.texture.width << "x" << c.texture.height << " in " << c.area);
        EXPECT_EQ(TrackingImageReadBack::targetSize(c.texture, c.area), c.expected);
    }
}

TEST_F(TrackingInputTest, ATextureOnlyFrameReachesGreyTrackersAsItsLuma) {
    // The default colour spaces of a tracker include grey, so the read-back can carry one byte per
    // pixel.
    core();
    Frame frame;
    textureFrame(frame);
    const Picture picture = last();
    ASSERT_TRUE(picture.present);
    EXPECT_EQ(picture.colorSpace, ColorSpace::Grayscale);
    ASSERT_EQ(picture.width, WIDTH);
    ASSERT_EQ(picture.height, HEIGHT);
    // Rows in the order of the picture the texture was made from.
    for (int i = 0; i < WIDTH * HEIGHT; ++i)
        ASSERT_NEAR(picture.bytes[i], frame.luma(i), 2) << "pixel " << i % WIDTH << ", " << i / WIDTH;
}

TEST_F(TrackingInputTest, ATextureOnlyFrameReachesOtherTrackersAsRGBY) {
    // A tracker without grey in its set forces the four-byte read-back. One such tracker is
    // enough, since a frame is read back once for the trackers together.
    core(Tracking::ColorSpaceSet{ColorSpace::RGBY});
    Frame frame;
    textureFrame(frame);
    const Picture picture = last();
    ASSERT_TRUE(picture.present);
    EXPECT_EQ(picture.colorSpace, ColorSpace::RGBA) << "read back as RGBA bytes";
    ASSERT_EQ(picture.width, WIDTH);
    ASSERT_EQ(picture.height, HEIGHT);
    // The source's fourth byte is 255 in every pixel, so finding the luma there proves that the
    // picture went through the conversion and was not just copied.
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i % WIDTH << ", " << i / WIDTH);
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(picture.bytes[4 * i + c], frame.bytes[4 * i + c], 1);
        ASSERT_NEAR(picture.bytes[4 * i + 3], frame.luma(i), 2) << "the luma in the fourth byte";
    }
}

// The queue lives while frames need pictures of one size; a frame needing none drops it.
TEST_F(TrackingInputTest, TheReadingQueueIsMadeAgainOnlyAfterAFrameWithoutPictureOrANewSize) {
    core();
    // Capturing starts before the first frame, so the first making of the queue is counted as
    // well.
    Testing::LogCapture log;
    Frame frame;
    textureFrame(frame);
    textureFrame(frame);
    EXPECT_EQ(log.count(QUEUE_MADE), 1u);
    EXPECT_EQ(tracked(), 2u);

    // Without a requirement the frame still runs, but nothing is read back, and the tracker's
    // count stays at 2.
    asks_->mask = 0;
    textureFrame(frame);
    EXPECT_EQ(tracked(), 2u) << "no tracker asked for";
    asks_->mask = PICTURE_BIT;
    textureFrame(frame);
    EXPECT_EQ(log.count(QUEUE_MADE), 2u) << "a frame that needed no picture dropped the queue";
    EXPECT_TRUE(last().present);

    // 32 x 8 again consists of multiples of four, so the width arrives unrounded; only the change
    // from 16 to 32 columns calls for a new queue.
    std::vector<std::uint8_t> wider(32 * 8 * 4, 90);
    ImageObjC widerImage(wider.data(), 32, 8, 32 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    core_->processFrameToTexture(std::make_shared<TextureOpenGL>(&widerImage), Timestamp{seconds_ += 0.1, true}, false,
                                 frame.config);
    EXPECT_EQ(log.count(QUEUE_MADE), 3u);
    EXPECT_EQ(last().width, 32);
}

// The trackers get the host's picture itself, whatever its colour space and whatever the
// trackers would take: each of them converts, or refuses, what it reads. (A host that hands
// its picture in BGRA byte order hands its texture too.)
TEST_F(TrackingInputTest, ACPUImageReachesTheTrackersAsItCame) {
    // Each round has its own core manager with a tracker that accepts grey alone, so neither RGBA
    // nor BGRA matches what it would take.
    for (ColorSpace space : {ColorSpace::RGBA, ColorSpace::BGRA}) {
        SCOPED_TRACE(static_cast<int>(space));
        core(Tracking::ColorSpaceSet{ColorSpace::Grayscale});
        Frame frame(space);
        std::shared_ptr<TextureBase> texture;
        if (space == ColorSpace::BGRA) {
            // The BGRA round uploads the same bytes under the RGBA label, only to have a texture
            // to hand over. The check is on the CPU image beside it.
            ImageObjC rgba(frame.bytes.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA,
                           ImageBase::doNothingDeallocator);
            texture = std::make_shared<TextureOpenGL>(&rgba);
        }
        core_->processFrameToTexture(&frame.image, texture, Timestamp{seconds_ += 0.1, true}, false, frame.config);
        const Picture picture = last();
        ASSERT_TRUE(picture.present);
        EXPECT_EQ(picture.width, WIDTH);
        EXPECT_EQ(picture.height, HEIGHT);
        EXPECT_EQ(picture.colorSpace, space);
        // Equal addresses mean that no copy was made. On the tracking thread the picture does
        // arrive as a copy, as the asynchronous test below expects.
        EXPECT_EQ(picture.data, frame.bytes.data()) << "a view on the host's pixels, not a copy";
        EXPECT_EQ(picture.bytes, frame.bytes);
        // The trackers are gone before the list is emptied, so no lock is needed, and the next
        // round starts without earlier pictures.
        core_.reset();
        seen_.clear();
    }
}

// The tracker's count and the consumer's frame count are followed side by side, because a switch
// may stop one and not the other. Each step builds on the totals of the steps before it.
TEST_F(TrackingInputTest, TrackingSwitchesOfTheFacade) {
    CoreManager& engine = core();
    Frame frame;
    imageFrame(frame);
    EXPECT_EQ(tracked(), 1u);

    engine.setIsTrackingEnabled(false);
    imageFrame(frame);
    EXPECT_EQ(tracked(), 1u) << "no tracker runs";
    EXPECT_EQ(asks_->frames, 2) << "consumers still get every frame";
    engine.setIsTrackingEnabled(true);
    imageFrame(frame);
    EXPECT_EQ(tracked(), 2u);

    // The same timestamp again: tracked once while caching by timestamp is on.
    const Timestamp same{seconds_ += 0.1, true};
    engine.setTrackingDataCachingByTimestampEnabled(true);
    // Two frames with one timestamp raise the count by one, from 2 to 3. With caching off, the
    // same timestamp is tracked again and gives 4.
    engine.processFrameToTexture(&frame.image, same, false, frame.config);
    engine.processFrameToTexture(&frame.image, same, false, frame.config);
    EXPECT_EQ(tracked(), 3u);
    engine.setTrackingDataCachingByTimestampEnabled(false);
    engine.processFrameToTexture(&frame.image, same, false, frame.config);
    EXPECT_EQ(tracked(), 4u);

    bool postCapture = false;
    engine.setIsTrackingPostCapture(true);
    // Called without a second argument, this returns after the task has run, so the captured local
    // can be read on the next line.
    engine.getTrackingManagerController()->runWithTrackingManager(
        [&](TrackingManager* manager) { postCapture = manager->isTrackingInPostCapture(); });
    EXPECT_TRUE(postCapture);
    engine.setIsTrackingPostCapture(false);

    // Only a controller made asynchronous changes its run mode.
    Tracking::ManagerController& controller = *engine.getTrackingManagerController();
    // The check depends on how this process made its controller, so it is left out where a thread
    // pool exists.
    if (!controller.hasThreadPool()) {
        engine.setAsyncTrackingMode(true);
        EXPECT_EQ(controller.getRunMode(), Tracking::ManagerController::Synchronous);
    }

    const int notified = asks_->frames;
    engine.clearTrackingDataConsumers();
    imageFrame(frame);
    EXPECT_EQ(asks_->frames, notified) << "a cleared consumer gets nothing";
    EXPECT_EQ(tracked(), 4u) << "and asks for nothing";
    // Registers the bit directly, with no consumer and no frame, and then looks for it among the
    // keys of the tracker map.
    engine.registerTrackingRequirementsWithManager(PICTURE_BIT, Timestamp{});
    TrackingRequirements live = 0;
    controller.runWithTrackingManager([&](TrackingManager* manager) {
        for (const auto& [bit, tracker] : manager->getImageFrameTrackingContext().getTrackerMap())
            live |= bit;
    });
    EXPECT_NE(live & PICTURE_BIT, 0u);
}

TEST_F(TrackingInputTest, FaceTrackingResourcesWithoutATrackingManagerAreIgnoredWithAWarning) {
    CoreManagerConfig config;
    config.excludedTrackingRequirements = ~0u;  // nothing allowed: no tracking manager
    core_ = std::make_unique<CoreManager>(host_->get(), config);
    ASSERT_FALSE(core_->getTrackingManagerController()->hasTrackingManager());
    // The log is captured after the core manager is built, so messages from its construction do
    // not mix with the warning counted here.
    Testing::LogCapture log;
    EXPECT_NO_THROW(core_->setFaceTrackingResourcesPath("/nowhere/face"));
    EXPECT_EQ(log.count("Ignored tracking resources at /nowhere/face"), 1u);
    // This call too has to get by without a tracking manager.
    core_->clearReadInputTextures();
}

// The delegates the trackers use reach the tracking manager's slots.
struct Avatars : Avatoon3DDelegate {
    void requestAvatoon3DDataAsync() override { ++requests; }
    int requests = 0;
};
// Does nothing by design: the test compares the pointer that reaches the tracking manager and
// needs no data from it.
struct Debug : DebugDelegate {
    bool isDebugDataRequested() override { return false; }
    void onDebugData(const std::uint8_t*, std::size_t) override {}
};
// Stands in for a host depth source; it supplies the picture-reading bit in place of its tracker.
struct Depth : Tracking::DataProvider {
    // Claiming the bit is what makes the manager take the data from here and leave the tracker for
    // that bit idle.
    TrackingRequirements getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) override {
        return PICTURE_BIT;
    }
    void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData*,
                             const TrackingParameters&) override {
        ++frames;
        sawPicture = image != nullptr;
    }
    int frames = 0;
    bool sawPicture = false;
};

TEST_F(TrackingInputTest, HostDelegatesReachTheTrackers) {
    CoreManager& engine = core();
    Frame frame;
    auto depth = std::make_shared<Depth>();
    // The manager does not keep the provider alive, so the test's own pointer decides how long it
    // is in use.
    engine.setDepthDataProvider(depth);
    imageFrame(frame);
    EXPECT_EQ(depth->frames, 1);
    EXPECT_TRUE(depth->sawPicture);
    EXPECT_EQ(tracked(), 0u) << "the provider stands in for the tracker";
    // Dropping the last owner is enough: no call to the engine announces it, and the next frame
    // goes back to the tracker.
    depth.reset();
    imageFrame(frame);
    EXPECT_EQ(tracked(), 1u) << "a provider gone, the tracker runs again";

    auto avatars = std::make_shared<Avatars>();
    engine.setAvatoon3DDelegate(avatars);
    // The mask is replaced, not extended, so from here on the picture tracker is no longer asked
    // for.
    asks_->mask = TrackingRequirement::AVATOON_3D;
    imageFrame(frame);
    imageFrame(frame);
    EXPECT_EQ(avatars->requests, 1) << "asked once, when the tracker first sees the delegate";

    auto debug = std::make_shared<Debug>();
    engine.setDebugDelegate(debug);
    // The slots are weak pointers, so they are locked for the comparison. The check runs inside a
    // task to read them where the manager is used.
    engine.getTrackingManagerController()->runWithTrackingManager([&](TrackingManager* manager) {
        EXPECT_EQ(manager->getTrackerDelegates()->debugDelegate.lock(), debug);
        EXPECT_EQ(manager->getTrackerDelegates()->avatoon3DDelegate.lock(), avatars);
    });
    engine.setDebugDelegate({});
    engine.setAvatoon3DDelegate({});
    engine.getTrackingManagerController()->runWithTrackingManager([&](TrackingManager* manager) {
        EXPECT_EQ(manager->getTrackerDelegates()->debugDelegate.lock(), nullptr) << "an empty pointer clears it";
        EXPECT_EQ(manager->getTrackerDelegates()->avatoon3DDelegate.lock(), nullptr);
    });
}

// Tracking on its own thread: the run mode is the first core manager's of the process, so
// this runs only where it is that first one (as ctest runs it).
TEST_F(TrackingInputTest, OnTheTrackingThreadTheReadBackIsTakenThereAndTheLatestRemoteAssetsDelegateWins) {
    CoreManagerConfig config;
    config.trackingRunMode = Tracking::ManagerController::Asynchronous;
    CoreManager& engine = core(Tracking::BaseTracker::getDefaultSupportedColorspaces(), config);
    Tracking::ManagerController& controller = *engine.getTrackingManagerController();
    // The test needs a real tracking thread, which a process that began in synchronous mode does
    // not have.
    if (!controller.hasThreadPool())
        GTEST_SKIP() << "an earlier core manager of this process fixed the run mode";

    Testing::LogCapture log;
    Frame frame;
    textureFrame(frame);
    textureFrame(frame);
    const Picture picture = last();
    ASSERT_TRUE(picture.present);
    // The tracker recorded the thread it ran on; another id than this one shows that the work
    // really left the calling thread.
    EXPECT_NE(picture.thread, std::this_thread::get_id());
    EXPECT_EQ(picture.colorSpace, ColorSpace::Grayscale);
    ASSERT_EQ(picture.bytes.size(), std::size_t(WIDTH * HEIGHT));
    for (int i = 0; i < WIDTH * HEIGHT; ++i)
        ASSERT_NEAR(picture.bytes[i], frame.luma(i), 2) << "pixel " << i;

    // With one frame of delay the reads lag nothing whatever the recording state: the queue stays.
    for (std::uint8_t state : {1, 2, 0}) {
        engine.setRecordingState(state);
        textureFrame(frame);
        EXPECT_TRUE(last().present);
    }
    // The two frames before the loop and the three in it were all served by one queue.
    EXPECT_EQ(log.count(QUEUE_MADE), 1u);

    // A CPU image crosses threads as a copy.
    imageFrame(frame);
    imageFrame(frame);
    const Picture copied = last();
    ASSERT_TRUE(copied.present);
    // The host may reuse its buffer once the call returns, so a tracker on another thread must not
    // read it: other address, same bytes.
    EXPECT_NE(copied.data, frame.bytes.data());
    EXPECT_EQ(copied.bytes, frame.bytes);

    struct Assets : RemoteAssetsDelegate {
        void downloadAsset(const AssetDescriptor&, DownloadCallback callback) override {
            ++asked;
            // Answers at once with a failure, so the request ends there and just the count
            // remains.
            callback({"", false});
        }
        std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&, bool, AssetType,
                                Common::Callable<void(UploadResponse&&)>) override {
            return {};
        }
        int asked = 0;
    };
    // Both hand-overs wait behind a task that holds the tracking thread, and between them
    // a tracker asks for a file: it asks the delegate set last.
    std::promise<void> release;
    // A shared future can be copied into the queued task; the task holds the tracking thread until
    // the promise is fulfilled below.
    std::shared_future<void> gate = release.get_future().share();
    // The false argument queues the task without waiting for it. Waiting here would block for
    // good, because the release comes later on this same thread.
    controller.runWithTrackingManager([gate](TrackingManager*) { gate.wait(); }, false);
    auto first = std::make_shared<Assets>();
    auto second = std::make_shared<Assets>();
    engine.setRemoteAssetsDelegate(first);
    controller.runWithTrackingManager(
        [](TrackingManager* manager) {
            // Stands for a tracker that asks for a file between the two hand-overs. By the time it
            // runs, the second delegate has been set.
            manager->getDeviceDependentResourceManager()->tryGetResource({"face-pipeline"});
        },
        false);
    engine.setRemoteAssetsDelegate(second);
    // Released only after the three later calls are queued, so their order is fixed and does not
    // depend on thread timing.
    release.set_value();
    // An empty task that is waited for: when it returns, the tasks queued before it are done and
    // the counters can be read.
    controller.runWithTrackingManager([](TrackingManager*) {});
    EXPECT_EQ(first->asked, 0);
    EXPECT_EQ(second->asked, 1) << "a queued hand-over gives the delegate set last";

    // Leaving asynchronous mode keeps the controller usable: the effective mode turns synchronous
    // and texture frames still reach the tracker.
    engine.setAsyncTrackingMode(false);
    EXPECT_EQ(controller.getEffectiveRunMode(), Tracking::ManagerController::Synchronous);
    textureFrame(frame);
    EXPECT_TRUE(last().present);
}

TEST_F(TrackingInputTest, EachFrameHandsTheTrackingManagerItsCameraAndForcedTrackerOptions) {
    CoreManager& engine = core();
    Frame frame;
    // Only the second slot holds a camera, and the frame selects it: the tracking manager
    // learns of it from the frame's settings, not from the tracked input.
    frame.config->imageCameras = {
        nullptr, std::make_shared<CameraInfo>(CameraType::Back, 20.0f, CameraSize{WIDTH, HEIGHT}, RectTransform(0))};
    // Selects the second slot, counted from zero. The first is null, so a manager that took it
    // would have no back camera to report.
    frame.config->frameIndex = 1;
    // Returns copies taken inside a task, so each call shows the manager's state after the frames
    // sent so far.
    auto manager = [&] {
        std::pair<CameraInfo, Tracking::TrackerOptions> seen;
        engine.getTrackingManagerController()->runWithTrackingManager([&](TrackingManager* m) {
            seen = {m->getCameraInfo(), m->getTrackerOptions()};
        });
        return seen;
    };
    // Taken before the first frame, as the baseline for both the unforced and the forced
    // comparison.
    const Tracking::TrackerOptions before = manager().second;
    imageFrame(frame);
    EXPECT_EQ(manager().first.type(), CameraType::Back);
    EXPECT_EQ(manager().second, before) << "options are forced only when the frame says so";

    frame.config->forceTrackerOption = 1;
    imageFrame(frame);
    // The expected options start from the baseline and merge the forced ones over it, the way the
    // frame is expected to, so the test does not spell out the fields that stay as they were.
    Tracking::TrackerOptions forced = before;
    forced.merge({2, 2, 0, Tracking::TrackerOptionsDefaults::NO_RECORDING_STATE, true});
    EXPECT_EQ(manager().second, forced);
    EXPECT_EQ(manager().second.trackingMode, 0) << "tracking turns precise";
    EXPECT_TRUE(manager().second.preciseDetection);
}

// The parameters are computed from the settings alone; no frame is processed. The table crosses
// camera and device with single-frame mode on and off.
TEST_F(TrackingInputTest, TrackingParametersCarryTheFramesSingleFrameModeAndTrackingDevice) {
    struct Case {
        const char* name;
        bool device;
        std::uint8_t singleFrame;
        std::uint8_t deviceFlag;
        std::uint64_t eye;
        bool stereo;
    };
    // Stereo is expected only in the last row, a device in single-frame mode with flag 0. The
    // first row has flag 0 too and the second has single-frame mode, but camera settings do not
    // ask for stereo.
    const Case cases[] = {
        {"camera", false, 0, 0, 0, false},
        {"camera, single frame", false, 1, 1, 1, false},
        {"device", true, 0, 1, 1, false},
        {"device, single frame", true, 1, 0, 0, true},
    };
    CoreManager& engine = core();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProcessingConfig config(CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
        config.carriesDeviceTrackingData = c.device;
        config.singleFrameMode = c.singleFrame;
        config.deviceFlag = c.deviceFlag;
        config.frameIndex = c.eye;
        // Three different texts, so a mix-up shows: the settings hold model, serial, firmware,
        // while the description lists model, firmware, serial.
        config.deviceTexts[0] = "model";
        config.deviceTexts[1] = "serial";
        config.deviceTexts[2] = "firmware";
        const TrackingParameters parameters = engine.getTrackingParameters(config);
        EXPECT_EQ(parameters.isSingleFrameMode(), c.singleFrame != 0);
        EXPECT_EQ(parameters.isStereoImageRequired(), c.stereo);
        EXPECT_EQ(parameters.getKind(), c.device ? Tracking::ImageKind::DEVICE : Tracking::ImageKind::CAMERA);
        if (!c.device) {
            // Camera settings give no description even where the flag and the index are set, so
            // the loop moves on before the pointer is followed.
            EXPECT_FALSE(parameters.getDeviceDescription());
            continue;
        }
        // A fatal check, because the next statement reads through the pointer.
        ASSERT_TRUE(parameters.getDeviceDescription());
        EXPECT_EQ(*parameters.getDeviceDescription(),
                  (Tracking::DeviceDescription{{"model", "firmware", "serial"}, c.deviceFlag == 0, c.eye, 1}));
    }
}

// Keeps the camera texture that each frame's tracking data hands the trackers beside the picture.
struct SourceSeen : Asks {
    SourceSeen() : Asks(PICTURE_BIT) {}
    void onTrackingData(TrackingData* data) override {
        Asks::onTrackingData(data);
        // Overwritten with every frame, also with null, so the value is that of the latest frame.
        // Holding a shared pointer keeps the texture alive for the comparison.
        source = data->imageTrackingData.stereoTexture;
    }
    std::shared_ptr<TextureBase> source;
};

TEST_F(TrackingInputTest, OnlyADeviceFrameHandsItsCameraTextureToTheTrackersAsItCame) {
    CoreManager& engine = core();
    auto seen = std::make_shared<SourceSeen>();
    engine.addTrackingDataConsumer(seen);
    // The camera frame comes first, so its null is not a leftover from the device frame, and the
    // same consumer sees both.
    for (bool device : {false, true}) {
        SCOPED_TRACE(device ? "device frame" : "camera frame");
        Frame frame;
        frame.config->carriesDeviceTrackingData = device;
        // Held here so that the consumer's pointer can be compared with the very object handed in,
        // not with a texture of equal content.
        const std::shared_ptr<TextureBase> texture = frame.texture();
        engine.processFrameToTexture(texture, Timestamp{seconds_ += 0.1, true}, false, frame.config);
        ASSERT_EQ(seen->frames, device ? 2 : 1);
        EXPECT_EQ(seen->source, device ? texture : nullptr);
    }
}

TEST_F(TrackingInputTest, AudioAnalysersFollowTheLensesRequirementsOnly) {
    CoreManager& engine = core();
    // A consumer that asks for the audio level is not a lens: no analyser starts for it.
    auto listens = std::make_shared<Asks>(AudioAnalysisRequirements::AUDIO_LEVEL);
    // The consumer does receive its frame, which shows it is registered and that its audio bit was
    // available to the facade when the analysers were decided on.
    engine.addTrackingDataConsumer(listens);
    Frame frame;
    imageFrame(frame);
    EXPECT_EQ(listens->frames, 1);
    EXPECT_FALSE(engine.hasAudioRequirements());
}

}  // namespace
}  // namespace BV
