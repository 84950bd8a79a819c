#pragma once
// The answers of the remote-assets delegate by request name: resolved paths,
// and futures of answers still pending. A name is in at most one of the two.
// Waiting never holds the lock; a stored failure completes its entry (the
// name is forgotten) so that the next request asks the delegate again.

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>

namespace BV::Tracking {

class ResourceCache {
public:
    enum class LoadStatus : std::int32_t { Loading = 0, Loaded = 1, NotLoaded = 2 };

    ResourceCache();

    LoadStatus getStatus(const std::string& name);
    // The path known for the name, or an empty one. Waiting blocks until the
    // answer arrives (or `keepWaiting` turns false, or the wait bound passes:
    // both give an empty path). An error stored in the answer is rethrown.
    std::string getPath(const std::string& name, bool wait, const std::atomic<bool>* keepWaiting = nullptr);
    void forget(const std::string& name);
    // Keeps the future unless the name is known; takes an answer already there at once.
    void storePending(const std::string& name, std::shared_future<std::string> future);

private:
    std::string takeReady(const std::string& name, const std::shared_future<std::string>& future);

    std::unordered_map<std::string, std::string> resolvedPaths_;
    std::unordered_map<std::string, std::shared_future<std::string>> pendingPaths_;
    std::mutex mutex_;
    // What a lookup answers when no path is known.
    const std::string emptyPath_;
};

}  // namespace BV::Tracking
