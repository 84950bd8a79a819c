// The avatar sticker texture on the GL back end (headless llvmpipe): stickers that a fake
// host avatar delegate delivers as RGBA images through the lens's avatar manager, the
// placeholders shown while none has arrived, and the alias rules.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Avatoon/AvatoonDelegate.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"

namespace {

using namespace BV::Diorel;
using BV::Avatoon::AvatoonStatus;
using BV::Avatoon::StickerType;
using BV::Testing::Pixel;
using Infrastructure::PredefinedTexture;
using Resources::AvatoonTextureProvider;
using Resources::LoadStatus;

// One sticker request as a test states it. The defaulted comparison covers all four fields, so a
// wrong avatar slot fails a test just as a wrong sticker does. The integer that ends the
// delegate's call is not kept.
struct StickerRequest {
    StickerType type;
    std::string sticker, avatar, friendAvatar;
    bool operator==(const StickerRequest&) const = default;
};

// Lets gtest print a request when a comparison fails or when one is streamed into a message. The
// type prints as its number.
std::ostream& operator<<(std::ostream& out, const StickerRequest& r) {
    return out << static_cast<int>(r.type) << " " << r.sticker << " " << r.avatar << " " << r.friendAvatar;
}

// Records what the engine asks for; the test answers through the manager.
class FakeAvatoonHost final : public BV::AvatoonDelegate {
public:
    // Only records and never answers by itself, so a provider stays in its waiting state until the
    // test calls deliver. That gap is what several tests look at.
    void requestSticker(StickerType type, const std::string& sticker, const std::string& avatar,
                        const std::string& friendAvatar, std::int32_t) override {
        requests.push_back({type, sticker, avatar, friendAvatar});
    }
    // Nothing to record: the tests set avatar ids and statuses directly on the manager.
    void requestAvatoonInfo() override {}
    std::vector<StickerRequest> requests;
};

// An RGBA sticker whose pixel i is (i, 2i, 3i, 255).
std::shared_ptr<BV::ImageObjC> sticker(int width, int height) {
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::RGBA, true);
    for (int i = 0; i < width * height; ++i) {
        // Four bytes per pixel, with the rows following each other without padding, so pixel i
        // starts at byte 4i.
        unsigned char* p = image->data + static_cast<std::size_t>(i) * 4;
        // The casts wrap above 255, first in the blue byte at i = 86 (258 becomes 2). The largest
        // sticker here has 20 pixels, so its values stay distinct: pixel 19 is (19, 38, 57, 255).
        p[0] = static_cast<unsigned char>(i);
        p[1] = static_cast<unsigned char>(2 * i);
        p[2] = static_cast<unsigned char>(3 * i);
        p[3] = 255;
    }
    return image;
}

// Turns the outcome of a call into text, so a table row can hold either "accepted" or the exact
// message. Exceptions not derived from BV::Exception pass through and fail the test.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const BV::Exception& error) {
        return error.what();
    }
    return "accepted";
}

