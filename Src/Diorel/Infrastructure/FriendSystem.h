#pragma once
// The friends taking part in the current chat, as the host lists them: asked once per
// initialize through the host's URI delegate ("app://chat/friends"), answered on any
// thread, applied on the scene's thread. Lookups by position, user name, user id and
// alias id (one-based position in the host's list).

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class FriendSystem final : public ScriptObject, public ISceneSystem, public std::enable_shared_from_this<FriendSystem> {
public:
    class Friend final : public ScriptObject {
    public:
        Friend(std::string userId, std::string username, std::string displayname, std::string avatarId,
               std::string selfieId, int32_t aliasId);
        bool isOfType(std::string_view name) const override { return name == "Friend" || name == "ScriptObject"; }
        const std::string& getUserId() const { return userId_; }
        const std::string& getUsername() const { return username_; }
        const std::string& getDisplayname() const { return displayname_; }
        const std::string& getAvatoonAvatarId() const { return avatarId_; }
        const std::string& getAvatoonSelfieId() const { return selfieId_; }
        int32_t getAliasId() const { return aliasId_; }

    private:
        std::string userId_;
        std::string username_;
        std::string displayname_;
        std::string avatarId_;
        std::string selfieId_;
        int32_t aliasId_;
    };
    using FriendPtr = std::shared_ptr<Friend>;

    static constexpr const char* FRIENDS_URI = "app://chat/friends";

    explicit FriendSystem(Scene* scene);
    ~FriendSystem() override;
    std::string_view systemName() const override { return "FriendSystem"; }
    bool isOfType(std::string_view name) const override { return name == "FriendSystem" || name == "ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }

    void initialize() { getFriends(); }
    // Without a URI delegate only logs; the lists keep what they hold.
    void getFriends();
    // Any thread: hands the answer to the scene's thread, where populateFriends takes a
    // well-formed JSON body; empty or malformed bodies are ignored.
    UriCallbackFn getUriCallback();
    // Replaces the lists. An answer without an array "friends" of objects leaves them
    // empty and throws BV::Exception "FriendSystem: Invalid json response from client".
    void populateFriends(const std::string& json);

    int32_t getNumFriendsInChat() const { return static_cast<int32_t>(friendsInChat_.size()); }
    const FriendPtr& getChatFriendByIndex(int32_t index) const;
    const FriendPtr& getChatFriendByUsername(const std::string& username) const;
    const FriendPtr& getChatFriendByUserId(const std::string& userId) const;
    const std::string& getAvatoonAvatarIdForAliasId(int32_t aliasId) const;
    std::vector<FriendPtr> getAllFriendsInChat() const { return friendsInChat_; }

    static void bindScript(Scripting::Binder& binder);

private:
    void handleAnswer(const std::string& body);
    void clear();

    std::unordered_map<std::string, FriendPtr> byUserId_;
    std::unordered_map<std::string, FriendPtr> byUsername_;
    std::vector<FriendPtr> friendsInChat_;
    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> callbackHolder_;
};

}  // namespace BV::Diorel::Infrastructure
