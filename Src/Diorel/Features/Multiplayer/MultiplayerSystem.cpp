/*
 * Turns script options into running sessions: createSession picks a client, stores the session and
 * starts its authentication, and the per-frame update then runs what the session's tasks have
 * queued. leaveAll only shuts the sessions down; they stay in the list until the next update
 * erases them.
 */
#include "Src/Diorel/Features/Multiplayer/MultiplayerSystem.h"

#include <algorithm>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"
#include "Src/Diorel/Features/Multiplayer/NoopGamesClient.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

MultiplayerSystem::MultiplayerSystem(Scene* scene) : scene_(scene) {
    if (scene_)
        sceneEntity_.registerInSceneAsUseSceneEvents(scene_, this);
}

MultiplayerSystem::~MultiplayerSystem() = default;

void MultiplayerSystem::createSession(const std::shared_ptr<BaseMultiplayerSessionOptions>& options,
                                      SessionCallback onSessionCreated) {
    if (!options)
        throw Exception("Options cannot be null");
    const DelegateSet* delegates = nullptr;
    if (scene_ && servicesOf(scene_)->getLensContext())
        delegates = servicesOf(scene_)->getLensContext()->delegates.get();
    std::shared_ptr<quor::games_client::IGamesClient> client;
    // The factory is held weakly, so an expired one ends the same way as absent delegates: client
    // stays null and the fallback below fills it.
    if (auto factory = delegates ? delegates->getGamesClientFactory().lock() : nullptr) {
        client = factory->create();
        // A factory that makes nothing would leave the session without a client to call.
        if (!client)
            BV_LOG_WARNING("[MS] The games client factory made no client; using one that does nothing\n");
    }
    if (!client)
        client = DefaultGamesClientFactory().create();
    std::weak_ptr<UriDelegate> uri = delegates ? delegates->getUriDelegate() : std::weak_ptr<UriDelegate>();
    auto session = std::make_shared<MultiplayerSession>(scene_, std::move(uri), std::move(client), options,
                                                        std::move(onSessionCreated), nullptr);
    // Stored before authentication starts, so whatever authenticate() queues belongs to a session
    // that update() already flushes.
    sessions_.push_back(session);
    session->authenticate();
}

void MultiplayerSystem::update() {
    // Iterates over a copy, because a task may create another session and the push_back would
    // invalidate iterators into sessions_. The copy also keeps each session alive through its
    // flush; one added meanwhile gets its first flush at the next update.
    const auto current = sessions_;
    for (const auto& session : current)
        session->flushPendingTasks();
    std::erase_if(sessions_, [](const std::shared_ptr<MultiplayerSession>& s) { return s->hasLeft(); });
}

void MultiplayerSystem::leaveAll() {
    for (const auto& session : sessions_)
        session->shutdown();
}

}  // namespace BV::Diorel::Infrastructure
