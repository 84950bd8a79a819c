#pragma once
// Requests from a lens to addresses the host serves: one-shot requests, publications and
// subscriptions, answered as JSON text to script callbacks. The host answers on any
// thread; every answer is handed to the scene's thread before anything else looks at it.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

namespace UriRequestKind {
constexpr int32_t LENS = 1;
}

class UriSystem final : public ScriptObject, public ISceneSystem, public std::enable_shared_from_this<UriSystem> {
public:
    // (body) and (status, message); held by shared pointers.
    using SuccessCallback = Events::JSStateCallback<Events::EmptyArgNames, void, std::string>;
    using FailureCallback = Events::JSStateCallback<Events::EmptyArgNames, void, int32_t, std::string>;
    using SuccessCallbackPtr = std::shared_ptr<SuccessCallback>;
    using FailureCallbackPtr = std::shared_ptr<FailureCallback>;

    static constexpr const char* UriRequestType = "UriRequestType";
    static constexpr const char* Get = "GET";
    static constexpr const char* Post = "POST";
    static constexpr const char* Put = "PUT";
    static constexpr const char* Head = "HEAD";
    static constexpr const char* Delete = "DELETE";

    explicit UriSystem(Scene* scene);
    ~UriSystem() override;
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "UriSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "UriSystem"; }

    // To the host's delegate; without one the request is logged and dropped.
    void performRequest(const std::shared_ptr<UriRequest>& request);
    void performJsonRequest(const std::string& uri, const std::string& method, const SuccessCallbackPtr& onSuccess,
                            const FailureCallbackPtr& onFailure);
    // A body that is not a JSON object or array fails with 400 and is not sent.
    void performJsonRequestWithData(const std::string& uri, const std::string& method, const std::string& body,
                                    const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure);
    // The host's subscription id; empty without a delegate (or for a refused body).
    std::string subscribe(const std::string& uri, const std::string& method, const SuccessCallbackPtr& onSuccess,
                          const FailureCallbackPtr& onFailure);
    std::string subscribeWithData(const std::string& uri, const std::string& method, const std::string& body,
                                  const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure);
    void unsubscribe(const std::string& subscriptionId);

    // The handler of the host's answers (any thread); a one-shot handler keeps both callbacks
    // pending until its answer has been handled.
    UriCallbackFn getUriCallback(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure,
                                 bool subscription);

    // Whether a text is one JSON object or array.
    static bool isJsonObjectOrArray(std::string_view text);

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<UriDelegate> delegate() const;
    std::shared_ptr<UriRequest> makeRequest(const std::string& uri, const std::string& method, const std::string& body,
                                            const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure,
                                            bool subscription);
    // The scene's thread.
    void handleResponse(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure, bool subscription,
                        UriResponse& response);
    void release(const SuccessCallbackPtr& onSuccess, const FailureCallbackPtr& onFailure);

    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> holder_;
    // Both callbacks of every one-shot request in flight, by owner.
    std::set<std::shared_ptr<const void>, std::owner_less<>> pendingCallbacks_;
    std::unordered_map<std::string, std::pair<SuccessCallbackPtr, FailureCallbackPtr>> subscriptions_;
};

}  // namespace BV::Diorel::Infrastructure
