#pragma once
// An owner's registry of the response callables it hands to a host: a safe callback runs
// its callable only while the holder that made it lives, so answers arriving after the
// owner is gone are dropped. Callbacks may run on any thread.

#include <memory>
#include <mutex>
#include <unordered_set>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Utils.h"

namespace BV {

struct UriResponse;
using UriCallbackFn = Common::Callable<void(UriResponse&&)>;

class SafeCallback final : public SafeCallbackInterface {
public:
    struct State final : SafeCallbackInternalsInterface {
        explicit State(UriCallbackFn fn) : callable(std::move(fn)) {}
        UriCallbackFn callable;
    };
    explicit SafeCallback(std::weak_ptr<State> state) : state_(std::move(state)) {}
    // False, and nothing runs, once the holder is gone.
    bool operator()(UriResponse&& response) const;

private:
    std::weak_ptr<State> state_;
};

class SafeCallbackHolder {
public:
    SafeCallbackHolder() = default;
    SafeCallbackHolder(const SafeCallbackHolder&) = delete;
    SafeCallbackHolder& operator=(const SafeCallbackHolder&) = delete;
    ~SafeCallbackHolder();

    std::shared_ptr<SafeCallback> makeSafeCallback(UriCallbackFn callable);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::shared_ptr<SafeCallback::State>> states_;
};

}  // namespace BV
