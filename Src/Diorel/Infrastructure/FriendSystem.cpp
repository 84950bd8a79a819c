/*
 * Keeps the chat's friend list and answers lookups from it. A request goes out through the URI
 * delegate; its callback copies the answer's bytes and queues them on the event manager, and the
 * queued step runs handleAnswer and then populateFriends. That rebuilds a vector and two maps
 * sharing the same Friend objects, so the three must change together. Lookups throw on a miss
 * instead of returning null.
 */
#include "Src/Diorel/Infrastructure/FriendSystem.h"

#include <nlohmann/json.hpp>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* INVALID_ANSWER = "FriendSystem: Invalid json response from client";

// A missing key and a value of another type both give an empty string: {"userId": 7} yields ""
// instead of making get throw.
std::string textOf(const nlohmann::json& element, const char* key) {
    auto found = element.find(key);
    return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}
}  // namespace

FriendSystem::Friend::Friend(std::string userId, std::string username, std::string displayname, std::string avatarId,
                             std::string selfieId, int32_t aliasId)
    : userId_(std::move(userId)),
      username_(std::move(username)),
      displayname_(std::move(displayname)),
      avatarId_(std::move(avatarId)),
      selfieId_(std::move(selfieId)),
      aliasId_(aliasId) {}

FriendSystem::FriendSystem(Scene* scene) : scene_(scene), callbackHolder_(std::make_shared<SafeCallbackHolder>()) {}

// Answers still on their way find their callbacks dead.
FriendSystem::~FriendSystem() = default;

void FriendSystem::getFriends() {
    auto callback = callbackHolder_->makeSafeCallback(getUriCallback());
    auto request = std::make_shared<UriRequest>(FRIENDS_URI, UriSystem::Get, UriData::empty(), UriRequestKind::LENS,
                                                std::move(callback));
    const auto& lens = scene_ ? servicesOf(scene_)->getLensContext() : nullptr;
    auto delegate = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
    if (!delegate) {
        BV_LOG_ERROR("FriendSystem: No UriDelegate set or delegate deallocated");
        return;
    }
    delegate->performRequest(request);
}

UriCallbackFn FriendSystem::getUriCallback() {
    std::weak_ptr<Events::EventManager> manager;
    if (auto* events = scene_ ? servicesOf(scene_)->getEventManager() : nullptr)
        manager = events->weak_from_this();
    // The lists are the scene thread's: the answer only travels here.
    return [self = weak_from_this(), manager](UriResponse&& response) {
        // Copied because the queued callback may run after the response is gone. A null buffer
        // becomes an empty body, which handleAnswer ignores.
        const auto [data, size] = response.payload.getDataBuffer();
        std::string body = data ? std::string(data, size) : std::string();
        if (auto events = manager.lock())
            events->addCallback([self, body = std::move(body)] {
                // Locked only when the queued callback runs, so an answer for a system destroyed
                // in the meantime is dropped.
                if (auto system = self.lock())
                    system->handleAnswer(body);
            });
    };
}

void FriendSystem::handleAnswer(const std::string& body) {
    // Returning here leaves the old lists in place, unlike a failure inside populateFriends, which
    // has cleared them by then. The body [] is an array and passes this check, is refused there
    // for having no "friends", and so ends with empty lists and a log line.
    if (body.empty() || !UriSystem::isJsonObjectOrArray(body))
        return;
    try {
        populateFriends(body);
    } catch (const Exception& error) {
        BV_LOG_ERROR("%s", error.what());
    }
}

void FriendSystem::clear() {
    friendsInChat_.clear();
    byUsername_.clear();
    byUserId_.clear();
}

