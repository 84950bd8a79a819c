#pragma once
// What a session shares with the games client's threads, its own two loop threads and the
// host's response handlers: the task queue under its mutex, the connection state and the
// client. They hold only this (the client gets it as its context), never the session, so a
// session and its script callbacks are always released on the processing thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Src/Common/IGamesClient.h"

namespace BV::Diorel::Infrastructure {

class MultiplayerSession;

struct SessionAnchor {
    using Task = std::function<void(std::shared_ptr<MultiplayerSession>)>;

    explicit SessionAnchor(std::shared_ptr<quor::games_client::IGamesClient> gamesClient)
        : client(std::move(gamesClient)) {}

    static SessionAnchor& of(void* context) { return *static_cast<SessionAnchor*>(context); }

    void queue(const Task& task) {
        const std::lock_guard lock(mutex);
        tasks.push_back(task);
    }

    std::mutex mutex;
    std::deque<Task> tasks;
    std::atomic<int32_t> state{0};
    const std::shared_ptr<quor::games_client::IGamesClient> client;
};

}  // namespace BV::Diorel::Infrastructure
