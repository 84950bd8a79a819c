// The scene's tracking system walking its tracking users: order, activity, and a user that
// throws from one of its hooks (its exception ends the walk).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

using namespace BV::Diorel;

namespace {

// Carries no faces and no expressions. The users in these tests ignore the frame's contents, so it
// only has to exist.
class EmptyFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
};

// Records each hook it sees in a shared log; a failing user throws from every hook.
class RecordingUser final : public Infrastructure::IUseTracking {
public:
    // Keeps a reference to the log, so the log must outlive the user. The tests declare it ahead
    // of their users for that reason.
    RecordingUser(Scene* scene, std::string name, uint32_t bits, bool fails, std::vector<std::string>& log)
        : name_(std::move(name)), bits_(bits), fails_(fails), log_(log) {
        // Lists the user with the scene's tracking system, which fixes its place in the walk. The
        // user still counts as inactive until markActive() is called.
        init(scene);
    }
    uint32_t getTrackingRequirement() const override {
        note("requirement");
        return bits_;
    }
    void updateTrackingParameters(BV::TrackingParameters&) const override { note("parameters"); }
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame*) override { note("data"); }

private:
    void note(const char* hook) const {
        // Writes the entry before throwing, so the log also shows the call that failed.
        log_.push_back(name_ + ":" + hook);
        if (fails_)
            throw std::runtime_error(name_ + " failed");
    }
    std::string name_;
    uint32_t bits_;
    bool fails_;
    std::vector<std::string>& log_;
};

TEST(SceneEntity, AnObjectRegistersForSceneEventsOnceUntilTheRecordIsEmptied) {
    auto scene = Testing::makeScene();
    struct Updated : Infrastructure::IUseSceneEvents {};
    Updated object;
    // The record remembers what it has registered, which is how the second call with the same
    // object is recognised and ignored.
    Infrastructure::SceneEntity registration;
    registration.registerInSceneAsUseSceneEvents(scene.get(), &object);
    registration.registerInSceneAsUseSceneEvents(scene.get(), &object);  // again: ignored
    const auto& listed = scene->getEntityRegistry()->list<Infrastructure::IUseSceneEvents>();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), &object), 1);
    EXPECT_TRUE(registration.isRegistered<Infrastructure::IUseSceneEvents>());
    // Emptying the record also takes the object off the scene's list, as the count of 0 below
    // shows.
    registration.clear();
    const auto& after = scene->getEntityRegistry()->list<Infrastructure::IUseSceneEvents>();
    EXPECT_EQ(std::count(after.begin(), after.end(), &object), 0);
}

}  // namespace

