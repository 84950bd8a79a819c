#pragma once
// The requests one lens service sends to the host's URI delegate with a script's success and failure functions:
// the pair stays pending (kept alive) until the answer is handled, the answer (any thread) is handed to the
// scene's event queue, and answers after the service is gone are dropped.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Infrastructure {

class HostRequests {
public:
    // On the scene's thread, once, while both callbacks are pending; both are released afterwards. The callbacks are
    // shared pointers to typed script callbacks (Events::JSStateCallback): a script one's answer is queued on its
    // scene's event callbacks, a native one's runs in the delegate's call.
    template <typename Success, typename Failure>
    using Handle = std::function<void(const UriResponse& response, const Success& onSuccess, const Failure& onFailure)>;

    explicit HostRequests(Scene* scene);
    ~HostRequests();
    HostRequests(const HostRequests&) = delete;
    HostRequests& operator=(const HostRequests&) = delete;

    // Registers the pair as pending and makes the answer's handler.
    template <typename Success, typename Failure>
    UriCallbackFn makeHandler(const Success& onSuccess, const Failure& onFailure, Handle<Success, Failure> handle);
    // A GET of `uri` with the body; logs "No UriDelegate set or delegate deallocated" without a delegate (the pair
    // stays pending).
    void send(const std::string& uri, UriData body, UriCallbackFn handler);
    // The GET request that send hands to performRequest.
    std::shared_ptr<UriRequest> makeRequest(const std::string& uri, UriData body, UriCallbackFn handler) const;
    void performRequest(const std::shared_ptr<UriRequest>& request) const;
    std::size_t pendingCount() const;

private:
    using Held = std::shared_ptr<const void>;
    struct Pending {
        std::set<Held, std::owner_less<>> success;
        std::set<Held, std::owner_less<>> failure;
    };

    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> holder_;
    std::shared_ptr<Pending> pending_;
};

template <typename Success, typename Failure>
UriCallbackFn HostRequests::makeHandler(const Success& onSuccess, const Failure& onFailure,
                                        Handle<Success, Failure> handle) {
    pending_->success.insert(onSuccess);
    pending_->failure.insert(onFailure);
    // Any thread: only the hand-over to the scene's queue happens here.
    return [pending = std::weak_ptr<Pending>(pending_), success = std::weak_ptr(onSuccess),
            failure = std::weak_ptr(onFailure), handle = std::move(handle)](UriResponse&& response) {
        const auto first = success.lock();
        if (!first || !failure.lock())
            return;
        auto answer = [pending, success, failure, handle, answer = std::make_shared<UriResponse>(std::move(response))] {
            const auto sets = pending.lock();
            const auto ok = success.lock();
            const auto ko = failure.lock();
            if (!sets || !ok || !ko || !sets->success.count(ok))
                return;
            try {
                handle(*answer, ok, ko);
            } catch (const std::bad_weak_ptr&) {
                // The script engine has gone: nobody is left to tell.
            }
            sets->success.erase(Held(ok));
            sets->failure.erase(Held(ko));
        };
        if (const auto& function = first->scriptFunction())
            function->addCallback(std::move(answer));
        else
            answer();
    };
}

}  // namespace BV::Diorel::Infrastructure
