/*
 * Wraps a request and its two callbacks into a UriRequest whose handler holds everything weakly,
 * then carries the host's answer back through that handler. The strong references live in two
 * tables, pendingCallbacks_ for one-shot requests and subscriptions_ for subscriptions, and an
 * answer whose callbacks are no longer held anywhere is dropped. One-shot callbacks leave their
 * table once an answer has been handled, subscribed ones on unsubscribe. The script bindings at
 * the end only wrap script functions and call the same methods as native code.
 */
#include "Src/Diorel/Infrastructure/UriSystem.h"

#include <duktape.h>
#include <nlohmann/json.hpp>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* NO_DELEGATE = "No UriDelegate set or delegate deallocated";
// Statuses set here rather than by the host. They reach the same failure callback as the host's
// own codes, so a script cannot tell a local 400 from one the host answered with.
constexpr uint32_t BAD_REQUEST = 400;
constexpr uint32_t BAD_RESPONSE = 500;

void fail(const UriSystem::FailureCallbackPtr& onFailure, int32_t status, const std::string& message) {
    if (onFailure)
        (*onFailure)(status, message);
}

// A callback handed over, held weakly by the host's handler; a null one stays null.
template <typename Callback>
struct WeakCallback {
    explicit WeakCallback(const std::shared_ptr<Callback>& callback) : given(callback != nullptr), callback(callback) {}
    bool expired() const { return given && callback.expired(); }
    // Tells a callback that was never passed from one that has since been destroyed, as locking
    // the weak pointer gives null for both. Without it a request made with no failure callback
    // would count as expired and its answer would be lost.
    bool given;
    std::weak_ptr<Callback> callback;
};
template <typename Callback>
WeakCallback(const std::shared_ptr<Callback>&) -> WeakCallback<Callback>;

// Runs the answer on the scene's thread through the script function's event callbacks; a
// native callback (no script function) is answered in the host's call.
template <typename Callback, typename Answer>
void handOver(const Callback& carrier, Answer&& answer) {
    // The carrier must not be null. It only lends its script function as the way to the scene's
    // thread; the answer itself decides which callback runs.
    if (const auto& function = carrier->scriptFunction())
        function->addCallback(std::forward<Answer>(answer));
    else
        answer();
}
}  // namespace

UriSystem::UriSystem(Scene* scene) : scene_(scene), holder_(std::make_shared<SafeCallbackHolder>()) {}

UriSystem::~UriSystem() = default;

// The first character is checked because the parser alone would also accept bare values: `42` and
// `"a"` are valid JSON but are refused here, while ` [1]` passes. The parse then covers the whole
// text, so `{} x` fails, and an empty or blank text fails before any parsing.
bool UriSystem::isJsonObjectOrArray(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '['))
        return false;
    return nlohmann::json::accept(text);
}

// Looked up anew for each operation, so a host that was replaced or has gone is noticed. The
// strong pointer returned keeps the delegate alive for the length of the caller's use; null means
// there is no scene, lens, delegate set or living delegate.
std::shared_ptr<UriDelegate> UriSystem::delegate() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
}

void UriSystem::performRequest(const std::shared_ptr<UriRequest>& request) {
    if (auto host = delegate()) {
        host->performRequest(request);
        return;
    }
    BV_LOG_ERROR("%s", NO_DELEGATE);
}

