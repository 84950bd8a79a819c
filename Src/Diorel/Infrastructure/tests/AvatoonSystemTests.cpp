/*
 * Drives avatar-sticker loading from script and native callers against a host that only records
 * what it is asked for. A test starts loads, reads the recorded requests, and hands answers back
 * through the engine's manager; the lens's resource manager then yields a texture whose width the
 * test controls. Script callbacks are queued and run when the lens dispatches its pending work,
 * while selfie loads report inside the delivery itself. Weak references to native callbacks show
 * whether the system still holds a load after the test has let go of it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Infrastructure/AvatoonSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"
#include "Src/Avatoon/AvatoonDelegate.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/gl/GLTestContext.h"

using namespace BV::Diorel;
using BV::Avatoon::AvatoonStatus;
using BV::Avatoon::StickerType;
using BV::Diorel::Testing::FakeUriHost;
using BV::Diorel::Testing::StoreLens;
using Infrastructure::AvatoonSystem;

namespace {

// Owns copies of the strings, because the host method receives references that need not outlive
// its call.
struct StickerRequest {
    StickerType type;
    std::string sticker, avatar, friendAvatar;
};

// Records the stickers the engine asks for; the test delivers them through the manager.
class FakeAvatoonHost final : public BV::AvatoonDelegate {
public:
    void requestSticker(StickerType type, const std::string& sticker, const std::string& avatar,
                        const std::string& friendAvatar, std::int32_t) override {
        // Recording without answering keeps the load pending, so a test can look at the state
        // between the request and deliver().
        requests.push_back({type, sticker, avatar, friendAvatar});
    }
    void requestAvatoonInfo() override {}
    std::vector<StickerRequest> requests;
};

// Has dimensions but no pixel storage: lock() gives null and readData4() writes nothing, so only
// the size of such a texture is meaningful.
class SizedTexture final : public BV::TextureBase {
public:
    SizedTexture(int width, int height) : TextureBase(width, height, BV::ColorSpace::RGBA) {}
    void* lock() override { return nullptr; }
    void unlock() override {}
    void readData4(void*, std::size_t, int, int) override {}
    bool isPixelBufferTexture() override { return false; }
    void loadImage(const BV::Image*) override {}
};

// The lens's textures of delivered stickers: the size the test asks for.
class SizedResources final : public BV::IEffectResourceManager {
public:
    // Ignores the name and both flags and makes a new texture on each call with the width set at
    // that moment. With the default this is 3 x 2; after a test sets width to 0 it is 0 x 2, a
    // sticker without pixels.
    BV::SharedTexture loadTexture(const std::string&, bool, bool) override {
        return std::make_shared<SizedTexture>(width, 2);
    }
    bool areAllResourcesLoaded() const override { return true; }
    int width = 3;
};

// A back-end texture that only knows its size.
class SizedNativeTexture final : public BV::Graphics::INativeTexture {
public:
    // Takes the size once, at construction, and answers the rest with constants; both update()
    // overloads discard their data.
    SizedNativeTexture(unsigned width, unsigned height) : width_(width), height_(height) {}
    int getResourceType() const override { return 2; }
    int getTextureType() const override { return 0; }
    unsigned getWidth() const override { return width_; }
    unsigned getHeight() const override { return height_; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return Format::RGBA8; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return MipmapMode::None; }
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}

private:
    unsigned width_, height_;
};

// A back end without GPU whose engine-texture wrappers keep the engine texture's size.
class StickerResolver final : public Resolver {
public:
    // Copies the engine texture's size into the wrapper, so a 0-wide sticker gives a native
    // texture of width 0. The requested format is ignored. The resolver keeps no pointer to the
    // new object, so ownership leaves with the return value.
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>& texture,
                                                        BV::Graphics::INativeTexture::Format) const override {
        return new SizedNativeTexture(static_cast<unsigned>(texture->getWidth()),
                                      static_cast<unsigned>(texture->getHeight()));
    }
    // Textures made from a descriptor have no engine texture to take a size from, so this and the
    // remaining resource kinds, apart from render objects, go to the plain resolver.
    BV::Graphics::INativeTexture* createPlatformTexture(const Rendering::TextureCreationDescriptor& d) const override {
        return plain_.createPlatformTexture(d);
    }
    Rendering::RenderObject* createMeshRenderObject() const override { return new Rendering::RenderObject(); }
    Rendering::INativeBuffer* createPlatformBuffer(Rendering::NativeBufferType type) const override {
        return plain_.createPlatformBuffer(type);
    }
    const Rendering::ResolverCaps& getCaps() const override { return plain_.getCaps(); }
    std::shared_ptr<Rendering::INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>& source) const override {
        return plain_.createPlatformShaderLibrary(source);
    }

private:
    Testing::NoGpuResolver plain_{4};
};

struct StickerBackend {
    StickerBackend() : resources(std::make_shared<StickerResolver>()), session(resources) {}
    // Must stay above session, which is constructed from it: members are initialised in
    // declaration order and destroyed in reverse.
    Infrastructure::SharedResources resources;
    Infrastructure::SharedResources::Session session;
};

// Joins the fakes to an opened lens. The member order matters: lens is initialised by delegates(),
// which reads uri and host, so both must already exist, and the GL context and back end come
// before everything that uses them.
struct AvatoonLens {
    AvatoonLens(bool withHost = true) : lens(delegates(withHost)) {
        // The resource manager is put in place before the lens opens. The script then gets a
        // global log and a callback `got`, which calls a method on its argument and so can log
        // real textures but not null.
        lens.effect().setLocalResourceManager(resources);
        lens.open();
        lens.eval("(globalThis.log = [], globalThis.got = function (t) { log.push(t.getTypeName()); })");
    }
    BV::EffectDelegates delegates(bool withHost) {
        BV::EffectDelegates d;
        d.uri = uri;
        // Without a host the avatar delegate stays unset, which gives the lens of a platform that
        // cannot fetch stickers.
        if (withHost)
            d.avatoon = host;
        return d;
    }
    BV::AvatoonManager& manager() { return *lens.effect().getAvatoonManager(); }
    // Searches the scene's systems by dynamic type and throws when none matches, so callers may
    // use the reference without a check. The lens must be open.
    AvatoonSystem& system() {
        for (const auto& entry : lens.scene->getSystems())
            if (auto* found = dynamic_cast<AvatoonSystem*>(entry.get()))
                return *found;
        throw std::runtime_error("no avatar system");
    }
    // Feeds the friend list to the system. It takes the newest URI request as the one initialize()
    // has just made, so that request must be sent within the call; the dispatch afterwards lets
    // the queued answer take effect before the test goes on.
    void friendsAnswer(const std::string& body) {
        lens.eval("avatoonSystem.initialize()");
        FakeUriHost::answer(*uri->requests.back(), 200, body);
        lens.runCallbacks();
    }
    // Runs the queued callbacks first, then empties the log while reading it, so each call shows
    // only what is new. Two textures read as "Asset.Texture|Asset.Texture", and a second call
    // straight after gives "".
    std::string log() {
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    // A native load whose callback only the system keeps: it waits while the reference lives.
    template <typename Load>
    std::weak_ptr<AvatoonSystem::AvatoonLoadedJSCallback> waiting(Load load) {
        // The callback writes to this fixture's `heard`, so the fixture has to outlive any load
        // that still holds it.
        auto callback = AvatoonSystem::AvatoonLoadedJSCallback::fromNative(
            [this](const std::shared_ptr<Primitives::Texture>& t) { heard.push_back(t ? "texture" : "null"); });
        load(callback);
        // Becomes a weak reference on return, while the local strong one ends here. From then on
        // expired() is true exactly when nothing else, such as the system, holds the callback.
        return callback;
    }
    std::vector<std::string> heard;
    // Turns a thrown script error into its message and a normal finish into 'no error', so a
    // search for the expected message also fails when nothing was thrown.
    std::string error(const std::string& script) {
        return lens.eval("(function () { try { " + script +
                         "; return 'no error'; } catch (e) { return e.message; } })()");
    }
    // Answers under the same ids and type as the request, by which the manager is told what the
    // image belongs to. The 2 x 2 image does not set the texture's size; SizedResources does.
    void deliver(const StickerRequest& request) {
        manager().onImageLoad(request.sticker, request.avatar, request.friendAvatar, request.type, true, 1,
                              std::make_shared<BV::ImageObjC>(2, 2, BV::ColorSpace::RGBA, true));
    }

    BV::Testing::GLTestContext gl;  // delivered images are mapped in the engine context
    StickerBackend backend;
    std::shared_ptr<FakeUriHost> uri = std::make_shared<FakeUriHost>();
    std::shared_ptr<FakeAvatoonHost> host = std::make_shared<FakeAvatoonHost>();
    std::shared_ptr<SizedResources> resources = std::make_shared<SizedResources>();
    StoreLens lens;
};

// The order counts, because aliases 1, 2 and 3 stand for the entries in turn: 1 leads to "fa", 3
// to "fc", and 2 to a friend without an avatar id.
const char* const THREE_FRIENDS = R"({"friends": [{"username": "a", "avatoon_avatar_id": "fa"},
    {"username": "b"}, {"username": "c", "avatoon_avatar_id": "fc"}]})";

TEST(AvatoonSystem, AvailabilityNeedsAReadyKindAndAnAvatarId) {
    BV_REQUIRE_GL();
    AvatoonLens lens;
    lens.friendsAnswer(THREE_FRIENDS);
    EXPECT_TRUE(lens.manager().isAvatoonRequired());
    lens.manager().setAvatoonAvatarId("me");
    // The avatar id is known here but its kind is not yet marked Available, and the id alone is
    // not enough.
    EXPECT_EQ(lens.lens.eval("avatoonSystem.isAvatoonAvailable(AvatoonAliasIds.CurrentUserAvatarId)"), "false");
    lens.manager().setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::Available);
    lens.manager().setAvatoonStatus(StickerType::FriendAvatoon, AvatoonStatus::Available);
    lens.manager().setFriendAvatarId("default");
    struct Case {
        int alias;
        // Alias 2 is the opposite case to the check above: the friend kind is ready, yet friend b
        // has no avatar id, so the answer is false. Alias 0 is the user's own avatar.
        const char* available;
    } cases[] = {{0, "true"}, {-1, "true"}, {1, "true"}, {2, "false"}, {3, "true"}};
    for (const auto& c : cases)
        EXPECT_EQ(lens.lens.eval("avatoonSystem.isAvatoonAvailable(" + std::to_string(c.alias) + ")"), c.available)
            << c.alias;
    // With three friends, 4 is the first index past the end. It throws instead of answering false,
    // unlike the valid alias 2.
    EXPECT_NE(lens.error("avatoonSystem.isAvatoonAvailable(4)").find("FriendSystem: Invalid index for alias 4"),
              std::string::npos);

    EXPECT_EQ(lens.lens.eval("avatoonSystem.redirectToAvatoonApp"), "true");
    // The script property writes through to the manager, which is where the next line reads it.
    lens.lens.eval("avatoonSystem.redirectToAvatoonApp = false");
    EXPECT_FALSE(lens.manager().getRedirectToAvatoonAppRequired());
}

TEST(AvatoonSystem, LoadsAskTheHostOnceAndHandTheScriptATextureLater) {
    BV_REQUIRE_GL();
    AvatoonLens lens;
    lens.friendsAnswer(THREE_FRIENDS);
    lens.manager().setAvatoonAvatarId("me");
    for (auto kind : {StickerType::CurrentUserAvatoon, StickerType::FriendAvatoon, StickerType::Duotoon})
        lens.manager().setAvatoonStatus(kind, AvatoonStatus::Available);

    // The second load starts while the first is still unanswered, so the sticker is pending and
    // not yet cached.
    lens.lens.run("avatoonSystem.loadAvatoon('wave', 0, got); avatoonSystem.loadAvatoon('wave', 0, got);");
    lens.lens.run("avatoonSystem.loadAvatoon('jump', 3, got); avatoonSystem.loadDuotoon('hug', 1, got);");
    const auto own = lens.waiting([&](const auto& c) { lens.system().loadAvatoon("wave", 0, c); });
    const auto friendly = lens.waiting([&](const auto& c) { lens.system().loadAvatoon("jump", 3, c); });
    // Six loads give three requests: 'wave' for alias 0 is loaded three times and 'jump' for alias
    // 3 twice, and later loads join the pending one. 'hug' is the third.
    ASSERT_EQ(lens.host->requests.size(), 3u);
    EXPECT_FALSE(own.expired() || friendly.expired()) << "kept until the manager answers";
    // A reference into the host's vector. It stays valid because nothing below causes another
    // request; a new entry could move the storage.
    const auto& mine = lens.host->requests[0];
    EXPECT_EQ(mine.type, StickerType::CurrentUserAvatoon);
    EXPECT_EQ(mine.avatar, "me");
    EXPECT_EQ(lens.host->requests[1].avatar, "fc");
    EXPECT_EQ(lens.host->requests[1].type, StickerType::FriendAvatoon);
    // A Duotoon shows two avatars, so its request carries the user's own id and the friend's;
    // alias 1 gives "fa".
    EXPECT_EQ(lens.host->requests[2].avatar, "me");
    EXPECT_EQ(lens.host->requests[2].friendAvatar, "fa");

    lens.deliver(mine);
    EXPECT_EQ(lens.lens.eval("log.length"), "0");  // queued, not run inside the delivery
    EXPECT_EQ(lens.log(), "Asset.Texture|Asset.Texture");
    EXPECT_EQ(lens.heard, std::vector<std::string>{"texture"});
    // Answering 'wave' releases the callbacks of that sticker alone; 'jump' is still unanswered
    // and keeps its own.
    EXPECT_TRUE(own.expired());
    EXPECT_FALSE(friendly.expired());

    // Cached: answered inside the call, run at the next dispatch.
    lens.lens.eval("avatoonSystem.loadAvatoon('wave', 0, got)");
    // The sticker is already loaded, so no delivery is needed: the dispatch in log() is enough to
    // run the callback and release it.
    const auto cached = lens.waiting([&](const auto& c) { lens.system().loadAvatoon("wave", 0, c); });
    EXPECT_EQ(lens.log(), "Asset.Texture");
    EXPECT_TRUE(cached.expired());

    lens.resources->width = 0;  // a delivered sticker without pixels is dropped
    lens.deliver(lens.host->requests[1]);
    EXPECT_EQ(lens.log(), "");
    EXPECT_TRUE(friendly.expired()) << "dropped with its answer all the same";
    // The second entry comes from the cached load; the dropped 'jump' added neither "texture" nor
    // "null".
    EXPECT_EQ(lens.heard, (std::vector<std::string>{"texture", "texture"}));
}

TEST(AvatoonSystem, UnknownAliasesAndRefusedLoadsLeaveTheirCallbackWaiting) {
    BV_REQUIRE_GL();
    AvatoonLens lens;
    lens.friendsAnswer(THREE_FRIENDS);
    // Only the friend kind is made ready, so that the own and Duotoon loads in the table below are
    // refused for their status.
    lens.manager().setAvatoonStatus(StickerType::FriendAvatoon, AvatoonStatus::Available);
    // Alias 0 is valid for loadAvatoon but not here, since a Duotoon needs a friend and friends
    // start at 1.
    EXPECT_NE(lens.error("avatoonSystem.loadDuotoon('hug', 0, got)").find("FriendSystem: Invalid index for alias 0"),
              std::string::npos);
    EXPECT_NE(lens.error("avatoonSystem.loadAvatoon('x', 4, got)").find("FriendSystem: Invalid index for alias 4"),
              std::string::npos);
    using Callback = std::shared_ptr<AvatoonSystem::AvatoonLoadedJSCallback>;
    // The exception is caught inside the load function; if it left waiting(), there would be no
    // weak reference to examine.
    const auto unknown =
        lens.waiting([&](const Callback& c) { EXPECT_THROW(lens.system().loadAvatoon("x", 4, c), BV::Exception); });
    EXPECT_FALSE(unknown.expired()) << "an unknown alias leaves its callback waiting";
    // In the first row alias 1 is a known friend of a ready kind, which leaves the empty sticker
    // id as the reason for the refusal.
    struct Refused {
        const char* sticker;
        int32_t alias;
        bool duotoon;
    } refused[] = {{"", 1, false} /* no sticker id */,
                   {"x", 0, false} /* own kind not ready */,
                   {"x", -1, true} /* Duotoon not ready */};
    for (const auto& c : refused) {
        const auto callback = lens.waiting([&](const Callback& load) {
            c.duotoon ? lens.system().loadDuotoon(c.sticker, c.alias, load)
                      : lens.system().loadAvatoon(c.sticker, c.alias, load);
        });
        EXPECT_FALSE(callback.expired()) << "a refused load's callback waits for good: " << c.sticker << c.alias;
    }
    // Covers the whole test: neither the unknown aliases nor the refused loads reached the host.
    EXPECT_TRUE(lens.host->requests.empty());
}

