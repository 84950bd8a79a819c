/*
 * Plays both sides of the sticker exchange: each test requests through the manager, reads what the
 * recording delegate was asked, then delivers images by calling `onImageLoad` itself. Callbacks
 * append to `calls` and texture loads to `resources->loads`, so order and count can be compared
 * exactly. A kind starts Undefined, so a test must set it to Available before a request can get
 * through. The key format is checked separately, without the fixture.
 */
#include "Src/Avatoon/AvatoonDelegate.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BV {
namespace {

using Avatoon::AvatoonStatus;
using Avatoon::StickerType;
using Info = AvatoonManager::AvatoonImageInfo;

// Holds its strings by value, because the references passed to `requestSticker` need not outlive
// the call.
struct Request {
    StickerType type;
    std::string stickerId, avatarId, friendAvatarId;
    std::int32_t scale;
};

// Records questions and does not answer them, which leaves each test free to choose when, and with
// which image, the delivery happens.
class RecordingDelegate : public AvatoonDelegate {
public:
    void requestSticker(StickerType type, const std::string& stickerId, const std::string& avatarId,
                        const std::string& friendAvatarId, std::int32_t scale) override {
        requests.push_back({type, stickerId, avatarId, friendAvatarId, scale});
    }
    void requestAvatoonInfo() override { ++infoRequests; }
    std::vector<Request> requests;
    int infoRequests = 0;
};

// Gives the cache a non-null texture to hold; its pixels are not read, so the overrides do
// nothing.
class FakeTexture : public TextureBase {
public:
    FakeTexture() : TextureBase(2, 2, ColorSpace::RGBA) {}
    void* lock() override { return nullptr; }
    void unlock() override {}
    void readData4(void*, std::size_t, int, int) override {}
    bool isPixelBufferTexture() override { return false; }
    void loadImage(const Image*) override {}
};

// Hands out one texture per name and records what it was asked for.
class RecordingResources : public IEffectResourceManager {
public:
    SharedTexture loadTexture(const std::string& path, bool linear, bool flip) override {
        loads.push_back(path);
        // The manager must ask for the texture with both options off.
        EXPECT_FALSE(linear);
        EXPECT_FALSE(flip);
        return std::make_shared<FakeTexture>();
    }
    bool areAllResourcesLoaded() const override { return true; }
    std::vector<std::string> loads;
};

// Each call makes a new object, so comparing pointers tells one delivery from another.
std::shared_ptr<ImageObjC> smallImage() { return std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, true); }

// Mapped images live in the engine context of the current GL context.
class AvatoonManagerTest : public ::testing::Test {
protected:
    void SetUp() override { BV_REQUIRE_GL(); }

    // Declared first, so it is destroyed last and the context outlives the manager with its cached
    // textures and images.
    Testing::GLTestContext gl;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<RecordingResources> resources = std::make_shared<RecordingResources>();
    // The lambda reads `resources` at each delivery. The manager keeps only a weak pointer to
    // `delegate`, so resetting that member is enough to make the host disappear.
    AvatoonManager manager{[this] { return std::static_pointer_cast<IEffectResourceManager>(resources); }, delegate};
    std::vector<std::string> calls;

    AvatoonManager::AvatoonLoadedCallback recorder(std::string tag) {
        // The tag is copied into the callback, since it runs after `recorder` has returned. A call
        // shows up as "first=" followed by the image's name.
        return [this, tag](const Info& info) { calls.push_back(tag + "=" + info.path); };
    }
};

