#pragma once
// An owner's registry of the response callables it hands to a host: a safe callback runs
// its callable only while the holder that made it lives, so answers arriving after the
// owner is gone are dropped. Callbacks may run on any thread.

#include <memory>
#include <mutex>
#include <set>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Utils.h"

namespace BV {

struct UriResponse;
using UriCallbackFn = Common::Callable<void(UriResponse&&)>;

class SafeCallbackHolderBase {
public:
    virtual ~SafeCallbackHolderBase() = default;
};

// One safe callback's state: its callable and the holder whose registry owns it.
struct SafeCallbackInternals final : SafeCallbackInternalsInterface {
    SafeCallbackInternals(UriCallbackFn fn, std::weak_ptr<SafeCallbackHolderBase> owner)
        : callable(std::move(fn)), holder(std::move(owner)) {}
    UriCallbackFn callable;
    std::weak_ptr<SafeCallbackHolderBase> holder;
};

class SafeCallback final : public SafeCallbackInterface {
public:
    using State = SafeCallbackInternals;
    explicit SafeCallback(std::weak_ptr<State> state) : state_(std::move(state)) {}
    // False, and nothing runs, once the holder is gone.
    bool operator()(UriResponse&& response) const;

private:
    std::weak_ptr<State> state_;
};

// Made through a shared pointer, so that its states can refer back to it.
class SafeCallbackHolder final : public SafeCallbackHolderBase,
                                 public std::enable_shared_from_this<SafeCallbackHolder> {
public:
    SafeCallbackHolder() = default;
    SafeCallbackHolder(const SafeCallbackHolder&) = delete;
    SafeCallbackHolder& operator=(const SafeCallbackHolder&) = delete;
    ~SafeCallbackHolder() override;

    std::shared_ptr<SafeCallback> makeSafeCallback(UriCallbackFn callable);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    // Ordered by the identity of each state's shared ownership.
    std::set<std::shared_ptr<SafeCallbackInternals>, std::owner_less<>> states_;
};

}  // namespace BV
