#pragma once
// Owning registration handles: destroying one undoes the registration that made it.
// Local to the scene framework until the foundation provides its own.

#include <memory>
#include <utility>

namespace BV::Common::Detail {

class GuardBase {
public:
    virtual ~GuardBase() = default;
};

using GuardPtr = std::unique_ptr<GuardBase>;

// Destroys the second handle, then the first.
class MultiGuard final : public GuardBase {
public:
    MultiGuard(GuardPtr first, GuardPtr second) : first_(std::move(first)), second_(std::move(second)) {}
    ~MultiGuard() override {
        second_.reset();
        first_.reset();
    }

private:
    GuardPtr first_;
    GuardPtr second_;
};

// Runs its clean-up exactly once, when destroyed.
template <typename F>
class TrivialGuard final : public GuardBase {
public:
    explicit TrivialGuard(F cleanUp) : cleanUp_(std::move(cleanUp)) {}
    ~TrivialGuard() override { cleanUp_(); }

private:
    F cleanUp_;
};

template <typename F>
GuardPtr makeGuard(F cleanUp) {
    return std::make_unique<TrivialGuard<F>>(std::move(cleanUp));
}

}  // namespace BV::Common::Detail
