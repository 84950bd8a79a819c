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

UriCallbackFn HostRequests::makeHandler(const Events::ScriptFunction& onSuccess,
                                        const Events::ScriptFunction& onFailure, Handle handle) {
    pending_->success.insert(onSuccess);
    pending_->failure.insert(onFailure);
    // Any thread: only the hand-over to the scene's queue happens here.
    return [pending = std::weak_ptr<Pending>(pending_), success = std::weak_ptr(onSuccess),
            failure = std::weak_ptr(onFailure), handle = std::move(handle)](UriResponse&& response) {
        const auto onSuccess = success.lock();
        const auto onFailure = failure.lock();
        if (!onSuccess || !onFailure)
            return;
        onSuccess->addCallback(
            [pending, success, failure, handle, answer = std::make_shared<UriResponse>(std::move(response))] {
                const auto sets = pending.lock();
                const auto onSuccess = success.lock();
                const auto onFailure = failure.lock();
                if (!sets || !onSuccess || !onFailure || !sets->success.count(onSuccess))
                    return;
                try {
                    handle(*answer, onSuccess, onFailure);
                } catch (const std::bad_weak_ptr&) {
                    // The script engine has gone: nobody is left to tell.
                }
                sets->success.erase(onSuccess);
                sets->failure.erase(onFailure);
            });
    };
}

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
    const auto host = lens && lens->delegates ? lens->delegates->getUriDelegate().lock() : nullptr;
    if (!host) {
        BV_LOG_ERROR("No UriDelegate set or delegate deallocated");
        return;
    }
    host->performRequest(request);
}

std::size_t HostRequests::pendingCount() const { return pending_->success.size(); }

}  // namespace BV::Diorel::Infrastructure
