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
    // On the scene's thread, once, while both functions are pending; both are released afterwards.
    using Handle = std::function<void(const UriResponse& response, const Events::ScriptFunction& onSuccess,
                                      const Events::ScriptFunction& onFailure)>;

    explicit HostRequests(Scene* scene);
    ~HostRequests();
    HostRequests(const HostRequests&) = delete;
    HostRequests& operator=(const HostRequests&) = delete;

    // Registers the pair as pending and makes the answer's handler.
    UriCallbackFn makeHandler(const Events::ScriptFunction& onSuccess, const Events::ScriptFunction& onFailure,
                              Handle handle);
    // A GET of `uri` with the body; logs "No UriDelegate set or delegate deallocated" without a delegate (the pair
    // stays pending).
    void send(const std::string& uri, UriData body, UriCallbackFn handler);
    // The GET request that send hands to performRequest.
    std::shared_ptr<UriRequest> makeRequest(const std::string& uri, UriData body, UriCallbackFn handler) const;
    void performRequest(const std::shared_ptr<UriRequest>& request) const;
    std::size_t pendingCount() const;

private:
    struct Pending {
        std::set<Events::ScriptFunction, std::owner_less<Events::ScriptFunction>> success;
        std::set<Events::ScriptFunction, std::owner_less<Events::ScriptFunction>> failure;
    };

    Scene* scene_;
    std::shared_ptr<SafeCallbackHolder> holder_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace BV::Diorel::Infrastructure
