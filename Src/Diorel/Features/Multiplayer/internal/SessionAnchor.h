#pragma once
// What a session shares with the games client's threads, its own two loop threads and the
// host's response handlers: the task queue (bounded) under its mutex, the connection state
// and the client. They hold only this (the client gets it as its context), never the session, so a
// session and its script callbacks are always released on the processing thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Src/Common/IGamesClient.h"

namespace BV::Diorel::Infrastructure {

class MultiplayerSession;

namespace SessionAnchorConstants {
// Inbound events between the end of one flush and the end of the next: far past what a
// match sends in a frame, so only a client flooding the session reaches it.
constexpr std::size_t MAX_QUEUED_TASKS = 8192;
}  // namespace SessionAnchorConstants

struct SessionAnchor {
    using Task = std::function<void(std::shared_ptr<MultiplayerSession>)>;

    explicit SessionAnchor(std::shared_ptr<quor::games_client::IGamesClient> gamesClient)
        : client(std::move(gamesClient)) {}

    static SessionAnchor& of(void* context) { return *static_cast<SessionAnchor*>(context); }

    // Past the bound the task is dropped and the queue marked overflowed (and stays so):
    // the flush then disconnects the session.
    void queue(const Task& task) {
        const std::lock_guard lock(mutex);
        if (overflowed || tasks.size() + ranInFlush >= SessionAnchorConstants::MAX_QUEUED_TASKS) {
            overflowed = true;
            return;
        }
        tasks.push_back(task);
    }

    std::mutex mutex;
    std::deque<Task> tasks;
    // Tasks the current flush has run: they count against the bound, so one flush runs
    // at most MAX_QUEUED_TASKS tasks even while more arrive.
    std::size_t ranInFlush = 0;
    bool overflowed = false;
    std::atomic<int32_t> state{0};
    const std::shared_ptr<quor::games_client::IGamesClient> client;
};

}  // namespace BV::Diorel::Infrastructure