// Runs a lens whose avatar delegate is the recording host and whose scene draws with the base
// fixture's resources. Requests travel from provider to manager to host; answers go back through
// deliver and the manager. Tests drive each step by hand, so they can check the provider between a
// request and its answer.
class AvatoonTextureProviderTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // again. The lens then stays null, and TearDown can still reset it.
        if (IsSkipped())
            return;
        BV::EffectDelegates delegates;
        // The host goes into the delegates before the lens is built, because the lens receives
        // them in its constructor.
        delegates.avatoon = host;
        lens = std::make_unique<Testing::StoreLens>(delegates);
        lens->open();
        // The lens draws with this test's back end, as a lens draws with its context's.
        lens->scene->getLensContext()->sharedResources = resources.get();
    }
    void TearDown() override {
        // The lens context was given a plain pointer to the base fixture's resources, so the lens
        // goes before the base class tears down.
        lens.reset();
        EffectsTest::TearDown();
    }
    BV::AvatoonManager& manager() { return *lens->effect().getAvatoonManager(); }
    // In these tests user alias 0 is the current user and -1 the default friend. As the second
    // alias, -2 means nobody and -1 the default friend, so the default makes a one-person sticker.
    std::shared_ptr<AvatoonTextureProvider> make(const std::string& id, std::int32_t user, std::int32_t other = -2) {
        return std::make_shared<AvatoonTextureProvider>(lens->scene.get(), id, user, other);
    }
    // Both avatars known and every kind available.
    void avatarsKnown() {
        // Ids and statuses are both set up front, so that a missing avatar cannot be the reason a
        // test sees no request.
        manager().setAvatoonAvatarId("me");
        manager().setFriendAvatarId("pal");
        for (auto kind : {StickerType::CurrentUserAvatoon, StickerType::FriendAvatoon, StickerType::Duotoon})
            manager().setAvatoonStatus(kind, AvatoonStatus::Available);
    }
    void deliver(const StickerRequest& r, int width, int height) {
        // Sends the request's own sticker, avatars and type back, so that the answer belongs to
        // that request. The provider shows the result at once; no further update is needed.
        manager().onImageLoad(r.sticker, r.avatar, r.friendAvatar, r.type, true, 1, sticker(width, height));
    }
    // What a loading consumer gets.
    BV::Graphics::INativeTexture* shown(AvatoonTextureProvider& provider) { return provider.acquire().resource; }
    std::vector<Pixel> pixels(BV::Graphics::INativeTexture* native) {
        // read wants a shared pointer, but the provider owns the texture. The aliasing constructor
        // with an empty owner wraps the address without owning it, so the texture must outlive
        // this call.
        return read(std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), native));
    }
    BV::Graphics::INativeTexture* predefined(PredefinedTexture which) {
        return resources->getPredefinedNativeTexture(which).get();
    }

    // The test keeps its own share of the host in order to read the requests while the lens uses
    // it.
    std::shared_ptr<FakeAvatoonHost> host = std::make_shared<FakeAvatoonHost>();
    std::unique_ptr<Testing::StoreLens> lens;
};

TEST_F(AvatoonTextureProviderTest, AliasSettersAndTheFrameCheckRefuseUnpairedAliases) {
    // Each row starts from aliases given to the constructor and calls one setter. User alias 5 is
    // refused beside -2 but accepted beside -1, and friend alias 3 is refused beside user 4 but
    // accepted beside user 0.
    struct Case {
        const char* what;
        std::int32_t user, other;
        bool setUser;  // else the friend alias is set
        std::int32_t value;
        const char* failure;
    } cases[] = {
        {"own", -1, -2, true, 0, "accepted"},
        {"default friend", 0, -2, true, -1, "accepted"},
        {"friend index alone", 0, -2, true, 5, "invalid user alias"},
        {"friend index in a pair", 0, -1, true, 5, "accepted"},
        {"any friend beside the user", 0, -2, false, 3, "accepted"},
        {"no friend beside the user", 0, -1, false, -2, "accepted"},
        {"a pair needs the default friend", 4, -1, false, 3, "invalid friend alias"},
        {"the default friend beside an index", 4, -2, false, -1, "accepted"},
    };
    for (const Case& c : cases) {
        // A new provider for each row, so an alias set by one row cannot decide the next.
        auto provider = make("wave", c.user, c.other);
        const std::string failure = failureOf([&] {
            if (c.setUser)
                provider->setUserAliasId(c.value);
            else
                provider->setFriendAliasId(c.value);
        });
        EXPECT_EQ(failure, c.failure) << c.what;
        const std::int32_t kept = c.setUser ? provider->getUserAliasId() : provider->getFriendAliasId();
        // A refused setter must leave the old alias in place: the third row starts at 0, is
        // refused 5, and has to read 0 again.
        EXPECT_EQ(kept, failure == "accepted" ? c.value : (c.setUser ? c.user : c.other)) << c.what;
    }
    // The scene file and the constructor do not check: the frame does.
    auto unchecked = make("wave", 5, -2);
    EXPECT_EQ(failureOf([&] { unchecked->update(); }), "AvatoonTextureProvider: Invalid avatoo user alias Id: 5");
}