TEST(TrackingUsers, ActiveUsersAreVisitedInOrderAndAThrowingOneEndsTheWalk) {
    auto scene = Testing::makeScene();
    std::vector<std::string> log;
    RecordingUser first(scene.get(), "first", 0x1, false, log);
    RecordingUser idle(scene.get(), "idle", 0x4, false, log);
    RecordingUser last(scene.get(), "last", 0x8, false, log);
    // Moves time on from its first frames before any user is marked, so the users marked
    // afterwards are the active ones and idle, which is not marked, is left out.
    for (int i = 0; i < 3; ++i) {
        scene->getTime()->nextUpdateFrame();
        scene->getTime()->nextRenderFrame();
    }
    first.markActive();
    last.markActive();
    auto* tracking = scene->getSystem<Infrastructure::TrackingSystem>();
    ASSERT_NE(tracking, nullptr);

    // 0x1 and 0x8 combine to 0x9. The idle user was registered between the two, so its missing 0x4
    // shows that the walk skips it and carries on.
    EXPECT_EQ(tracking->getTrackingRequirements(), 0x1u | 0x8u) << "the inactive user adds no bits";
    BV::TrackingParameters parameters;
    tracking->updateTrackingParameters(parameters);
    EmptyFrame frame;
    // Supplies the frame without calling the users. The next call delivers it, which is why the
    // log has one data entry per active user and not two.
    tracking->update(&frame);
    tracking->updateTrackingDataConsumers();
    // One walk finishes with both users before the next begins, and within a walk the order is
    // that of registration.
    EXPECT_EQ(log, (std::vector<std::string>{"first:requirement", "last:requirement", "first:parameters",
                                             "last:parameters", "first:data", "last:data"}));

    // A user that throws: its exception leaves each walk, and the users after it are not asked.
    RecordingUser failing(scene.get(), "failing", 0x2, true, log);
    // Active and registered behind the failing user, so its absence from the log can come only
    // from the walk ending early.
    RecordingUser after(scene.get(), "after", 0x10, false, log);
    failing.markActive();
    after.markActive();
    log.clear();
    // An exception does not drop the failing user or remember where the walk stopped: each of the
    // three calls starts again at first and reaches failing again.
    EXPECT_THROW(tracking->getTrackingRequirements(), std::runtime_error);
    EXPECT_THROW(tracking->updateTrackingParameters(parameters), std::runtime_error);
    EXPECT_THROW(tracking->updateTrackingDataConsumers(), std::runtime_error);
    // Calls no user hook, so the log still ends with the failing data entry.
    tracking->releaseTrackingData();
    EXPECT_EQ(log, (std::vector<std::string>{"first:requirement", "last:requirement", "failing:requirement",
                                             "first:parameters", "last:parameters", "failing:parameters", "first:data",
                                             "last:data", "failing:data"}));
}

TEST(TrackingUsers, ATrackingUserIsRegisteredOnceAndNullIsRefused) {
    auto scene = Testing::makeScene();
    std::vector<std::string> log;
    RecordingUser user(scene.get(), "user", 0x1, false, log);
    user.markActive();
    Infrastructure::SceneEntity again;
    Infrastructure::SceneEntity registration;
    // The user was already listed by its own init(), and duplicates are recognised per record, so
    // a different record adds a second entry.
    registration.registerInSceneAsUseTracking(scene.get(), &user);  // a second holder: listed twice
    registration.registerInSceneAsUseTracking(scene.get(), &user);  // the same holder again: ignored
    auto* tracking = scene->getSystem<Infrastructure::TrackingSystem>();
    ASSERT_NE(tracking, nullptr);
    // The bits are combined with OR, so asking the same user twice still gives 0x1, where adding
    // would give 0x2. The double visit shows only in the log.
    EXPECT_EQ(tracking->getTrackingRequirements(), 0x1u);
    EXPECT_EQ(log, (std::vector<std::string>{"user:requirement", "user:requirement"}));
    try {
        // Uses a record that has registered nothing yet, so the null check is reached and not
        // hidden by the rule that ignores repeats.
        again.registerInSceneAsUseTracking(scene.get(), nullptr);
        ADD_FAILURE() << "a null user registered";
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "self cannot be nullptr");
    }
}

TEST(TrackingUsers, BindingAnyActivityToItsSceneListsTheTrackingUserOnce) {
    auto scene = Testing::makeScene();
    // Overrides just the requirement hook and relies on the interface's defaults for the others.
    struct Late final : Infrastructure::IUseTracking {
        uint32_t getTrackingRequirement() const override { return 0x20; }
    };
    Late user;
    // Binding goes through the base interface on purpose: init() must list the object as a
    // tracking user even when the caller knows it only as something with activity.
    Infrastructure::IUseActivity& activity = user;
    activity.init(scene.get());
    // Binding to the same scene again must not add a second entry, or the user's hooks would run
    // twice in each walk.
    activity.init(scene.get());
    const auto& listed = scene->getEntityRegistry()->list<Infrastructure::IUseTracking>();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), &user), 1);
    // Being listed is not enough: the user must also be active before its 0x20 is counted.
    user.markActive();
    auto* tracking = scene->getSystem<Infrastructure::TrackingSystem>();
    ASSERT_NE(tracking, nullptr);
    EXPECT_EQ(tracking->getTrackingRequirements(), 0x20u);
}
