/*
 * Hands out callbacks that reach their callable only through a weak pointer. The holder's set owns
 * the states, so once the holder is destroyed, later calls find nothing and return false.
 */
#include "Src/Common/SafeCallbackHolder.h"

#include "Src/Common/UriDelegate.h"

namespace BV {

bool SafeCallback::operator()(UriResponse&& response) const {
    // The state stays alive while it runs, even if the holder goes meanwhile.
    const std::shared_ptr<State> state = state_.lock();
    if (!state || !state->callable)
        return false;
    state->callable(std::move(response));
    return true;
}

SafeCallbackHolder::~SafeCallbackHolder() {
    // Declared outside the locked block, so states released here are destroyed after the mutex is
    // unlocked.
    std::set<std::shared_ptr<SafeCallbackInternals>, std::owner_less<>> states;
    {
        const std::lock_guard lock(mutex_);
        states.swap(states_);
    }
}

std::shared_ptr<SafeCallback> SafeCallbackHolder::makeSafeCallback(UriCallbackFn callable) {
    auto state = std::make_shared<SafeCallbackInternals>(std::move(callable), weak_from_this());
    {
        const std::lock_guard lock(mutex_);
        states_.insert(state);
    }
    return std::make_shared<SafeCallback>(state);
}

std::size_t SafeCallbackHolder::size() const {
    const std::lock_guard lock(mutex_);
    return states_.size();
}

}  // namespace BV
