// The user's own data from the launch data or the frames, and friend lists requested from the host.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <duktape.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Components/Data/FriendDataProvider.h"
#include "Src/Diorel/Components/Data/UserDataProvider.h"
#include "Src/Diorel/Components/Data/tests/FakeFriendHost.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Tracking/TrackingData.h"
#include "lenses/launchdata.pb.h"
#include "lenses/user_data.pb.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Components::FriendDataProvider;
using BV::Diorel::Components::UserDataProvider;
using Policy = FriendDataProvider::FriendDataRequestPolicy;

namespace {

// Only the id and the birthdate differ between tests; the other values are fixed and are compared
// literally further down. An empty birthdate still gives a complete record, in which just the
// birthdate counts as missing.
velmo::lenses::LaunchData launchFor(const std::string& userId, const std::string& birthdate = "1990-02-03") {
    velmo::lenses::LaunchData launch;
    auto* user = launch.mutable_user_data();
    user->set_user_id(userId);
    user->set_username("me");
    user->set_display_name("Me Myself");
    user->set_score(42);
    user->set_birthdate(birthdate);
    user->set_countrycode("NZ");
    return launch;
}

// A script function the provider calls; each call appends the argument's user name to `calls`.
Components::DataCallback recorder(Scene& scene) {
    // The evaluated comma expression leaves the function on top of the engine's stack, and JsRef,
    // which gets nothing but the context, takes it from there. Nothing may be pushed in between.
    // The script also sets calls to a new list, so every use of recorder discards what earlier
    // callbacks noted.
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    duk_eval_string(context, "(globalThis.calls = [], function (d) { calls.push(d.getString('username')); })");
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(context);
    // This is a plain pointer that owns nothing, so the scene has to outlive the callback.
    function->scene = &scene;
    return Components::DataCallback::element_type::fromScript(Events::holdScriptFunction(function));
}

// Builds a frame whose user data consists of texts only, numbers included: a score given as "7" is
// stored as text. With no entries the map is empty, which the provider treats like a frame without
// user data.
std::unique_ptr<BV::TrackingData> userFrame(std::initializer_list<std::pair<const char*, const char*>> entries) {
    auto data = std::make_unique<BV::TrackingData>();
    BV::UserDataMap map;
    for (const auto& [key, value] : entries)
        map[key] = BV::Any(value);
    data->userTrackingData.userDataMap = std::move(map);
    return data;
}

// The order of the members matters. They are initialised as declared, and building lens calls
// delegates(), which reads host, so host must come first. The provider comes last and is destroyed
// first, while the scene it was given still exists.
struct FriendLens {
    explicit FriendLens(const velmo::lenses::LaunchData* launch = nullptr) : lens(delegates()) {
        // The scene exists only once the lens is open, so the provider can't be made in the
        // initialiser list. A null launch opens the lens without launch data.
        lens.open(launch);
        provider = std::make_unique<FriendDataProvider>(lens.scene.get());
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.uri = host;
        return d;
    }
    // Host answers are only queued when they arrive. A test must call this before it can expect a
    // list in the provider.
    void runCallbacks() { lens.runCallbacks(); }

