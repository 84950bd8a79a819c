// People for lenses: the avatar and current-user tests, and the read-only script face of
// users, friend infos and birthdays with absent values as null and dates as script Dates.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Common/DateTime.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "lenses/launchdata.pb.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Infrastructure;

namespace {

// Builds a friend whose optional parts cover both cases a script can meet: the friendship has a
// start but no last interaction time, and the birthday has a day and month but no year. The id and
// the display name are left to the caller, so a test can pass an absent name or an empty one.
std::shared_ptr<VelmoUser> friendNamed(const std::string& id, std::optional<std::string> displayName) {
    VelmoFriendUserInfo friendship;
    friendship.streak = 12;
    // 86400 seconds is one day after the epoch; a script Date counts milliseconds, so getTime()
    // reads 86400 * 1000 = 86400000.
    friendship.friendshipStart = BV::DateTime::getDateTimeFromSecondsSinceEpoch(86400);
    VelmoUserBirthday birthday{3, 7, std::nullopt};
    // The second id is present but empty, so hasAvatoon reads false although the avatar info
    // itself is there.
    VelmoAvatoonUserInfo avatoon{std::string("avatar-1"), std::string("")};
    return std::make_shared<VelmoUser>(id, "sam", displayName, friendship, avatoon, birthday, Zodiac::Aquarius);
}

// A scene whose script sees `user` as "user".
struct UserScene {
    // The level goes to the scene and decides what its scripts may see. The lambda holds its own
    // shared pointer to the user, so the user lives as long as the function bound in the scene.
    explicit UserScene(std::shared_ptr<VelmoUser> held, int32_t level = 0) : scene(Testing::makeScene(level)) {
        scene->getScriptManager()->getBinder().addNativeFunction(
            "user", [held] { return held; }, VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    std::unique_ptr<Scene> scene;
};

}  // namespace

TEST(VelmoUser, AvatarNeedsBothIdsAndTheCurrentUserIsTheLaunchDatasOwn) {
    const struct {
        std::optional<VelmoAvatoonUserInfo> avatoon;
        bool has;
    } avatars[] = {{std::nullopt, false},
                   {VelmoAvatoonUserInfo{std::string("a"), std::nullopt}, false},
                   {VelmoAvatoonUserInfo{std::string("a"), std::string("")}, false},
                   {VelmoAvatoonUserInfo{std::string(""), std::string("s")}, false},
                   {VelmoAvatoonUserInfo{std::string("a"), std::string("s")}, true}};
    // An absent info, an absent second id and an empty string on either side all count as no
    // avatar; the one row with two non-empty ids gives true.
    for (const auto& row : avatars)
        EXPECT_EQ(
            VelmoUser("id", "n", std::nullopt, std::nullopt, row.avatoon, std::nullopt, std::nullopt).hasAvatoon(),
            row.has);

    auto scene = Testing::makeScene();
    const VelmoUser me("User-7", "me", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const VelmoUser nobody("", "none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(me.isCurrentUser(nullptr));
    EXPECT_FALSE(nobody.isCurrentUser(scene.get())) << "no launch data";
    // The test keeps its own pointer to the launch data it gives the scene, so the ids set below
    // are seen by the next isCurrentUser call without assigning the launch data again.
    auto launch = std::make_shared<velmo::lenses::LaunchData>();
    scene->getLensContext()->launchMetadata = launch;
    // An unset protobuf string reads as empty, so without a user record the launch data's id is ""
    // and equals the empty id of this user.
    EXPECT_TRUE(nobody.isCurrentUser(scene.get())) << "no user record: the empty id";
    EXPECT_FALSE(me.isCurrentUser(scene.get()));
    launch->mutable_user_data()->set_user_id("User-7");
    EXPECT_TRUE(me.isCurrentUser(scene.get()));
    // The ids are compared exactly: a difference in case or one trailing space makes another user.
    for (const char* other : {"user-7", "User-7 "}) {
        launch->mutable_user_data()->set_user_id(other);
        EXPECT_FALSE(me.isCurrentUser(scene.get())) << other;
    }
}

TEST(VelmoUser, ScriptsReadCopiesWithNullForAbsentValues) {
    UserScene s(friendNamed("f-1", std::nullopt));
    // Joining the values into one string checks them in a single evaluation. The zodiac numbers
    // follow the alphabetical order of the English names, so Aquarius is 0 and Virgo is 11, not
    // the order of the calendar.
    EXPECT_EQ(s.eval("(function (u) { return [u.displayName === null, u.userName, u.hasAvatoon, u.zodiac,"
                     " u.zodiac === Zodiac.Aquarius, Zodiac.Virgo, u.birthday.day, u.birthday.month,"
                     " u.birthday.year === null, u.friendInfo.streak, u.friendInfo.lastInteractionTime === null,"
                     " u.friendInfo.friendshipStart instanceof Date, u.friendInfo.friendshipStart.getTime()].join(); })"
                     "(user())"),
              "true,sam,false,0,true,11,3,7,true,12,true,true,86400000");
    EXPECT_EQ(
        s.eval("(function (u) { var a = u.friendInfo; var b = u.friendInfo; return [a === b, a.streak === b.streak];"
               " })(user())"),
        "false,true")
        << "each read is a new object";
    EXPECT_EQ(s.eval("user().userName = 'x'"), "ERROR: Property is read-only");
    EXPECT_EQ(s.eval("user().userName"), "sam");
    EXPECT_EQ(s.eval("typeof user().getUserId"), "undefined") << "the id stays native";

    UserScene named(friendNamed("f-2", std::string("")));
    EXPECT_EQ(named.eval("user().displayName === ''"), "true") << "present but empty";

    // At both levels the script sees neither the enum nor the user's properties. The function
    // user() itself is bound as public, so the call still works and just the property reads as
    // undefined.
    for (int32_t level : {50, 100}) {
        UserScene restricted(friendNamed("f-3", std::nullopt), level);
        EXPECT_EQ(restricted.eval("[typeof Zodiac, typeof user().userName].join()"), "undefined,undefined") << level;
    }
}
