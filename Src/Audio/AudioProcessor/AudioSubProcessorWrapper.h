#pragma once
// The owner's handle of a sub-processor: it keeps the sub-processor alive and
// makes every owner call under the processor's mutex, which it shares so that
// it may outlive the processor.

#include <memory>
#include <mutex>
#include <utility>

namespace BV::Audio {

template <class T>
class AudioSubProcessorWrapper {
public:
    AudioSubProcessorWrapper(std::shared_ptr<std::mutex> mutex, std::shared_ptr<T> subProcessor)
        : mutex_(std::move(mutex)), subProcessor_(std::move(subProcessor)) {}

    // Calls `function` with the sub-processor while holding the mutex.
    template <class F>
    decltype(auto) withLock(F&& function) const {
        std::lock_guard<std::mutex> guard(*mutex_);
        return std::forward<F>(function)(*subProcessor_);
    }

private:
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<T> subProcessor_;
};

}  // namespace BV::Audio