    std::shared_ptr<Testing::FakeFriendHost> host = std::make_shared<Testing::FakeFriendHost>();
    Testing::StoreLens lens;
    std::unique_ptr<FriendDataProvider> provider;
};

// Sets just the two fields that each friend in these tests needs. All others stay unset, so a test
// adds exactly the ones whose reading it checks.
velmo::lenses::UserData entry(const std::string& id, const std::string& username) {
    velmo::lenses::UserData user;
    user.set_user_id(id);
    user.set_username(username);
    return user;
}

// Gives the bytes of a serialised list, the form in which the host's answers arrive. An empty list
// turns into zero bytes, which is still a valid message and so differs from a corrupt payload.
std::string listOf(std::initializer_list<velmo::lenses::UserData> entries) {
    velmo::lenses::UserDataList list;
    for (const auto& e : entries)
        *list.add_user_data() = e;
    return list.SerializeAsString();
}

// Keeps the order of the list, so one comparison checks which friends are there and how they are
// ordered.
std::vector<std::string> idsOf(const FriendDataProvider::FriendList& list) {
    std::vector<std::string> ids;
    for (const auto& user : list)
        ids.push_back(user.getUserId());
    return ids;
}

// The launch data's record fills the store at once; without a record the store waits for the frames.
TEST(UserDataProvider, LaunchDataFillsTheStoreAndEndsTheRequirement) {
    struct Case {
        const char* name;
        std::optional<velmo::lenses::LaunchData> launch;
        bool received;
    };
    // Here the id is set on the launch data itself and not in a user record. It must not be taken
    // as the user's id: the provider's stays empty.
    velmo::lenses::LaunchData withoutRecord;
    withoutRecord.set_user_id("ignored");
    const Case cases[] = {
        {"record", launchFor("User-1"), true},
        {"empty birthdate", launchFor("User-2", ""), true},
        {"launch data without a record", withoutRecord, false},
        {"no launch data", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::StoreLens lens;
        // The pointer leads into the cases array, which outlives the lens. A case without launch
        // data passes null.
        lens.open(c.launch ? &*c.launch : nullptr);
        UserDataProvider provider(lens.scene.get());
        EXPECT_EQ(provider.hasReceivedUserData(), c.received);
        // As long as no data has come, the provider asks the tracker for user data with the bit
        // 0x4000. Once the store is filled the requirement is 0.
        EXPECT_EQ(provider.getTrackingRequirement(), c.received ? 0u : 0x4000u);
        // Reading before the data has come is allowed: the getters give empty or zero values and
        // don't throw.
        if (!c.received) {
            EXPECT_EQ(provider.getUserId(), "");
            EXPECT_EQ(provider.getScore(), 0u);
            EXPECT_FALSE(provider.hasBirthdate());
            continue;
        }
        EXPECT_EQ(provider.getUserId(), c.launch->user_data().user_id());
        EXPECT_EQ(provider.getUsername(), "me");
        EXPECT_EQ(provider.getDisplayName(), "Me Myself");
        EXPECT_EQ(provider.getCountryCode(), "NZ");
        EXPECT_EQ(provider.getScore(), 42u);
        // An empty birthdate does not keep the record from counting as received; it only makes
        // hasBirthdate false.
        EXPECT_EQ(provider.hasBirthdate(), !c.launch->user_data().birthdate().empty());
    }
}

TEST(UserDataProvider, BirthdatesReadAsThreeNumbersOrKeepTheDefault) {
    struct Case {
        const char* text;
        int year, month, day;
    };
    // A default DateTime is what a text that can't be read must yield, so its parts are the
    // expected values of the last three cases.
    const BV::DateTime fallback;
    // Months count from zero here, so "1990-02-03" gives month 1 and December gives 11, while days
    // count from one. An unreadable text is dropped as a whole: "1990-02--3" does not even keep
    // its year.
    const Case cases[] = {
        {"1990-02-03", 1990, 1, 3},
        {"2000-12-31", 2000, 11, 31},
        {"02-03", fallback.year(), fallback.month(), fallback.day()},
        {"born 1990", fallback.year(), fallback.month(), fallback.day()},
        {"1990-02--3", fallback.year(), fallback.month(), fallback.day()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Testing::StoreLens lens;
        // Kept in a named variable because open takes its address.
        const auto launch = launchFor("User-1", c.text);
        lens.open(&launch);
        // The provider is a temporary that ends with this statement. The date is copied by auto,
        // so it can be checked afterwards.
        const auto date = UserDataProvider(lens.scene.get()).getBirthdate();
        EXPECT_EQ(date.year(), c.year);
        EXPECT_EQ(date.month(), c.month);
        EXPECT_EQ(date.day(), c.day);
    }
}

// Without launch data the first frame with user data fills the store as texts and answers a waiting callback
// once; later frames change nothing. A callback given after the data is answered at once.
TEST(UserDataProvider, TheFirstUserFrameFillsTheStoreAndAnswersTheCallbackOnce) {
    Testing::StoreLens lens;
    lens.open();
    UserDataProvider provider(lens.scene.get());
    provider.enable(recorder(*lens.scene));
    // Neither a missing frame nor one with an empty user map counts as data. The callback has to
    // stay pending and the requirement has to remain.
    provider.update(nullptr);
    provider.update(userFrame({}).get());
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("calls.join()"), "");
    EXPECT_EQ(provider.getTrackingRequirement(), 0x4000u);

    // Both updates come before the callbacks run. The first fills the store, the second is
    // ignored, and so calls later holds "late" once and never "later".
    provider.update(userFrame({{"username", "late"}, {"score", "7"}}).get());
    provider.update(userFrame({{"username", "later"}}).get());
    EXPECT_EQ(lens.eval("calls.join()"), "");  // queued, not run inside the update
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("calls.join()"), "late");
    EXPECT_EQ(provider.getUsername(), "late");
    EXPECT_EQ(provider.getTrackingRequirement(), 0u);
    // The score came as text.
    EXPECT_THROW(provider.getScore(), BV::NotImplementedException);

    // This recorder starts with an empty calls list, so the "late" below was written by the new
    // callback. It is answered from the store, without another frame.
    provider.enable(recorder(*lens.scene));
    lens.runCallbacks();
    EXPECT_EQ(lens.eval("calls.join()"), "late");
}

TEST(FriendDataProvider, OneRequestPerPolicyUntilItsListIsStored) {
    FriendLens f;
    // There is no single data object for friends: lists are kept per policy, and the general
    // getter throws.
    EXPECT_THROW(f.provider->getData(), BV::Exception);
    // The second call finds the policy in flight and sends nothing, so four calls make three
    // requests. Each policy has its own mark, so the other two are not held up.
    f.provider->requestFriendsData(Policy::AllFriends);
    f.provider->requestFriendsData(Policy::AllFriends);
    f.provider->requestFriendsData(Policy::FriendsInCurrentContext);
    f.provider->requestFriendsData(Policy::BestFriends);
    ASSERT_EQ(f.host->count(), 3u);
    // In the order of the calls above, since the host numbers the requests as they come in.
    const char* uris[] = {"app://friendsystem/requestAllFriends", "app://friendsystem/requestFriendsInCurrentContext",
                          "app://friendsystem/requestBestFriends"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.host->request(i)->uri, uris[i]);
        EXPECT_EQ(f.host->request(i)->method, "GET");
        EXPECT_EQ(f.host->body(i), "");
        EXPECT_EQ(f.host->request(i)->kind, 0);
    }