TEST(AvatoonCacheKey, JoinsTheIdsThatAreSet) {
    // An empty id must leave out its label as well as its value, and a negative scale is written
    // as it is.
    struct Case {
        const char* sticker;
        int scale;
        const char* avatar;
        const char* friendId;
        const char* key;
    } cases[] = {
        {"42", 1, "abc", "", "42:scale:1:avatarId:abc"},
        {"42", -3, "", "", "42:scale:-3"},
        {"7", 2, "", "f", "7:scale:2:friendAvatarId:f"},
        {"7", 2, "a", "f", "7:scale:2:avatarId:a:friendAvatarId:f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvatoonManager::avatoonCacheKey(c.sticker, c.scale, c.avatar, c.friendId), c.key);
}

TEST_F(AvatoonManagerTest, OneRequestPerKeyAndEveryWaiterCalledInOrderThenCached) {
    manager.setAvatoonStatus(StickerType::FriendAvatoon, AvatoonStatus::Available);
    manager.loadAvatoonWithIds(StickerType::FriendAvatoon, "42", "abc", "", 1, recorder("first"));
    manager.loadAvatoonWithIds(StickerType::FriendAvatoon, "42", "abc", "", 1, recorder("second"));
    manager.loadAvatoonWithIds(StickerType::FriendAvatoon, "42", "abc", "", 2, recorder("other scale"));
    // Three loads but two requests: the second shares the first one's key, while scale 2 makes a
    // key of its own.
    ASSERT_EQ(delegate->requests.size(), 2u);
    EXPECT_EQ(delegate->requests[0].stickerId, "42");
    EXPECT_EQ(delegate->requests[0].avatarId, "abc");
    EXPECT_EQ(delegate->requests[0].scale, 1);
    EXPECT_EQ(delegate->requests[0].type, StickerType::FriendAvatoon);
    EXPECT_FALSE(manager.isStickerReady("42", StickerType::FriendAvatoon, 1, "abc"));

    auto image = smallImage();
    // Answers scale 1 only, so the "other scale" callback goes on waiting and must not appear in
    // `calls`.
    manager.onImageLoad("42", "abc", "", StickerType::FriendAvatoon, true, 1, image);
    ASSERT_EQ(resources->loads.size(), 1u);
    // This reference stays valid because no later step loads another texture, so the vector does
    // not grow.
    const std::string& name = resources->loads[0];
    EXPECT_EQ(calls, (std::vector<std::string>{"first=" + name, "second=" + name}));
    // The name given to the texture loader must lead back to the delivered image in the shared
    // resource manager.
    EXPECT_EQ(ResourceManager::Instance()->getMappedImage(name), image);

    Info cached = manager.getStickerWithId("42", StickerType::FriendAvatoon, 1, "abc");
    EXPECT_EQ(cached.path, name);
    EXPECT_EQ(cached.image, image);
    EXPECT_NE(cached.texture, nullptr);
    EXPECT_TRUE(manager.isStickerReady("42", StickerType::FriendAvatoon, 1, "abc"));

    calls.clear();
    manager.loadAvatoonWithIds(StickerType::FriendAvatoon, "42", "abc", "", 1, recorder("again"));
    // Called already when the load returns, with no third request to the host.
    EXPECT_EQ(calls, std::vector<std::string>{"again=" + name});
    EXPECT_EQ(delegate->requests.size(), 2u);

    // A second delivery of a cached sticker keeps the first entry.
    manager.onImageLoad("42", "abc", "", StickerType::FriendAvatoon, false, 1, smallImage());
    EXPECT_EQ(manager.getStickerWithId("42", StickerType::FriendAvatoon, 1, "abc").image, image);
}

TEST_F(AvatoonManagerTest, NullImageDropsWaitersAndTheNextRequestAsksAgain) {
    manager.setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::Available);
    manager.loadAvatoonWithIds(StickerType::CurrentUserAvatoon, "s", "", "", 1, recorder("dropped"));
    // The short overload fits here because the request was made with both ids empty, so the two
    // keys are equal.
    manager.onImageLoad("s", StickerType::CurrentUserAvatoon, true, 1, nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(resources->loads.empty());

    manager.loadAvatoonWithIds(StickerType::CurrentUserAvatoon, "s", "", "", 1, recorder("retry"));
    // The null image emptied the waiting list, so the retry counted as a first request and went to
    // the host.
    EXPECT_EQ(delegate->requests.size(), 2u);
    manager.onImageLoad("s", StickerType::CurrentUserAvatoon, true, 1, smallImage());
    ASSERT_EQ(calls.size(), 1u);
    // `rfind` with position 0 tests for a prefix; the rest is a name chosen by the resource
    // manager.
    EXPECT_EQ(calls[0].rfind("retry=", 0), 0u);
}

TEST_F(AvatoonManagerTest, ImagesForAKindNotAvailableAreIgnoredAndWaitersKeepWaiting) {
    manager.setAvatoonStatus(StickerType::Duotoon, AvatoonStatus::Available);
    manager.loadAvatoonWithIds(StickerType::Duotoon, "d", "me", "you", 1, recorder("duo"));
    // The status changes between request and delivery, so the image arrives for a kind that no
    // longer accepts it.
    manager.setAvatoonStatus(StickerType::Duotoon, AvatoonStatus::NotAvailable);
    manager.onImageLoad("d", "me", "you", StickerType::Duotoon, true, 1, smallImage());
    EXPECT_TRUE(calls.empty());

    manager.setAvatoonStatus(StickerType::Duotoon, AvatoonStatus::Available);
    manager.onImageLoad("d", "me", "you", StickerType::Duotoon, true, 1, smallImage());
    // The callback parked before the status changed is called by this second delivery, without a
    // new load.
    EXPECT_EQ(calls.size(), 1u);
    // Looked up without the friend id, a sticker cached with one is not found.
    EXPECT_TRUE(manager.getStickerWithId("d", StickerType::Duotoon, 1, "me").path.empty());
    EXPECT_FALSE(manager.isStickerReady("d", StickerType::Duotoon, 1, "me"));
}

TEST_F(AvatoonManagerTest, RefusedRequestsNeverAskNorCallBack) {
    struct Case {
        const char* name;
        StickerType type;
        const char* sticker;
        bool dropDelegate;
        const char* log;
    } cases[] = {
        {"empty id", StickerType::SharedAvatoon, "", false, "Requested avatoon id is empty"},
        {"kind not available", StickerType::FriendAvatoon, "x", false,
         "Requested avatoon type not available: avatoonID=x, avatarID=a, friendAvatarId=f"},
        {"no delegate", StickerType::SharedAvatoon, "x", true, "No avatoon delegate found or delegate deallocated"},
    };
    // Lets the SharedAvatoon rows past the status check, so the last one is refused for its
    // missing delegate and not for its kind.
    manager.setAvatoonStatus(StickerType::SharedAvatoon, AvatoonStatus::Available);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so the count of 1 covers that row's message alone.
        Testing::LogCapture log;
        // Allows the request list to be read only while the delegate exists; after the reset,
        // `lock` gives null and the check is skipped.
        std::weak_ptr<RecordingDelegate> alive = delegate;
        if (c.dropDelegate)
            delegate.reset();
        manager.loadAvatoonWithIds(c.type, c.sticker, "a", "f", 1, recorder(c.name));
        EXPECT_EQ(log.count(c.log), 1u);
        if (auto kept = alive.lock()) {
            EXPECT_TRUE(kept->requests.empty());
        }
        // For the SharedAvatoon rows the kind is Available, so this delivery would reveal a
        // callback that had been parked despite the refusal.
        manager.onImageLoad(c.sticker, "a", "f", c.type, true, 1, smallImage());
        EXPECT_TRUE(calls.empty());
    }
    Testing::LogCapture log;
    // Relies on the last row having destroyed the delegate.
    manager.loadAvatoonInfo();
    EXPECT_EQ(log.count("No avatoon delegate found or delegate deallocated"), 1u);
}

TEST_F(AvatoonManagerTest, AvailabilityFollowsStatusesAndRequiredKinds) {
    EXPECT_TRUE(manager.areRequirementsMet());
    manager.setAvatoonStatus(StickerType::FriendAvatoon, AvatoonStatus::Available);
    manager.setAvatoonStatus(StickerType::Duotoon, AvatoonStatus::NotAvailable);
    const StickerType kinds[] = {StickerType::CurrentUserAvatoon, StickerType::FriendAvatoon, StickerType::Duotoon,
                                 StickerType::SharedAvatoon};
    for (auto kind : kinds)
        EXPECT_EQ(manager.isStickerAvailable(kind), kind == StickerType::FriendAvatoon);

    // Bit n stands for the kind with value n, so bit 0 is CurrentUserAvatoon.
    manager.setRequiredStickerTypes(0b0001);  // the user's own, still Undefined
    EXPECT_FALSE(manager.areRequirementsMet());
    // FriendAvatoon is itself Available, yet one unreported required kind holds back the others
    // too.
    EXPECT_FALSE(manager.isStickerAvailable(StickerType::FriendAvatoon));
    // A negative answer is enough to lift the block, because only Undefined counts as unmet.
    manager.setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::NotAvailable);
    EXPECT_TRUE(manager.isStickerAvailable(StickerType::FriendAvatoon));

    // One past the last kind, 3. The enum has a fixed underlying type, so the cast itself is valid
    // and the range check does the refusing.
    EXPECT_THROW(manager.setAvatoonStatus(static_cast<StickerType>(4), AvatoonStatus::Available), std::exception);
}

TEST_F(AvatoonManagerTest, FlagsAndInfoRequestOnlyReachTheHostWhenAsked) {
    EXPECT_FALSE(manager.isAvatoonRequired());
    EXPECT_TRUE(manager.getRedirectToAvatoonAppRequired());
    manager.requestAvatoonFromSCN(true);
    EXPECT_TRUE(manager.isAvatoonRequired());
    // Setting the flag must not send anything; only the explicit `loadAvatoonInfo` below reaches
    // the host.
    EXPECT_TRUE(delegate->requests.empty());
    EXPECT_EQ(delegate->infoRequests, 0);
    manager.loadAvatoonInfo();
    EXPECT_EQ(delegate->infoRequests, 1);
}

}  // namespace
}  // namespace BV