TEST(AvatoonSystem, WithoutAnAvatarDelegateNothingIsAskedAndTheCallbackWaits) {
    BV_REQUIRE_GL();
    AvatoonLens desktop(false);
    // The status is set to Available so that a kind that is not ready cannot be the reason why
    // nothing happens.
    desktop.manager().setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::Available);
    desktop.lens.eval("avatoonSystem.loadAvatoon('x', 0, got)");
    const auto callback = desktop.waiting([&](const auto& c) { desktop.system().loadAvatoon("x", 0, c); });
    EXPECT_EQ(desktop.log(), "");
    EXPECT_FALSE(callback.expired());
}

TEST(AvatoonSystem, SelfiesMarkTheirKindReadyAndReportFailures) {
    BV_REQUIRE_GL();
    AvatoonLens lens;
    using Loaded = AvatoonSystem::AvatoonLoadedJSCallback;
    using Failed = AvatoonSystem::AvatoonLoadedFailedJSCallback;
    // Both callbacks write to this one list, so a comparison with a single entry also proves that
    // the other callback stayed silent.
    std::vector<std::string> heard;
    std::shared_ptr<Loaded> loaded;
    std::shared_ptr<Failed> failed;
    // Makes a new pair for each load, since expired() says something about one load only if no
    // other load shares the callback.
    const auto renew = [&] {
        loaded = Loaded::fromNative(
            [&](const std::shared_ptr<Primitives::Texture>& t) { heard.push_back(t ? "texture" : "null"); });
        failed = Failed::fromNative([&](const std::string& message) { heard.push_back(message); });
    };
    // Whether the system still keeps the pair once the test lets go of it.
    const auto keptAfterLoad = [&](const Infrastructure::VelmoUser& user) {
        // The weak references are taken before the strong ones are reset; whatever keeps the pair
        // alive after that is held by the system.
        renew();
        std::weak_ptr<Loaded> keptLoaded = loaded;
        std::weak_ptr<Failed> keptFailed = failed;
        lens.system().loadAvatoonSelfieForUser(user, loaded, failed);
        loaded.reset();
        failed.reset();
        return std::make_pair(keptLoaded, keptFailed);
    };
    renew();
    const Infrastructure::VelmoUser none("u0", "zed", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt);
    const Infrastructure::VelmoUser sam("u1", "sam", std::nullopt, std::nullopt,
                                        Infrastructure::VelmoAvatoonUserInfo{"avatar-1", "selfie-1"}, std::nullopt,
                                        std::nullopt);

    // This user has no avatar info, so the failure is reported inside the call: `heard` is read
    // with no delivery or dispatch in between.
    lens.system().loadAvatoonSelfieForUser(none, loaded, failed);
    EXPECT_EQ(heard, std::vector<std::string>{"Avatoon not available for user"});

    heard.clear();
    const auto [samLoaded, samFailed] = keptAfterLoad(sam);
    // The test set no status itself, so the selfie load is what marked the friend kind Available.
    EXPECT_EQ(lens.manager().getAvatoonStatus(StickerType::FriendAvatoon), AvatoonStatus::Available);
    ASSERT_EQ(lens.host->requests.size(), 1u);
    EXPECT_EQ(lens.host->requests[0].sticker, "selfie-1");
    EXPECT_EQ(lens.host->requests[0].avatar, "avatar-1");
    EXPECT_FALSE(samLoaded.expired() || samFailed.expired()) << "both wait for the answer";
    lens.deliver(lens.host->requests[0]);
    // Read right after the delivery without running the lens's callbacks: a native selfie callback
    // is called directly, unlike the queued script callbacks of loadAvatoon.
    EXPECT_EQ(heard, std::vector<std::string>{"texture"});
    EXPECT_TRUE(samLoaded.expired() && samFailed.expired());

    heard.clear();
    // The next delivery yields a 0 x 2 texture. A selfie load reports this through its failure
    // callback, where loadAvatoon drops it silently.
    lens.resources->width = 0;
    const Infrastructure::VelmoUser kim("u2", "kim", std::nullopt, std::nullopt,
                                        Infrastructure::VelmoAvatoonUserInfo{"avatar-2", "selfie-2"}, std::nullopt,
                                        std::nullopt);
    const auto [kimLoaded, kimFailed] = keptAfterLoad(kim);
    lens.deliver(lens.host->requests.back());
    EXPECT_EQ(heard, std::vector<std::string>{"Avatoon fetch request failed"});
    EXPECT_TRUE(kimLoaded.expired() && kimFailed.expired());

    // A missing user is the binder's own refusal, not a native failure.
    EXPECT_EQ(lens.lens.eval("(function () { try { avatoonSystem.loadAvatoonSelfieForUser(null, got, got); } "
                             "catch (e) { return e.name + ': ' + e.message; } })()"),
              "Error: Argument 0: Value was null (native function expects reference)");
}

}  // namespace