void FriendSystem::populateFriends(const std::string& json) {
    clear();
    // With exceptions turned off, a parse error gives a discarded value. That and any other
    // non-object become an empty object, so they all end in the throw below.
    nlohmann::json answer = nlohmann::json::parse(json, nullptr, false);
    if (!answer.is_object())
        answer = nlohmann::json::object();
    auto friends = answer.find("friends");
    if (friends == answer.end() || !friends->is_array())
        throw Exception(INVALID_ANSWER);
    // Filled completely before the lists are touched: if the second of three elements is a number,
    // the first is discarded too.
    std::vector<FriendPtr> parsed;
    int32_t alias = 0;
    for (const auto& element : *friends) {
        // A friend that is no object refuses the whole answer, as one without the array does.
        if (!element.is_object())
            throw Exception(INVALID_ANSWER);
        // The alias counts from 1 in list order, which getAvatoonAvatarIdForAliasId relies on.
        parsed.push_back(std::make_shared<Friend>(textOf(element, "userId"), textOf(element, "username"),
                                                  textOf(element, "displayname"), textOf(element, "avatoon_avatar_id"),
                                                  textOf(element, "avatoon_selfie_id"), ++alias));
    }
    for (const auto& entry : parsed) {
        friendsInChat_.push_back(entry);
        // emplace keeps the first entry of a key. Two friends named "ann" with aliases 1 and 2
        // both count in friendsInChat_, but the name finds alias 1. Friends without a name share
        // the empty key in the same way.
        byUsername_.emplace(entry->getUsername(), entry);
        byUserId_.emplace(entry->getUserId(), entry);
    }
}

// The returned reference points into the list and lasts only until the next clear; copy the
// pointer to keep the friend longer.
const FriendSystem::FriendPtr& FriendSystem::getChatFriendByIndex(int32_t index) const {
    if (index < 0 || index >= getNumFriendsInChat())
        throw Exception("FriendSystem: Invalid index");
    return friendsInChat_[static_cast<std::size_t>(index)];
}

const FriendSystem::FriendPtr& FriendSystem::getChatFriendByUsername(const std::string& username) const {
    auto found = byUsername_.find(username);
    if (found == byUsername_.end())
        throw Exception("FriendSystem: No such username: " + username);
    return found->second;
}

const FriendSystem::FriendPtr& FriendSystem::getChatFriendByUserId(const std::string& userId) const {
    auto found = byUserId_.find(userId);
    if (found == byUserId_.end())
        throw Exception("FriendSystem: No such userId: " + userId);
    return found->second;
}

// Aliases are one-based: with three friends, 1 to 3 are valid and alias 3 reads position 2.
const std::string& FriendSystem::getAvatoonAvatarIdForAliasId(int32_t aliasId) const {
    if (aliasId < 1 || aliasId > getNumFriendsInChat())
        throw Exception("FriendSystem: Invalid index for alias " + std::to_string(aliasId));
    return friendsInChat_[static_cast<std::size_t>(aliasId - 1)]->getAvatoonAvatarId();
}

void FriendSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using VisibilityLevel::RESTRICTED;
    using System = FriendSystem;
    binder.beginClass<System, ScriptObject>("FriendSystem", INTERNAL);
    // Returns before the answer is applied; until then the lookups still show the earlier content.
    binder.addExternalMethod(
        "initialize", [](System& s) { s.initialize(); }, INTERNAL);
    binder.addExternalMethod(
        "getNumFriendsInChat", [](System& s) { return s.getNumFriendsInChat(); }, INTERNAL);
    // The lambda's deduced return type drops the reference, so the caller receives its own shared
    // pointer and a Friend it holds survives a refill.
    binder.addExternalMethod(
        "getChatFriendByIndex", [](System& s, int32_t index) { return s.getChatFriendByIndex(index); }, INTERNAL);
    binder.addExternalMethod(
        "getChatFriendByUserId", [](System& s, std::string id) { return s.getChatFriendByUserId(id); }, INTERNAL);
    binder.addExternalMethod(
        "getChatFriendByUsername", [](System& s, std::string name) { return s.getChatFriendByUsername(name); },
        INTERNAL);
    binder.addExternalMethod(
        "getAllFriendsInChat", [](System& s) { return s.getAllFriendsInChat(); }, INTERNAL);
    binder.endClass();

    binder.beginClass<Friend, ScriptObject>("Friend", RESTRICTED);
    binder.addExternalMethod(
        "getUserId", [](Friend& f) { return f.getUserId(); }, INTERNAL);
    binder.addExternalMethod(
        "getUsername", [](Friend& f) { return f.getUsername(); }, INTERNAL);
    binder.addExternalMethod(
        "getDisplayname", [](Friend& f) { return f.getDisplayname(); }, INTERNAL);
    binder.addExternalMethod(
        "getAliasId", [](Friend& f) { return f.getAliasId(); }, INTERNAL);
    binder.addExternalMethod(
        "getAvatoonSelfieId", [](Friend& f) { return f.getAvatoonSelfieId(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
