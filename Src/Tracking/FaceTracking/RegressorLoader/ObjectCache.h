#pragma once
// Values loaded once per key on a worker pool and kept for the cache's life.
// A load that threw stays pending, so every later request of its key throws
// the same exception. A waiter whose load has not started yet runs it itself:
// the pool is width-limited and its workers may be the waiters.

#include "Src/Common/Threading/ThreadPool.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace BV {

template <class Value, class Key>
class Cache {
public:
    using Loader = std::function<Value()>;

    Cache(Value empty, std::shared_ptr<Threading::ThreadPool> pool)
        : pool_(std::move(pool)), empty_(std::move(empty)) {}
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // Nothing happens when the key is loaded or loading.
    void startLoading(const Key& key, Loader loader) {
        std::lock_guard lock(mutex_);
        if (ready_.count(key) != 0 || pending_.count(key) != 0)
            return;
        auto load = std::make_shared<Load>(std::move(loader));
        pending_.emplace(key, load);
        pool_->runAsync([load] { load->run(); });
    }

    // The loaded value; `empty` for an unknown key or, without `wait`, one still
    // loading. A load's exception is rethrown.
    Value get(const Key& key, bool wait) {
        std::unique_lock lock(mutex_);
        if (auto found = ready_.find(key); found != ready_.end())
            return found->second;
        auto found = pending_.find(key);
        if (found == pending_.end())
            return empty_;
        std::shared_ptr<Load> load = found->second;
        if (wait) {
            lock.unlock();
            load->run();
            return load->future.get();
        }
        if (load->future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return empty_;
        Value value = load->future.get();
        pending_.erase(found);
        ready_.emplace(key, value);
        return value;
    }

private:
    // Run by whoever claims it first: the pool's task or a waiter.
    class Load {
    public:
        explicit Load(Loader loader) : task_(std::move(loader)), future(task_.get_future().share()) {}
        void run() {
            if (claimed_.exchange(true))
                return;
            task_();
            task_ = {};  // the value stays with the future; what the loader held goes
        }

    private:
        std::packaged_task<Value()> task_;
        std::atomic<bool> claimed_{false};

    public:
        std::shared_future<Value> future;
    };

    std::shared_ptr<Threading::ThreadPool> pool_;
    std::unordered_map<Key, Value> ready_;
    std::unordered_map<Key, std::shared_ptr<Load>> pending_;
    std::mutex mutex_;
    Value empty_;
};

}  // namespace BV
