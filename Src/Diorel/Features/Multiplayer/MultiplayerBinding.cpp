// What lens scripts see of multiplayer sessions: the system's "createSession", the session's
// messages, storage and server functions, the options classes with their callback
// properties, and the storage enumerations. Everything is at the internal level.

#include <memory>
#include <string>

#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSystem.h"
#include "Src/Diorel/Features/Multiplayer/StorageOptions.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {
namespace {
// A callback property's value: the function last assigned, or null.
struct CallbackValue {
    std::shared_ptr<JsRef> function;
};
}  // namespace
}  // namespace BV::Diorel::Infrastructure

namespace dukglue::detail {
// Lets a property getter return a CallbackValue to the script. The specialization has to be
// declared before the bindings below instantiate it, which is why the namespace is closed and
// reopened around it.
template <>
struct Pusher<BV::Diorel::Infrastructure::CallbackValue> {
    static void push(duk_context* ctx, const BV::Diorel::Infrastructure::CallbackValue& value) {
        // An unset callback reads as null, not undefined, so a script can compare the property
        // with null.
        if (value.function)
            BV::JsRef::pushRef(ctx, value.function->id());
        else
            duk_push_null(ctx);
    }
};
}  // namespace dukglue::detail

namespace BV::Diorel::Infrastructure {

namespace {
using VisibilityLevel::INTERNAL;
using Function = std::shared_ptr<Scripting::ScriptCallback>;

// Callback is a shared pointer type; its element_type supplies the static fromScript that wraps
// the held function. A null function passes through holdScriptFunction as null, so each callback
// class decides what an absent function means.
template <typename Callback>
Callback fromScript(const Function& function) {
    return Callback::element_type::fromScript(Events::holdScriptFunction(function));
}

// The inverse of fromScript, used when a script reads a callback property. Each link of the chain
// may be absent: no callback set, a callback without a script function, or a holder without an
// event callback. Each of these gives an empty value, which the script sees as null.
template <typename Callback>
CallbackValue valueOf(const Callback& callback) {
    if (!callback || !callback->scriptFunction() || !callback->scriptFunction()->getCallback())
        return {};
    // A target that is not a script function also reads as null.
    const auto* ref = std::get_if<std::shared_ptr<JsRef>>(&callback->scriptFunction()->getCallback()->target);
    return {ref ? *ref : nullptr};
}

using Options = BaseMultiplayerSessionOptions;

// The accessors are template arguments, so the lambdas capture nothing. Both must use the same
// Callback type or the instantiation fails. Properties that share a type get no such check between
// them: a getter for onDisconnected paired with the setter for onUserLeftSession would compile, so
// keep each pair together.
template <typename Callback, Callback (Options::*Get)() const, void (Options::*Set)(Callback)>
void addCallbackProperty(Scripting::Binder& binder, const char* name) {
    binder.addProperty(
        name, [](Options& o) { return valueOf((o.*Get)()); },
        [](Options& o, Function f) { (o.*Set)(fromScript<Callback>(f)); }, INTERNAL);
}
}  // namespace

void StorageOptions::bindScript(Scripting::Binder& binder) {
    // Both enumerations get the same names and numbers. The numbers are written by hand and must
    // agree with the C++ enums, because the getters below return the enum cast to an integer: a
    // script that assigns Session hands over 2 and expects to read 2 back.
    for (const char* scope : {"StorageScope", "WritePermissions"}) {
        binder.beginScope(scope, INTERNAL);
        binder.addEnumValue("User", 1, INTERNAL);
        binder.addEnumValue("Session", 2, INTERNAL);
        binder.addEnumValue("Global", 3, INTERNAL);
        binder.endScope();
    }
    binder.beginClass<StorageOptions, ScriptObject>("StorageOptions", INTERNAL);
    // The getter gives the script a plain number, while the setter takes the enum type and leaves
    // the conversion to the binding layer.
    binder.addProperty(
        "scope", [](StorageOptions& o) { return static_cast<int32_t>(o.getScope()); },
        [](StorageOptions& o, StorageScope scope) { o.setScope(scope); }, INTERNAL);
    binder.addProperty(
        "writePermissions", [](StorageOptions& o) { return static_cast<int32_t>(o.getWritePermissions()); },
        [](StorageOptions& o, WritePermissions permissions) { o.setWritePermissions(permissions); }, INTERNAL);
    binder.addProperty(
        "dataPolicy", [](StorageOptions& o) { return o.getDataPolicy(); },
        [](StorageOptions& o, std::string policy) { o.setDataPolicy(std::move(policy)); }, INTERNAL);
    binder.endClass();
    // A scope with the class's own name holds the factory function, so scripts write
    // StorageOptions.create() while the properties above belong to the instances.
    binder.beginScope("StorageOptions", INTERNAL);
    binder.addNativeFunction(
        "create", []() { return StorageOptions::create(); }, INTERNAL);
    binder.endScope();
}

void BaseMultiplayerSessionOptions::bindScript(Scripting::Binder& binder) {
    // This class gets no create function: scripts obtain options through a derived class, which
    // inherits these properties.
    binder.beginClass<Options, ScriptObject>("BaseMultiplayerSessionOptions", INTERNAL);
    binder.addProperty(
        "experienceId", [](Options& o) { return o.getExperienceId(); },
        [](Options& o, std::string id) { o.setExperienceId(std::move(id)); }, INTERNAL);
    binder.addProperty(
        "host", [](Options& o) { return o.getHost(); },
        [](Options& o, std::string host) { o.setHost(std::move(host)); }, INTERNAL);
    addCallbackProperty<SessionCallback, &Options::getConnectedCallback, &Options::setConnectedCallback>(binder,
                                                                                                         "onConnected");
    addCallbackProperty<SessionTextCallback, &Options::getDisconnectedCallback, &Options::setDisconnectedCallback>(
        binder, "onDisconnected");
    // Text and byte messages have separate properties because their callbacks take different
    // arguments; a script that wants both kinds sets both.
    addCallbackProperty<SessionTwoTextCallback, &Options::getMessageReceivedCallback,
                        &Options::setMessageReceivedCallback>(binder, "onMessageReceived");
    addCallbackProperty<SessionBytesCallback, &Options::getMessageReceivedBytesCallback,
                        &Options::setMessageReceivedBytesCallback>(binder, "onMessageReceivedBytes");
    addCallbackProperty<SessionTextCallback, &Options::getUserJoinedSessionCallback,
                        &Options::setUserJoinedSessionCallback>(binder, "onUserJoinedSession");
    addCallbackProperty<SessionTextCallback, &Options::getUserLeftSessionCallback,
                        &Options::setUserLeftSessionCallback>(binder, "onUserLeftSession");
    addCallbackProperty<SessionTwoTextCallback, &Options::getErrorCallback, &Options::setErrorCallback>(binder,
                                                                                                        "onError");
    binder.endClass();
}

void DirectMultiplayerSessionOptions::bindScript(Scripting::Binder& binder) {
    using Direct = DirectMultiplayerSessionOptions;
    // Naming Options as the parent gives scripts experienceId, host and the callback properties on
    // this class too, so only the two additional ids are bound here.
    binder.beginClass<Direct, Options>("DirectMultiplayerSessionOptions", INTERNAL);
    binder.addProperty(
        "sessionId", [](Direct& o) { return o.getSessionId(); },
        [](Direct& o, std::string id) { o.setSessionId(std::move(id)); }, INTERNAL);
    binder.addProperty(
        "appInstanceId", [](Direct& o) { return o.getAppInstanceId(); },
        [](Direct& o, std::string id) { o.setAppInstanceId(std::move(id)); }, INTERNAL);
    binder.endClass();
    binder.beginScope("DirectMultiplayerSessionOptions", INTERNAL);
    binder.addNativeFunction(
        "create", []() { return Direct::create(); }, INTERNAL);
    binder.endScope();
}

void MultiplayerSession::bindScript(Scripting::Binder& binder) {
    // The storage classes are registered from here, not from MultiplayerSystem::bindScript,
    // because the session's persistence methods use them. Calling this binding from the system as
    // well would register them twice.
    StorageOptions::bindScript(binder);
    using Session = MultiplayerSession;
    using Scope = StorageOptions::StorageScope;
    using Bytes = std::shared_ptr<Duk::DukTypedArray<unsigned char>>;
    using Storage = std::shared_ptr<StorageOptions>;
    binder.beginClass<Session, ScriptObject>("MultiplayerSession", INTERNAL);
    // An external method is a lambda that receives the session as its first parameter; the script
    // passes only the parameters after it.
    binder.addExternalMethod(
        "getUserId", [](Session& s) { return s.getUserId(); }, INTERNAL);
    binder.addExternalMethod(
        "getServerTimestamp", [](Session& s) { return s.getServerTimestamp(); }, INTERNAL);
    // The session parameter is unnamed because the check does not depend on the session's state,
    // only on the number given.
    binder.addExternalMethod(
        "isValidTimestamp", [](Session&, double t) { return isValidTimestamp(t); }, INTERNAL);
    binder.addExternalMethod(
        "sendMessage", [](Session& s, std::string message) { s.sendMessage(message); }, INTERNAL);
    binder.addExternalMethod(
        "sendMessageBytes", [](Session& s, Bytes data) { s.sendMessageBytes(data); }, INTERNAL);
    // The timeout is forwarded as a 32-bit integer without any check or conversion here.
    binder.addExternalMethod(
        "sendMessageWithTimeout",
        [](Session& s, std::string message, int32_t timeout) { s.sendMessageWithTimeout(message, timeout); }, INTERNAL);
    binder.addExternalMethod(
        "sendMessageBytesWithTimeout",
        [](Session& s, Bytes data, int32_t timeout) { s.sendMessageBytesWithTimeout(data, timeout); }, INTERNAL);
    // The outcome comes back through two separately wrapped functions, not a return value. The
    // persistence methods below follow the same pattern, with the error function last and wrapped
    // as the same UnaryRequestErrorCallback type. The argument order is the script's calling
    // convention, so changing it breaks existing lenses.
    binder.addExternalMethod(
        "sendRPC",
        [](Session& s, std::string rpcName, std::string payload, Function onResponse, Function onError) {
            s.sendRPC(rpcName, payload, fromScript<RpcResponseCallback>(onResponse),
                      fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    binder.addExternalMethod(
        "getPersistedValue",
        [](Session& s, std::string collection, std::string key, Scope scope, Function onRetrieved, Function onError) {
            s.getPersistedValue(collection, key, scope, fromScript<ValueRetrievedCallback>(onRetrieved),
                                fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    // The limit and cursor go to the session as the script gave them; paging is not handled in the
    // binding.
    binder.addExternalMethod(
        "listPersistedValues",
        [](Session& s, std::string collection, Scope scope, int32_t limit, std::string cursor, Function onRetrieved,
           Function onError) {
            s.listPersistedValues(collection, scope, limit, cursor, fromScript<ValuesListedCallback>(onRetrieved),
                                  fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    // Writing takes a whole StorageOptions, which carries write permissions and a data policy
    // besides the scope. Reading, listing and deleting take just the scope.
    binder.addExternalMethod(
        "setPersistedValue",
        [](Session& s, std::string collection, std::string key, std::string value, Storage options, Function onSaved,
           Function onError) {
            s.setPersistedValue(collection, key, value, options, fromScript<SetPersistedAssetCompleteCallback>(onSaved),
                                fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    // Reports success through the same callback type as setPersistedValue and setPersistedAsset,
    // so a change to that type's arguments affects the three methods together.
    binder.addExternalMethod(
        "deletePersistedValue",
        [](Session& s, std::string collection, std::string key, Scope scope, Function onDeleted, Function onError) {
            s.deletePersistedValue(collection, key, scope, fromScript<SetPersistedAssetCompleteCallback>(onDeleted),
                                   fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    // The parameter is the base Asset type, so the binding does not narrow which kind of asset a
    // script may pass. The lambda owns its copy of the pointer and can move it into the call.
    binder.addExternalMethod(
        "setPersistedAsset",
        [](Session& s, std::string collection, std::string key, std::shared_ptr<Primitives::Asset> asset,
           Storage options, Function onSaved, Function onError) {
            s.setPersistedAsset(collection, key, std::move(asset), options,
                                fromScript<SetPersistedAssetCompleteCallback>(onSaved),
                                fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    // Success uses AssetRetrievedCallback, not the ValueRetrievedCallback of getPersistedValue,
    // since the script receives an asset.
    binder.addExternalMethod(
        "getPersistedAsset",
        [](Session& s, std::string collection, std::string key, Scope scope, Function onRetrieved, Function onError) {
            s.getPersistedAsset(collection, key, scope, fromScript<AssetRetrievedCallback>(onRetrieved),
                                fromScript<UnaryRequestErrorCallback>(onError));
        },
        INTERNAL);
    binder.addExternalMethod(
        "leave", [](Session& s) { s.leave(); }, INTERNAL);
    binder.endClass();
}

// Gives the system the same level as its bindings; raising one without the other would leave them
// out of step.
int32_t MultiplayerSystem::getVisibility() { return INTERNAL; }

void MultiplayerSystem::bindScript(Scripting::Binder& binder) {
    // Binds the classes the system's method depends on first, and the base options before the
    // derived class that names them as its parent. Keep that order when adding another options
    // class.
    MultiplayerSession::bindScript(binder);
    BaseMultiplayerSessionOptions::bindScript(binder);
    DirectMultiplayerSessionOptions::bindScript(binder);
    binder.beginClass<MultiplayerSystem, ScriptObject>("MultiplayerSystem", INTERNAL);
    // Options arrive as the base type, so an object from DirectMultiplayerSessionOptions.create()
    // fits. The call returns nothing to the script; the session is delivered through
    // onSessionCreated, which has the same callback type as the onConnected property.
    binder.addExternalMethod(
        "createSession",
        [](MultiplayerSystem& system, std::shared_ptr<BaseMultiplayerSessionOptions> options,
           Function onSessionCreated) { system.createSession(options, fromScript<SessionCallback>(onSessionCreated)); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