TEST_F(AvatoonTextureProviderTest, WaitingShowsTheTransparentPlaceholderAndLoadingConsumersTheDefault) {
    avatarsKnown();
    // Checked before a provider exists, since constructing one is what changes the answer.
    EXPECT_FALSE(manager().isAvatoonRequired());
    auto provider = make("wave", 0);
    EXPECT_TRUE(manager().isAvatoonRequired()) << "a sticker provider tells the manager avatars are needed";
    // The two ways of asking differ while waiting: acquireInternal gives transparent white, and
    // acquire gives the default, which is Blank until a default texture is set.
    EXPECT_EQ(provider->acquireInternal(), predefined(PredefinedTexture::TransparentWhite));
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    EXPECT_EQ(shown(*provider), predefined(PredefinedTexture::Blank));
    // A default texture without a provider of its own is still the default: nothing to show.
    provider->setDefaultTexture(std::make_shared<Primitives::Texture>(lens->scene.get()));
    // Having a default texture set is what counts, not whether it holds anything: the result is
    // null and does not fall back to Blank.
    EXPECT_EQ(shown(*provider), nullptr);

    auto chosen = texture(2, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    provider->setDefaultTexture(std::make_shared<Primitives::Texture>(lens->scene.get(), chosen));
    EXPECT_EQ(shown(*provider), chosen.get());

    // A 1 x 1 sticker counts as nothing.
    provider->update();
    ASSERT_EQ(host->requests.size(), 1u);
    deliver(host->requests[0], 1, 1);
    // The status becomes Loaded even for the 1 x 1 answer, so Loaded alone does not tell that
    // consumers see the sticker. They still get the chosen default.
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(shown(*provider), chosen.get());
}

TEST_F(AvatoonTextureProviderTest, RequestsFollowTheAliases) {
    avatarsKnown();
    // The aliases alone pick the request type: any second person makes it a Duotoon. Alias 5 sends
    // the friend's avatar just as -1 does, so the last two rows both ask for "pal" twice. Each row
    // has its own sticker id, so an open request from an earlier row cannot stand in for it.
    struct Case {
        std::int32_t user, other;
        StickerRequest asked;
    } cases[] = {
        {0, -2, {StickerType::CurrentUserAvatoon, "s0", "me", ""}},
        {-1, -2, {StickerType::FriendAvatoon, "s1", "pal", ""}},
        {0, -1, {StickerType::Duotoon, "s2", "me", "pal"}},
        {-1, -1, {StickerType::Duotoon, "s3", "pal", "pal"}},
        {5, -1, {StickerType::Duotoon, "s4", "pal", "pal"}},
    };
    for (const Case& c : cases) {
        host->requests.clear();
        auto provider = make(c.asked.sticker, c.user, c.other);
        provider->update();
        provider->update();  // asked again until answered, but the host only once
        ASSERT_EQ(host->requests.size(), 1u) << c.asked;
        EXPECT_EQ(host->requests[0], c.asked);
    }
    // The factory's provider has no sticker to ask for.
    host->requests.clear();
    AvatoonTextureProvider unnamed(lens->scene.get());
    unnamed.update();
    // The avatar is there, because the default alias 0 finds "me". The empty sticker id alone
    // stops the request.
    EXPECT_TRUE(unnamed.isAvatarAvailable());
    EXPECT_TRUE(host->requests.empty());
    // No avatar id for the alias: nothing is asked.
    manager().setFriendAvatarId("");
    // The reverse case: the sticker id is given, but alias -1 finds an empty friend id.
    auto friendless = make("s5", -1);
    friendless->update();
    EXPECT_FALSE(friendless->isAvatarAvailable());
    EXPECT_TRUE(host->requests.empty());
}

TEST_F(AvatoonTextureProviderTest, DeliveredStickersAreShownAndAStaleOneIsHeldBackUntilItsReplacementArrives) {
    avatarsKnown();
    auto provider = make("wave", 0);
    provider->update();
    ASSERT_EQ(host->requests.size(), 1u);
    deliver(host->requests[0], 3, 2);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_EQ(provider->getWidth(), 3u);
    EXPECT_EQ(provider->getHeight(), 2u);
    BV::Graphics::INativeTexture* first = shown(*provider);
    ASSERT_NE(first, nullptr);
    // Once the sticker is loaded, both ways of asking give the same texture.
    EXPECT_EQ(first, provider->acquireInternal());
    // The six pixels in delivery order, row by row, which also shows that the upload does not flip
    // the image.
    const std::vector<Pixel> expected{{0, 0, 0, 255}, {1, 2, 3, 255},  {2, 4, 6, 255},
                                      {3, 6, 9, 255}, {4, 8, 12, 255}, {5, 10, 15, 255}};
    EXPECT_EQ(pixels(first), expected);

    // A new sticker id: the old sticker stays current, but consumers get no texture
    // until the new one is there.
    provider->setStickerId("jump");
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Idle);
    // Null here, not the Blank placeholder of a provider that never had a sticker. Only
    // acquireInternal still gives the old texture.
    EXPECT_EQ(shown(*provider), nullptr);
    EXPECT_EQ(provider->acquireInternal(), first);
    provider->update();
    // The list was not cleared, so the request for "jump" is the second entry.
    ASSERT_EQ(host->requests.size(), 2u);
    EXPECT_EQ(shown(*provider), nullptr);
    deliver(host->requests[1], 4, 5);
    EXPECT_EQ(provider->getLoadStatus(), LoadStatus::Loaded);
    EXPECT_NE(shown(*provider), first);
    EXPECT_EQ(provider->getWidth(), 4u);
    EXPECT_EQ(provider->getHeight(), 5u);
    host->requests.clear();
    // After the answer, an update has nothing left to ask for.
    provider->update();
    EXPECT_TRUE(host->requests.empty());
}

