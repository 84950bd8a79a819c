/*
 * Builds GET requests for a lens service and passes them to the host's URI delegate. Each handler
 * is wrapped by the callback holder before it goes into a request, and the delegate is looked up
 * again for every request, so a host may set or replace it later.
 */
#include "Src/Diorel/Infrastructure/HostRequests.h"

#include <utility>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

HostRequests::HostRequests(Scene* scene)
    : scene_(scene), holder_(std::make_shared<SafeCallbackHolder>()), pending_(std::make_shared<Pending>()) {}

HostRequests::~HostRequests() = default;

void HostRequests::send(const std::string& uri, UriData body, UriCallbackFn handler) {
    performRequest(makeRequest(uri, std::move(body), std::move(handler)));
}

std::shared_ptr<UriRequest> HostRequests::makeRequest(const std::string& uri, UriData body,
                                                      UriCallbackFn handler) const {
    return std::make_shared<UriRequest>(uri, UriSystem::Get, std::move(body), 0,
                                        holder_->makeSafeCallback(std::move(handler)));
}

void HostRequests::performRequest(const std::shared_ptr<UriRequest>& request) const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    // Locking keeps the delegate alive for the length of the call; a null scene, context or
    // delegate set ends in the same error as an expired delegate.
    const auto host = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
    if (!host) {
        BV_LOG_ERROR("No UriDelegate set or delegate deallocated");
        return;
    }
    host->performRequest(request);
}

// Success callbacks are held as a set, so two requests sharing one count once.
std::size_t HostRequests::pendingCount() const { return pending_->success.size(); }

}  // namespace BV::Diorel::Infrastructure