UriCallbackFn UriSystem::getUriCallback(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure,
                                        bool subscription) {
    // The handler below holds the callbacks weakly, so a one-shot request needs this table to keep
    // them alive until the answer. Subscriptions are left out, since subscriptions_ holds theirs
    // once the host has given an id.
    if (!subscription) {
        if (onSuccess)
            pendingCallbacks_.insert(onSuccess);
        if (onFailure)
            pendingCallbacks_.insert(onFailure);
    }
    // Any thread: the answer moves to the scene's thread through the event callbacks.
    return [system = weak_from_this(), success = WeakCallback(onSuccess), failure = WeakCallback(onFailure),
            subscription](UriResponse&& response) {
        // An early way out on the host's thread: if either given callback is gone, nothing is
        // queued for the scene.
        if (success.expired() || failure.expired())
            return;
        // The response sits behind a shared pointer, so copies of this lambda share one payload
        // instead of each needing their own.
        auto answer = [system, success, failure, subscription,
                       held = std::make_shared<UriResponse>(std::move(response))] {
            const auto self = system.lock();
            const auto onSuccess = success.callback.lock();
            const auto onFailure = failure.callback.lock();
            // Checked again because time may pass between queueing and running, and an unsubscribe
            // may fall in between. The locks are taken before the check, so callbacks that pass it
            // stay alive through the call.
            if (!self || success.expired() || failure.expired())
                return;
            // A callback may throw; standard exceptions are logged here and do not travel on into
            // whatever runs the answer, which may be the host's own call.
            try {
                self->handleResponse(onSuccess, onFailure, subscription, *held);
            } catch (const std::exception& error) {
                BV_LOG_ERROR("UriSystem: the answer could not reach its script: %s\n", error.what());
            }
        };
        // One carrier is enough: the answer is queued once, through the success callback if one
        // was given, else through the failure callback. With neither given there is nobody to tell
        // and the response is discarded.
        if (success.given) {
            if (const auto carrier = success.callback.lock())
                handOver(carrier, std::move(answer));
        } else if (const auto carrier = failure.callback.lock()) {
            handOver(carrier, std::move(answer));
        }
    };
}

void UriSystem::handleResponse(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure,
                               bool subscription, UriResponse& response) {
    // The success callback stands for the pair, or the failure callback when there is no other. A
    // one-shot pair is inserted and released together, so looking up one of them suffices, and a
    // second answer finds the key gone.
    const std::shared_ptr<const void> key =
        onSuccess ? std::shared_ptr<const void>(onSuccess) : std::shared_ptr<const void>(onFailure);
    if (!subscription && !pendingCallbacks_.count(key))
        return;  // answered already
    // A 404 goes to the failure callback with the host's message, and its payload is not read. A
    // 204 without a payload succeeds with an empty body, while a 200 whose body is `ok` is turned
    // into a failure with 500.
    if (response.code < 200 || response.code > 299) {
        fail(onFailure, static_cast<int32_t>(response.code), response.message);
    } else {
        const auto [data, size] = response.payload.getDataBuffer();
        // A null buffer is mapped to an empty string, because building a string from a null
        // pointer is not allowed.
        std::string body = data ? std::string(data, size) : std::string();
        if (body.empty() || isJsonObjectOrArray(body)) {
            if (onSuccess)
                (*onSuccess)(body);
        } else {
            fail(onFailure, static_cast<int32_t>(BAD_RESPONSE), "Invalid JSON response from service");
        }
    }
    if (!subscription)
        release(onSuccess, onFailure);
}

void UriSystem::release(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure) {
    // The set compares by owner, so the converted pointer finds its entry whatever its static
    // type. Erasing a null pointer does nothing, as null callbacks are not inserted.
    pendingCallbacks_.erase(std::shared_ptr<const void>(onSuccess));
    pendingCallbacks_.erase(std::shared_ptr<const void>(onFailure));
}

std::shared_ptr<UriRequest> UriSystem::makeRequest(const std::string& uri, const std::string& method,
                                                   const std::string& body, const SuccessCallbackPtr& onSuccess,
                                                   const FailureCallbackPtr& onFailure, bool subscription) {
    UriData payload = body.empty() ? UriData::empty() : UriData::copy(body.data(), body.size());
    // For a one-shot request this also enters the callbacks in pendingCallbacks_, so building a
    // request is not free of side effects.
    auto callback = holder_->makeSafeCallback(getUriCallback(onSuccess, onFailure, subscription));
    return std::make_shared<UriRequest>(uri, method, std::move(payload), UriRequestKind::LENS, std::move(callback));
}

void UriSystem::performJsonRequest(const std::string& uri, const std::string& method,
                                   const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure) {
    // Without a host the request is dropped by performRequest; its callbacks stay pending until
    // the system goes, as for any request that is never answered.
    performRequest(makeRequest(uri, method, std::string(), onSuccess, onFailure, false));
}