TEST_F(AvatoonTextureProviderTest, AnAnswerAfterTheProviderHasGoneIsOnlyLogged) {
    avatarsKnown();
    // The temporary provider dies at the end of this statement, while its request is still open at
    // the manager.
    make("wave", 0)->update();
    ASSERT_EQ(host->requests.size(), 1u);
    // The capture starts before the answer, because the message is written while the answer is
    // delivered.
    BV::Testing::LogCapture log;
    deliver(host->requests[0], 2, 2);
    EXPECT_EQ(log.count("AvatoonTextureProvider: Deallocated before setting new texture"), 1u);
}

TEST_F(AvatoonTextureProviderTest, AUserObjectChoosesTheAvatarAndTheSticker) {
    // Only the current user's status is set. The checks further down show that the provider's user
    // makes the other two kinds available.
    manager().setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::Available);
    const Infrastructure::VelmoUser pal("u1", "pal", std::nullopt, std::nullopt,
                                        Infrastructure::VelmoAvatoonUserInfo{"pal-avatar", "pal-selfie"}, std::nullopt,
                                        std::nullopt);
    AvatoonTextureProvider provider(lens->scene.get());
    // The sticker type decides how the user is turned into aliases: a Duotoon becomes the pair 0
    // and -1, with the current user first and the friend second.
    provider.setStickerType(AvatoonTextureProvider::StickerType::Duotoon);
    provider.setUser(pal);
    manager().setAvatoonAvatarId("me");
    provider.update();
    // This provider had no sticker id, so it takes the user's selfie sticker.
    EXPECT_EQ(provider.getStickerId(), "pal-selfie");
    EXPECT_EQ(provider.getUserAliasId(), 0);
    EXPECT_EQ(provider.getFriendAliasId(), -1);
    EXPECT_EQ(manager().getSelfieStickerId(), "pal-selfie");
    EXPECT_EQ(manager().getAvatoonStatus(StickerType::FriendAvatoon), AvatoonStatus::Available);
    EXPECT_EQ(manager().getAvatoonStatus(StickerType::Duotoon), AvatoonStatus::Available);
    ASSERT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(host->requests[0], (StickerRequest{StickerType::Duotoon, "pal-selfie", "me", "pal-avatar"}));

    // A one-person sticker of the friend.
    AvatoonTextureProvider single(lens->scene.get(), "hi", 0);
    single.setUser(pal);
    single.update();
    EXPECT_EQ(single.getUserAliasId(), -1);
    // Read from the back, since the pair's request is still at the front of the list.
    EXPECT_EQ(host->requests.back(), (StickerRequest{StickerType::FriendAvatoon, "hi", "pal-avatar", ""}));

    // A sticker type of neither kind leaves the aliases as they are.
    AvatoonTextureProvider other(lens->scene.get(), "hi", 0);
    other.setStickerType(static_cast<AvatoonTextureProvider::StickerType>(7));
    other.setUser(pal);
    other.update();
    EXPECT_EQ(other.getUserAliasId(), 0);
    EXPECT_EQ(other.getFriendAliasId(), -2);
}