    // The answer alone changes nothing yet; the list is stored when the callbacks run. Storing it
    // also clears the in-flight mark, and that is what allows the next request for this policy to
    // go out.
    Testing::FakeFriendHost::answer(*f.host->request(0), 200, listOf({entry("a", "ann")}));
    f.runCallbacks();
    ASSERT_TRUE(f.provider->isDataAvailableForPolicy(Policy::AllFriends));
    EXPECT_FALSE(f.provider->isInFlight(Policy::AllFriends));
    // Asked again, it is sent again and the new answer replaces the list.
    f.provider->requestFriendsData(Policy::AllFriends);
    ASSERT_EQ(f.host->count(), 4u);
    // Requests count from 0, so the fourth has index 3. The final list is b and c without a, which
    // shows that the new answer replaces the old list and is not merged into it.
    Testing::FakeFriendHost::answer(*f.host->request(3), 200, listOf({entry("b", "bob"), entry("c", "cy")}));
    f.runCallbacks();
    EXPECT_EQ(idsOf(f.provider->getFriendData(Policy::AllFriends)), (std::vector<std::string>{"b", "c"}));
}

// A policy outside the table is marked in flight first, then refused: asked again, it is ignored.
TEST(FriendDataProvider, AnUnknownPolicyThrowsOnceAndStaysInFlight) {
    FriendLens f;
    // Caught by hand and not with EXPECT_THROW because the message is compared too. The failure
    // line is reached only if nothing was thrown.
    try {
        f.provider->requestFriendsData(static_cast<Policy>(7));
        ADD_FAILURE() << "no exception";
    } catch (const BV::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown friend request policy type 7");
    }
    EXPECT_TRUE(f.provider->isInFlight(static_cast<Policy>(7)));
    // The in-flight check comes before the policy is looked up, so the second call returns without
    // reaching the part that throws. Nothing was ever sent to the host.
    EXPECT_NO_THROW(f.provider->requestFriendsData(static_cast<Policy>(7)));
    EXPECT_EQ(f.host->count(), 0u);
    // A known policy that has no list also throws, where an empty list might be expected. Callers
    // have to ask isDataAvailableForPolicy first.
    try {
        (void)f.provider->getFriendData(Policy::AllFriends);
        ADD_FAILURE() << "no exception";
    } catch (const BV::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "FriendDataProvider dont have data for this policy, use isDataAvailableForPolicy first \n");
    }
}

TEST(FriendDataProvider, WithoutADelegateTheFirstRequestLogsAndStaysInFlight) {
    Testing::StoreLens lens;
    // Opened without delegates, so there is no host to send to.
    lens.open();
    FriendDataProvider provider(lens.scene.get());
    BV::Testing::LogCapture log;
    provider.requestFriendsData(Policy::BestFriends);
    // Stopped by the in-flight mark that the first call left, although nothing was sent. The
    // message is therefore logged once and not twice.
    provider.requestFriendsData(Policy::BestFriends);
    EXPECT_EQ(log.count("FriendDataProvider: No UriDelegate set or delegate deallocated"), 1u);
    EXPECT_FALSE(provider.isDataAvailableForPolicy(Policy::BestFriends));
    EXPECT_TRUE(provider.isInFlight(Policy::BestFriends));
}

