/*
 * Fetches friend lists from the host and keeps the latest one per request policy.
 * requestFriendsData marks the policy in flight and sends a URI request; the handler it attaches
 * moves the answer onto the scene's event queue, where handleResponse parses, filters and stores
 * the list and then clears the mark. The in-flight set is guarded by a mutex, while the stored
 * lists have no lock and rely on being touched on the scene's thread. Callers check
 * isDataAvailableForPolicy before getFriendData.
 */
#include "Src/Diorel/Components/Data/FriendDataProvider.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/ScriptObjects/AbstractData.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "lenses/launchdata.pb.h"
#include "lenses/user_data.pb.h"

namespace BV::Diorel::Components {

namespace {
using Policy = FriendDataProvider::FriendDataRequestPolicy;
using Infrastructure::VelmoUser;

// Skipped in every list the host sends.
constexpr const char* SERVICE_ACCOUNT = "rorovizar";

// Indexed by the policy's numeric value, so the order must follow the enumerators; a new policy
// needs its URI at the matching position.
const std::array<std::string, 3>& requestUris() {
    static const std::array<std::string, 3> URIS{
        "app://friendsystem/requestFriendsInCurrentContext",
        "app://friendsystem/requestAllFriends",
        "app://friendsystem/requestBestFriends",
    };
    return URIS;
}

// Seconds below 1 count as no time even when the field is present, which also keeps a negative
// stamp from wrapping in the unsigned cast.
std::optional<DateTime> timeOf(bool present, const google::protobuf::Timestamp& stamp) {
    if (!present || stamp.seconds() < 1)
        return std::nullopt;
    return DateTime::getDateTimeFromSecondsSinceEpoch(static_cast<uint64_t>(stamp.seconds()));
}

// The month comes first in the text: "03-15" gives day 15, month 3. Text that does not yield two
// numbers is logged and gives no birthday, but the friend stays in the list.
std::optional<Infrastructure::VelmoUserBirthday> birthdayOf(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    int month = 0;
    int day = 0;
    if (std::sscanf(text.c_str(), "%d-%d", &month, &day) != 2) {
        BV_LOG_ERROR("FriendDataProvider: parsing birthday failed %s", text.c_str());
        return std::nullopt;
    }
    return Infrastructure::VelmoUserBirthday{day, month, std::nullopt};
}

// The schema counts the signs from 1 (0: none); any other number makes the list unreadable.
std::optional<Infrastructure::Zodiac> zodiacOf(int value) {
    // Shifts down by one, so 1 becomes 0 and 12 becomes 11; 13 or -1 falls through to the throw.
    if (value >= 1 && value <= 12)
        return static_cast<Infrastructure::Zodiac>(value - 1);
    if (value != 0)
        throw Exception("Unexpected value for zodiac " + std::to_string(value));
    return std::nullopt;
}

// Absent parts become nullopt rather than default values, so a reader can tell a friend without
// friend info from one with a streak of 0. An exception from zodiacOf passes through here and ends
// the handling of the whole list.
VelmoUser friendOf(const velmo::lenses::UserData& entry) {
    std::optional<std::string> displayName;
    if (!entry.display_name().empty())
        displayName = entry.display_name();
    std::optional<Infrastructure::VelmoFriendUserInfo> friendInfo;
    if (entry.has_friend_info()) {
        const auto& info = entry.friend_info();
        friendInfo = Infrastructure::VelmoFriendUserInfo{
            static_cast<int32_t>(info.streak()),
            timeOf(info.has_friendship_start(), info.friendship_start()),
            timeOf(info.has_last_interaction(), info.last_interaction()),
        };
    }
    std::optional<Infrastructure::VelmoAvatoonUserInfo> avatoon;
    if (entry.has_avatoon_info())
        avatoon =
            Infrastructure::VelmoAvatoonUserInfo{entry.avatoon_info().avatar_id(), entry.avatoon_info().selfie_id()};
    return VelmoUser(entry.user_id(), entry.username(), displayName, friendInfo, avatoon, birthdayOf(entry.birthdate()),
                     zodiacOf(static_cast<int>(entry.zodiac())));
}

// Without a scene, a lens context or launch metadata there is no id, and handleResponse then drops
// nobody for being the current user.
std::optional<std::string> currentUserId(const Scene* scene) {
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    if (!lens || !lens->launchMetadata)
        return std::nullopt;
    return lens->launchMetadata->user_data().user_id();
}
}  // namespace

FriendDataProvider::FriendDataProvider(Scene* scene)
    : IDataProvider(scene), alive_(std::make_shared<bool>(true)), holder_(std::make_shared<SafeCallbackHolder>()) {
    friendLists_.max_load_factor(1.0f);
    inFlight_.max_load_factor(1.0f);
}

FriendDataProvider::~FriendDataProvider() = default;

std::shared_ptr<AbstractData> FriendDataProvider::getData() const {
    if (!enabled)
        throwNotEnabled("FriendDataProvider is not enabled in DataComponent\n");
    return nullptr;
}

void FriendDataProvider::requestFriendsData(FriendDataRequestPolicy policy) {
    {
        const std::lock_guard lock(inFlightMutex_);
        // Test and mark are one step under the lock, so of two simultaneous calls for a policy
        // only one goes on to send. The lock ends with this block and is not held while the host
        // is called.
        if (!inFlight_.insert(policy).second)
            return;
    }
    auto handler = createUriCallbackForDataRequestPolicy(policy);
    // A value outside the table stays in flight: it is refused once, then ignored.
    const auto index = static_cast<uint8_t>(policy);
    if (index >= requestUris().size())
        throw Exception("Unknown friend request policy type " + std::to_string(index));
    auto request = std::make_shared<UriRequest>(requestUris()[index], Infrastructure::UriSystem::Get, UriData::empty(),
                                                0, holder_->makeSafeCallback(std::move(handler)));
    // Each link may be missing, and the delegate is only held weakly; locking it here keeps it
    // alive until performRequest returns.
    const LensContext* lens = scene ? servicesOf(scene)->getLensContext().get() : nullptr;
    const auto host = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
    if (!host) {
        BV_LOG_ERROR("FriendDataProvider: No UriDelegate set or delegate deallocated");
        return;
    }
    host->performRequest(request);
}

bool FriendDataProvider::isDataAvailableForPolicy(FriendDataRequestPolicy policy) const {
    return friendLists_.count(policy) != 0;
}

const FriendDataProvider::FriendList& FriendDataProvider::getFriendData(FriendDataRequestPolicy policy) const {
    const auto found = friendLists_.find(policy);
    if (found == friendLists_.end())
        throw Exception("FriendDataProvider dont have data for this policy, use isDataAvailableForPolicy first \n");
    return found->second;
}

bool FriendDataProvider::isInFlight(FriendDataRequestPolicy policy) const {
    // The mutex is mutable so that this const query can take it.
    const std::lock_guard lock(inFlightMutex_);
    return inFlight_.count(policy) != 0;
}

UriCallbackFn FriendDataProvider::createUriCallbackForDataRequestPolicy(FriendDataRequestPolicy policy) {
    // Held weakly, so a pending request does not keep the event manager alive. With no scene or no
    // event manager the pointer stays empty and the handler drops the answer.
    std::weak_ptr<Events::EventManager> queue;
    if (scene && servicesOf(scene)->getEventManager())
        queue = servicesOf(scene)->getEventManager()->weak_from_this();
    // Any thread: only the hand-over happens here; the lists are touched on the scene's thread.
    return [this, alive = std::weak_ptr<bool>(alive_), queue, policy](UriResponse&& response) {
        // An early way out only: the provider can still go away between this check and the queued
        // callback, which is why the callback checks again before it touches this.
        if (alive.expired())
            return;
        const auto events = queue.lock();
        if (!events)
            return;
        // The response is moved into a shared object, so copies of the queued closure share one
        // payload. That move is also why the handler may run only once.
        events->addCallback([this, alive, policy, answer = std::make_shared<UriResponse>(std::move(response))] {
            if (alive.lock())
                handleResponse(policy, *answer);
        });
    };
}

void FriendDataProvider::handleResponse(FriendDataRequestPolicy policy, const UriResponse& response) {
    // Only codes 200 to 299 carry a list; any other answer leaves a list stored earlier as it was.
    if (response.code < 200 || response.code > 299)
        return;
    BV_LOG_INFO("[FriendDataProvider] received valid response for friends list request \n");
    const auto [data, size] = response.payload.getDataBuffer();
    velmo::lenses::UserDataList list;
    if (!list.ParseFromArray(data, static_cast<int>(size))) {
        BV_LOG_ERROR("[FriendDataProvider] received corrupted data for friends list from delegate\n");
        return;
    }
    // An empty answer does not replace a stored list, and isDataAvailableForPolicy keeps its
    // former result.
    if (list.user_data_size() == 0)
        return;
    const auto self = currentUserId(scene);
    // Collected in a local list first, so that an exception from friendOf halfway through leaves
    // the stored list untouched.
    FriendList friends;
    for (const auto& entry : list.user_data()) {
        if (entry.username() == SERVICE_ACCOUNT || (self && entry.user_id() == *self))
            continue;
        friends.push_back(friendOf(entry));
    }
    // Replaces the policy's former list whole. References or iterators to single friends obtained
    // through getFriendData do not survive this.
    friendLists_.insert_or_assign(policy, std::move(friends));
    // Only a stored list ends the request: an answer that fails to read (a sign outside the table throws above) leaves
    // the policy in flight, like a corrupt or empty one, so the host is not asked again.
    const std::lock_guard lock(inFlightMutex_);
    // Cleared after the list is in place; from here on a new request for the policy is sent again,
    // and its answer replaces this list.
    inFlight_.erase(policy);
}

}  // namespace BV::Diorel::Components