TEST_F(AvatoonTextureProviderTest, TheSceneFileKeepsTheStickerAndAliases) {
    // Written without a type entry: read into one the factory made.
    const auto roundTrip = [&](const std::function<void(Serialization::BinarySerializer&)>& write) {
        Serialization::BinarySerializer writer;
        writer.begin("p");
        write(writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, lens->scene.get());
        reader.begin("p");
        Serialization::Factory factory;
        std::shared_ptr<Serialization::ISerializable> made(factory.create<Serialization::ISerializable>(
            std::string(AvatoonTextureProvider::typeNameString), lens->scene.get(), BV::uid()));
        auto provider = std::dynamic_pointer_cast<AvatoonTextureProvider>(made);
        if (provider)
            provider->read(&reader);
        return provider;
    };
    // Neither alias equals its default of 0 or -2, so a value that was not stored would show.
    auto written = make("wave", -1, -1);
    auto kept = roundTrip([&](Serialization::BinarySerializer& writer) { written->write(&writer); });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getStickerId(), "wave");
    EXPECT_EQ(kept->getUserAliasId(), -1);
    EXPECT_EQ(kept->getFriendAliasId(), -1);
    // A record with no entries reads back as the defaults: an empty sticker id, alias 0 and no
    // friend.
    auto unset = roundTrip([](Serialization::BinarySerializer&) {});
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(unset->getStickerId(), "");
    EXPECT_EQ(unset->getUserAliasId(), 0);
    EXPECT_EQ(unset->getFriendAliasId(), -2);
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.AvatoonTextureProvider"})
        EXPECT_TRUE(unset->isOfType(name)) << name;
}

TEST_F(AvatoonTextureProviderTest, ScriptsSetTheStickerAndSeeTheAliasErrors) {
    avatarsKnown();
    auto provider = make("", 0);
    auto& binder = lens->scene->getScriptManager()->getBinder();
    // Scripts call sticker() to get this one provider, so what one evaluation sets is still there
    // in the next and in the native checks.
    binder.addNativeFunction(
        "sticker", [provider] { return provider; }, Infrastructure::VisibilityLevel::PUBLIC);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*lens->scene, source); };
    // The comma expression runs its assignments in order and returns the last value. The joined
    // text also fixes the script constants: Duotoon is 1 and DefaultFriendAvatarId is -1.
    EXPECT_EQ(eval("(sticker().stickerId = 'wave', sticker().stickerType = AvatoonStickerType.Duotoon, "
                   "sticker().friendAliasId = AvatoonAliasIds.DefaultFriendAvatarId, "
                   "[sticker().stickerId, sticker().stickerType, sticker().friendAliasId].join())"),
              "wave,1,-1");
    EXPECT_EQ(eval("(sticker().stickerType = 7, sticker().stickerType)"), "7") << "stored without a check";
    // The friend alias goes back to -2 first. The earlier script left it at -1, and beside that a
    // user alias of 5 would be accepted.
    EXPECT_EQ(eval("(sticker().friendAliasId = -2, sticker().userAliasId = 5, 1)"), "ERROR: invalid user alias");
    EXPECT_EQ(eval("sticker().userAliasId"), "0");
    EXPECT_EQ(eval("sticker().defaultTexture === null"), "true");
    EXPECT_EQ(eval("sticker().getTypeName()"), "Provider.AvatoonTextureProvider");
    provider->update();
    ASSERT_EQ(host->requests.size(), 1u);
    // The sticker type is still 7 from the script, yet the request is for the current user: its
    // kind follows the aliases 0 and -2, not the stored type.
    EXPECT_EQ(host->requests[0], (StickerRequest{StickerType::CurrentUserAvatoon, "wave", "me", ""}));
}

}  // namespace