// Answers that store nothing: the policy stays in flight and is not sent again.
TEST(FriendDataProvider, FailedCorruptAndEmptyAnswersStoreNothing) {
    // The code and the payload are varied separately. The two refused codes carry a readable list,
    // so only the code can be the reason, and the two accepted codes carry payloads that give no
    // friends. 299 and 300 lie on either side of the limit.
    struct Case {
        const char* name;
        uint32_t code;
        std::string payload;
        const char* logged;
    };
    const Case cases[] = {
        {"404", 404, listOf({entry("a", "ann")}), nullptr},
        {"300", 300, listOf({entry("a", "ann")}), nullptr},
        {"corrupt", 200, "\xff\xff\xff", "received corrupted data for friends list"},
        {"empty list", 299, listOf({}), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FriendLens f;
        f.provider->requestFriendsData(Policy::AllFriends);
        // Capturing starts after the request, so only lines from handling the answer are counted.
        BV::Testing::LogCapture log;
        Testing::FakeFriendHost::answer(*f.host->request(0), c.code, c.payload);
        f.runCallbacks();
        EXPECT_FALSE(f.provider->isDataAvailableForPolicy(Policy::AllFriends));
        EXPECT_TRUE(f.provider->isInFlight(Policy::AllFriends));
        // A case that names a message must log it exactly once. Refused codes must log nothing at
        // all. For the empty list the log is left unchecked.
        if (c.logged) {
            EXPECT_EQ(log.count(c.logged), 1u);
        } else if (c.code >= 300) {
            EXPECT_TRUE(log.lines().empty());
        }
        // The mark is still set after an answer that stored nothing, so this call is swallowed and
        // the host's count stays at 1.
        f.provider->requestFriendsData(Policy::AllFriends);
        EXPECT_EQ(f.host->count(), 1u);
    }
}

// The host's own thread answers; the list is built on the scene's thread, without the current user and the
// service account, in the answer's order, with each friend's fields.
TEST(FriendDataProvider, AnswersFromTheHostsThreadBecomeFriendsOnTheScenesThread) {
    // The id is the same as that of the first entry in the answer below, which is how that entry
    // comes to be left out as the current user.
    const auto launch = launchFor("User-me");
    FriendLens f(&launch);
    f.provider->requestFriendsData(Policy::FriendsInCurrentContext);

    // This friend has every optional part filled in, to be set against the bare one below, where
    // the same parts must come out as absent.
    auto full = entry("f1", "fay");
    full.set_display_name("Fay");
    full.set_birthdate("12-25");
    full.set_zodiac(velmo::lenses::UserData::Capricorn);
    full.mutable_friend_info()->set_streak(9);
    // 86400 seconds are one day after the start of 1970, so the day read back is 2. The last
    // interaction has 0 seconds, and that is read as no time at all, not as the first day.
    full.mutable_friend_info()->mutable_friendship_start()->set_seconds(86400);
    full.mutable_friend_info()->mutable_last_interaction()->set_seconds(0);
    full.mutable_avatoon_info()->set_avatar_id("av");
    auto bare = entry("f2", "gus");
    // Not in the number form that the reader accepts. It costs this friend the birthday and a log
    // line, but the friend stays in the list.
    bare.set_birthdate("Dec 25");
    auto virgo = entry("f3", "hal");
    virgo.set_zodiac(velmo::lenses::UserData::Virgo);

    BV::Testing::LogCapture log;
    Testing::FakeFriendHost::answerFromAnotherThread(
        *f.host->request(0), 200, listOf({entry("User-me", "me"), full, entry("x", "rorovizar"), bare, virgo}));
    // The other thread has delivered its answer, yet no list may exist before the scene's own
    // thread has run its callbacks.
    EXPECT_FALSE(f.provider->isDataAvailableForPolicy(Policy::FriendsInCurrentContext));
    f.runCallbacks();

    const auto& friends = f.provider->getFriendData(Policy::FriendsInCurrentContext);
    // Five entries went in and three are left. This must be an assertion that stops the test,
    // because the lines after it index the list.
    ASSERT_EQ(idsOf(friends), (std::vector<std::string>{"f1", "f2", "f3"}));
    const auto& fay = friends[0];
    EXPECT_EQ(fay.getUsername(), "fay");
    EXPECT_EQ(fay.getDisplayname(), std::optional<std::string>("Fay"));
    ASSERT_TRUE(fay.getBirthday());
    // A friend's birthday keeps the month as written, counted from one, unlike the user's
    // getBirthdate, where December is 11. The text "12-25" has no year, so the year stays empty.
    EXPECT_EQ(fay.getBirthday()->month, 12);
    EXPECT_EQ(fay.getBirthday()->day, 25);
    EXPECT_FALSE(fay.getBirthday()->year);
    EXPECT_EQ(fay.getZodiac(), Infrastructure::Zodiac::Capricorn);
    ASSERT_TRUE(fay.getFriendUserInfo());
    EXPECT_EQ(fay.getFriendUserInfo()->streak, 9);
    ASSERT_TRUE(fay.getFriendUserInfo()->friendshipStart);
    EXPECT_EQ(fay.getFriendUserInfo()->friendshipStart->day(), 2);
    EXPECT_FALSE(fay.getFriendUserInfo()->lastInteraction);
    ASSERT_TRUE(fay.getAvatoonUserInfo());
    EXPECT_EQ(fay.getAvatoonUserInfo()->avatarId, std::optional<std::string>("av"));
    // The avatar part is present but its selfie id was never set, and this reads as an empty text.
    // The display name that gus lacks reads as no value instead, so callers have to handle both
    // forms.
    EXPECT_EQ(fay.getAvatoonUserInfo()->selfieId, std::optional<std::string>(""));

    const auto& gus = friends[1];
    EXPECT_FALSE(gus.getDisplayname());
    EXPECT_FALSE(gus.getFriendUserInfo());
    EXPECT_FALSE(gus.getAvatoonUserInfo());
    EXPECT_FALSE(gus.getBirthday());
    EXPECT_EQ(log.count("FriendDataProvider: parsing birthday failed Dec 25"), 1u);
    EXPECT_EQ(friends[2].getZodiac(), Infrastructure::Zodiac::Virgo);
}

// A sign outside the table makes the whole list unreadable; like any answer that stores no list, it leaves the policy
// in flight, so the host is not asked for it again.
TEST(FriendDataProvider, AZodiacOutsideTheTableFailsTheListRead) {
    FriendLens f;
    f.provider->requestFriendsData(Policy::AllFriends);
    auto badSign = entry("f3", "hal");
    // The number is cast in because no named sign has it. It survives being serialised and read
    // back, since the error message names it.
    badSign.set_zodiac(static_cast<velmo::lenses::UserData::Zodiac>(13));
    // The readable friend comes first, so the check below also shows that no partial list is
    // stored.
    Testing::FakeFriendHost::answer(*f.host->request(0), 200, listOf({entry("a", "ann"), badSign}));
    try {
        // The list is read inside the callbacks, so the exception comes out of here and not out of
        // the host's answer.
        f.runCallbacks();
        ADD_FAILURE() << "no exception";
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "Unexpected value for zodiac 13");
    }
    EXPECT_FALSE(f.provider->isDataAvailableForPolicy(Policy::AllFriends));
    EXPECT_TRUE(f.provider->isInFlight(Policy::AllFriends));
    f.provider->requestFriendsData(Policy::AllFriends);
    EXPECT_EQ(f.host->count(), 1u);
}

TEST(FriendDataProvider, AnswersAfterTheProviderIsGoneAreDropped) {
    FriendLens f;
    f.provider->requestFriendsData(Policy::AllFriends);
    const auto request = f.host->request(0);
    Testing::FakeFriendHost::answer(*request, 200, listOf({entry("a", "ann")}));
    // The answer is already queued and would reach the provider when the callbacks run. It must
    // notice that the provider no longer exists.
    f.provider.reset();  // queued answer, provider gone
    EXPECT_NO_THROW(f.runCallbacks());

    f.provider = std::make_unique<FriendDataProvider>(f.lens.scene.get());
    // The in-flight marks belong to the provider, so a new one sends this policy again although
    // the earlier request never led to a list. The host goes on counting across providers, which
    // is why the request has index 1.
    f.provider->requestFriendsData(Policy::AllFriends);
    const auto late = f.host->request(1);
    // The other order: the provider goes while the request is still open, and the host answers
    // afterwards. The request was fetched before this, so it can still be answered.
    f.provider.reset();  // answer after the provider is gone
    Testing::FakeFriendHost::answer(*late, 200, listOf({entry("a", "ann")}));
    EXPECT_NO_THROW(f.runCallbacks());
}

}  // namespace
