#pragma once
// The user's friends as the host lists them, one list per request policy. Not a kind of the data component: the user
// context system asks it for lists, which it requests from the host's URI delegate and keeps. A policy is sent once
// until its answer is stored. Answers arrive on any thread and are handled on the scene's, where the lists are read.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV {
struct UriResponse;
}

namespace BV::Diorel::Infrastructure {
class VelmoUser;
}

namespace BV::Diorel::Components {

class FriendDataProvider final : public IDataProvider {
public:
    enum class FriendDataRequestPolicy : uint8_t {
        FriendsInCurrentContext = 0,
        AllFriends = 1,
        BestFriends = 2,
    };
    using FriendList = std::vector<Infrastructure::VelmoUser>;

    explicit FriendDataProvider(Scene* scene);
    ~FriendDataProvider() override;

    void update(const TrackingData*) override {}
    // Null once enabled; "FriendDataProvider is not enabled in DataComponent\n" before.
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override { return 0; }

    // A policy outside 0-2 throws "Unknown friend request policy type <n>" and stays in flight.
    void requestFriendsData(FriendDataRequestPolicy policy);
    bool isDataAvailableForPolicy(FriendDataRequestPolicy policy) const;
    // Throws unless isDataAvailableForPolicy.
    const FriendList& getFriendData(FriendDataRequestPolicy policy) const;
    bool isInFlight(FriendDataRequestPolicy policy) const;

    // The handler of the host's answer for one policy (any thread, at most once): it hands the answer to the scene's
    // event queue, and is dropped once the provider is gone.
    UriCallbackFn createUriCallbackForDataRequestPolicy(FriendDataRequestPolicy policy);

private:
    // The scene's thread.
    void handleResponse(FriendDataRequestPolicy policy, const UriResponse& response);

    std::shared_ptr<bool> alive_;
    std::shared_ptr<SafeCallbackHolder> holder_;
    std::unordered_map<FriendDataRequestPolicy, FriendList> friendLists_;
    std::unordered_set<FriendDataRequestPolicy> inFlight_;
    mutable std::mutex inFlightMutex_;
};

}  // namespace BV::Diorel::Components