void UriSystem::performJsonRequestWithData(const std::string& uri, const std::string& method, const std::string& body,
                                           const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure) {
    // Refused before the request is built, so nothing becomes pending. The failure callback runs
    // inside this call, and an empty body is refused as well.
    if (!isJsonObjectOrArray(body)) {
        fail(onFailure, static_cast<int32_t>(BAD_REQUEST), "Invalid JSON request body");
        return;
    }
    performRequest(makeRequest(uri, method, body, onSuccess, onFailure, false));
}

std::string UriSystem::subscribe(const std::string& uri, const std::string& method, const SuccessCallbackPtr& onSuccess,
                                 const FailureCallbackPtr& onFailure) {
    auto request = makeRequest(uri, method, std::string(), onSuccess, onFailure, true);
    auto host = delegate();
    if (!host) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        return {};
    }
    const std::string id = host->subscribe(request);
    // From here on the table owns the callbacks; the handler inside the request has only weak
    // references to them.
    subscriptions_.try_emplace(id, onSuccess, onFailure);
    return id;
}

std::string UriSystem::subscribeWithData(const std::string& uri, const std::string& method, const std::string& body,
                                         const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure) {
    if (!isJsonObjectOrArray(body)) {
        fail(onFailure, static_cast<int32_t>(BAD_REQUEST), "Invalid JSON request body");
        return {};
    }
    auto request = makeRequest(uri, method, body, onSuccess, onFailure, true);
    auto host = delegate();
    if (!host) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        return {};
    }
    const std::string id = host->subscribe(request);
    subscriptions_.try_emplace(id, onSuccess, onFailure);
    return id;
}

void UriSystem::unsubscribe(const std::string& subscriptionId) {
    auto host = delegate();
    if (!host) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        return;
    }
    const auto found = subscriptions_.find(subscriptionId);
    if (found == subscriptions_.end()) {
        BV_LOG_ERROR("Trying to unsubscribe from unknown request: %s ", subscriptionId.c_str());
        return;
    }
    // The host is told first, then the entry goes. Dropping it releases the system's hold on the
    // callbacks, so a late answer finds them expired unless someone else still keeps them.
    host->unsubscribe(subscriptionId);
    subscriptions_.erase(found);
}

void UriSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    binder.beginScope(UriRequestType, INTERNAL);
    for (const char* method : {Get, Post, Put, Head, Delete})
        binder.addStringConstant(method, method, INTERNAL);
    binder.endScope();

    using System = UriSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<System, ScriptObject>("UriSystem", INTERNAL);
    binder.addExternalMethod(
        "performJsonRequest",
        [](System& s, std::string uri, std::string method, Function onSuccess, Function onFailure) {
            // The wrapped callbacks are temporaries in this lambda; it is the table behind
            // performJsonRequest that keeps them past the call.
            s.performJsonRequest(uri, method, SuccessCallback::fromScript(Events::holdScriptFunction(onSuccess)),
                                 FailureCallback::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    // Shared by two script names: `publish` is the same one-shot request with a body, including
    // the 400 for a body that is not JSON.
    const auto withData = [](System& s, std::string uri, std::string method, std::string body, Function onSuccess,
                             Function onFailure) {
        s.performJsonRequestWithData(uri, method, body,
                                     SuccessCallback::fromScript(Events::holdScriptFunction(onSuccess)),
                                     FailureCallback::fromScript(Events::holdScriptFunction(onFailure)));
    };
    binder.addExternalMethod("performJsonRequestWithData", withData, INTERNAL);
    binder.addExternalMethod("publish", withData, INTERNAL);
    binder.addExternalMethod(
        "subscribe",
        [](System& s, std::string uri, std::string method, Function onSuccess, Function onFailure) {
            return s.subscribe(uri, method, SuccessCallback::fromScript(Events::holdScriptFunction(onSuccess)),
                               FailureCallback::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.addExternalMethod(
        "subscribeWithData",
        [](System& s, std::string uri, std::string method, std::string body, Function onSuccess, Function onFailure) {
            return s.subscribeWithData(uri, method, body,
                                       SuccessCallback::fromScript(Events::holdScriptFunction(onSuccess)),
                                       FailureCallback::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.addExternalMethod(
        "unsubscribe", [](System& s, std::string id) { s.unsubscribe(id); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
