/*
 * Models session options as a base type with identifiers, host and event callbacks, plus a final
 * type that scripts can create and that alone offers a public way to write the session id. Setters
 * take their argument by value and move it in. String getters return references into the object,
 * so what they show changes with the next set, while callback getters return copies. A caller that
 * has fetched a callback therefore keeps its own copy even if the field is replaced or cleared
 * before the call.
 */
#pragma once
// What a script fills in before and while it uses multiplayer sessions: the session's
// identifiers and the callbacks through which a session reports its events. One options
// object may serve several sessions; a session reads the callbacks when each event's task
// runs, so a callback replaced later is the one called.

#include <string>
#include <string_view>

#include "Src/Diorel/Features/Multiplayer/MultiplayerCallbacks.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Infrastructure {

class BaseMultiplayerSessionOptions : public ScriptObject {
public:
    ~BaseMultiplayerSessionOptions() override;
    // Answers for this type and its base by exact, case-sensitive name; a derived type adds its
    // own name and falls back to this.
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "BaseMultiplayerSessionOptions";
    }
    // Virtual so that a derived type can supply the id in another way; readers should go through
    // this rather than the field. Here it returns an empty string until a derived class fills
    // sessionId_.
    virtual const std::string& getSessionId() const { return sessionId_; }

    const std::string& getExperienceId() const { return experienceId_; }
    void setExperienceId(std::string id) { experienceId_ = std::move(id); }
    const std::string& getHost() const { return host_; }
    void setHost(std::string host) { host_ = std::move(host); }

    SessionCallback getConnectedCallback() const { return connectedCallback_; }
    void setConnectedCallback(SessionCallback callback) { connectedCallback_ = std::move(callback); }
    SessionTextCallback getDisconnectedCallback() const { return disconnectedCallback_; }
    void setDisconnectedCallback(SessionTextCallback callback) { disconnectedCallback_ = std::move(callback); }
    SessionTwoTextCallback getMessageReceivedCallback() const { return messageReceivedCallback_; }
    void setMessageReceivedCallback(SessionTwoTextCallback callback) { messageReceivedCallback_ = std::move(callback); }
    SessionBytesCallback getMessageReceivedBytesCallback() const { return messageReceivedBytesCallback_; }
    // Text and byte messages have separate callbacks: setting one leaves the other in place.
    void setMessageReceivedBytesCallback(SessionBytesCallback callback) {
        messageReceivedBytesCallback_ = std::move(callback);
    }
    SessionTextCallback getUserJoinedSessionCallback() const { return userJoinedSessionCallback_; }
    void setUserJoinedSessionCallback(SessionTextCallback callback) {
        userJoinedSessionCallback_ = std::move(callback);
    }
    SessionTextCallback getUserLeftSessionCallback() const { return userLeftSessionCallback_; }
    void setUserLeftSessionCallback(SessionTextCallback callback) { userLeftSessionCallback_ = std::move(callback); }
    // (code name, message).
    SessionTwoTextCallback getErrorCallback() const { return sessionErrorCallback_; }
    void setErrorCallback(SessionTwoTextCallback callback) { sessionErrorCallback_ = std::move(callback); }

    // Sets all seven callbacks to null.
    void clearCallbacks();

    // Static, so the derived class's function of the same name hides this one instead of
    // overriding it; the class named in the call decides which runs.
    static int32_t getVisibility();
    static void bindScript(Scripting::Binder& binder);

protected:
    // Protected because the base has no setter for it; DirectMultiplayerSessionOptions writes it
    // in setSessionId.
    std::string sessionId_;

private:
    std::string experienceId_;
    std::string host_;
    SessionCallback connectedCallback_;
    SessionTextCallback disconnectedCallback_;
    SessionTwoTextCallback messageReceivedCallback_;
    SessionBytesCallback messageReceivedBytesCallback_;
    SessionTextCallback userJoinedSessionCallback_;
    SessionTextCallback userLeftSessionCallback_;
    SessionTwoTextCallback sessionErrorCallback_;
};

class DirectMultiplayerSessionOptions final : public BaseMultiplayerSessionOptions {
public:
    ~DirectMultiplayerSessionOptions() override;
    static std::shared_ptr<DirectMultiplayerSessionOptions> create();

    bool isOfType(std::string_view name) const override {
        // For example, "ScriptObject" fails the first comparison and is then matched by the base,
        // while an unknown name fails both and gives false.
        return name == "DirectMultiplayerSessionOptions" || BaseMultiplayerSessionOptions::isOfType(name);
    }
    std::string_view getTypeName() const override { return "DirectMultiplayerSessionOptions"; }

    // Takes effect for the next getSessionId call; an upload already started by setPersistedAsset
    // keeps the id it read.
    void setSessionId(std::string id) { sessionId_ = std::move(id); }
    const std::string& getAppInstanceId() const { return appInstanceId_; }
    void setAppInstanceId(std::string id) { appInstanceId_ = std::move(id); }

    static int32_t getVisibility();
    static void bindScript(Scripting::Binder& binder);

private:
    std::string appInstanceId_;
};

}  // namespace BV::Diorel::Infrastructure
