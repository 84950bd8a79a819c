// The user's avatar through the lens's avatar manager: the link status, readiness, and the current user that the
// user context system builds once and fills with the avatar ids when they become known.

#include <gtest/gtest.h>

#include <string>

#include "Src/Diorel/Components/Data/AvatoonDataProvider.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/tests/UserContextLens.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "lenses/launchdata.pb.h"

using namespace BV::Diorel;
using BV::Avatoon::AvatoonStatus;
using BV::Avatoon::StickerType;
using BV::Diorel::Testing::UserContextLens;

namespace {

BV::AvatoonManager& managerOf(UserContextLens& s) { return *s.lens.effect().getAvatoonManager(); }

TEST(AvatarData, StatusNamesAndReadiness) {
    const struct {
        AvatoonStatus status;
        const char* name;
        bool ready;
        bool available;
    } cases[] = {
        {AvatoonStatus::Undefined, "Undefined", false, false},
        {AvatoonStatus::NotAvailable, "NotAvailable", true, false},
        {AvatoonStatus::Available, "Available", true, true},
        // A value the host should not send fails the script's call.
        {static_cast<AvatoonStatus>(7), "ERROR: map::at", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserContextLens s(nullptr, false, 50);
        managerOf(s).setAvatoonStatus(StickerType::CurrentUserAvatoon, c.status);
        EXPECT_EQ(s.eval("userInfoSystem.getAvatoonLinkStatus()"), c.name);
        Components::AvatoonDataProvider provider(s.lens.scene.get());
        EXPECT_EQ(provider.isAvatoonStatusReady(), c.ready);
        EXPECT_EQ(provider.isAvatoonAvailable(), c.available);
    }
    UserContextLens s(nullptr, false, 50);
    EXPECT_EQ(s.eval("userInfoSystem.requestAvatoon(1)"), "ERROR: Argument 0: Value is not a boolean");
    s.eval("userInfoSystem.requestAvatoon(true)");
    EXPECT_TRUE(managerOf(s).isAvatoonRequired());
    Components::AvatoonDataProvider provider(s.lens.scene.get());
    EXPECT_THROW(provider.getData(), BV::Exception);
    UserContextLens hidden(nullptr, false, 100);
    EXPECT_EQ(hidden.eval("typeof userInfoSystem"), "undefined");
}

// The current user waits for the avatar status; answers share one object, which gains the avatar ids once the
// avatar becomes available.
TEST(AvatarData, TheCurrentUserIsSharedAndGainsItsAvatarLater) {
    velmo::lenses::LaunchData launch;
    launch.mutable_user_data()->set_user_id("User-1");
    launch.mutable_user_data()->set_username("me");
    launch.mutable_user_data()->set_birthdate("1990-02-03");
    UserContextLens s(&launch, false);
    s.eval(
        "(globalThis.users = [], userContextSystem.getCurrentUser(function (u) { users.push(u); }), "
        "userContextSystem.requestAvatoonAvatarId(note('avatar')))");
    EXPECT_TRUE(managerOf(s).isAvatoonRequired());
    BV::TrackingData frame;
    s.run(frame);
    EXPECT_EQ(s.eval("users.length"), "0");  // status still undefined

    managerOf(s).setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::NotAvailable);
    s.run(frame);
    EXPECT_EQ(s.eval("[users.length, users[0].userName, JSON.stringify(users[0].displayName), users[0].hasAvatoon, "
                     "users[0].birthday.year, users[0].birthday.month].join()"),
              "1,me,\"\",false,1990,2");
    EXPECT_EQ(s.log(), "");

    managerOf(s).setAvatoonAvatarId("av-1");
    managerOf(s).setSelfieStickerId("selfie-1");
    managerOf(s).setAvatoonStatus(StickerType::CurrentUserAvatoon, AvatoonStatus::Available);
    s.eval("userContextSystem.getCurrentUser(function (u) { users.push(u); })");
    s.run(frame);
    EXPECT_EQ(s.eval("[users.length, users[1].hasAvatoon, users[0].hasAvatoon].join()"), "2,true,true");
    EXPECT_EQ(s.log(), "avatar=av-1");
}

void runAvatarFrame(Testing::DataKindScene& s, BV::RequestStatus status, const std::string& metadata) {
    BV::TrackingData data;
    data.avatoon3DData.requestStatus = status;
    data.avatoon3DData.metadata = metadata;
    data.avatoon3DData.duotoonMetadataMap = {{"friend-1", metadata + "-duo"}};
    s.run(data);
}

// The 3D avatar kind: its state follows the frames; a callback set before the first report runs once with that
// report's metadata; later states keep the last metadata; unknown states change nothing.
TEST(AvatarData, TheAvatarsMetadataFollowsTheFrames) {
    Testing::DataKindScene s;
    s.eval(
        "(data().activateProvider('Avatoon3D'), globalThis.avatar = data().getData('Avatoon3D'), "
        "globalThis.calls = [])");
    EXPECT_EQ(s.eval("[avatar.getRequestStatus(), JSON.stringify(avatar.getMetadata()), "
                     "avatar.getFriendUserIds().length, JSON.stringify(avatar.getMetadataById('x'))].join()"),
              "Unavailable,\"\",0,\"\"");
    s.eval("avatar.setMetadataCallback(function (m) { calls.push(m); })");
    for (int i = 0; i < 10; ++i)
        runAvatarFrame(s, BV::RequestStatus::Success, "meta" + std::to_string(i));
    EXPECT_EQ(s.eval("calls.join()"), "meta0");
    EXPECT_EQ(s.eval("[avatar.getRequestStatus(), avatar.getMetadata(), avatar.getMetadataById('friend-1')].join()"),
              "Available,meta9,meta9-duo");

    runAvatarFrame(s, BV::RequestStatus::Pending, "ignored");
    EXPECT_EQ(s.eval("[avatar.getRequestStatus(), avatar.getMetadata(), avatar.getFriendUserIds().join()].join()"),
              "InProgress,meta9,friend-1");
    runAvatarFrame(s, static_cast<BV::RequestStatus>(7), "ignored");
    EXPECT_EQ(s.eval("avatar.getRequestStatus()"), "InProgress");
    // A callback set again fires at the next report.
    s.eval("avatar.setMetadataCallback(function (m) { calls.push(m); })");
    runAvatarFrame(s, BV::RequestStatus::Success, "again");
    EXPECT_EQ(s.eval("calls.join()"), "meta0,again");
}

}  // namespace
