#pragma once
// An owning, copyable handle to one heap object whose concrete type the
// holder does not know. Copies are deep (the concrete type's copy
// constructor through the stored cloner); moves hand the object over and
// leave the source empty. Detectors and trackers keep their state in one and
// receive it back by value on each call, so state is moved, never shared.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace OE {

template <class T>
class PrivateData {
public:
    PrivateData() = default;

    // The concrete type U is fixed here: the deleter and cloner treat the
    // object as a U. Aligned new honours U's alignment (Eigen members).
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> || std::is_same_v<T, U>>>
    PrivateData(std::unique_ptr<U> owned)  // NOLINT(google-explicit-constructor): handles convert like pointers
        : deleter([](T* o) { delete static_cast<U*>(o); }),
          cloner([](const T& o) -> T* { return new U(static_cast<const U&>(o)); }) {
        object = owned.release();
    }

    PrivateData(const PrivateData& other) : deleter(other.deleter), cloner(other.cloner) {
        if (other.object)
            object = cloner(*other.object);
    }

    PrivateData(PrivateData&& other) noexcept
        : object(std::exchange(other.object, nullptr)),
          deleter(std::move(other.deleter)),
          cloner(std::move(other.cloner)) {}

    PrivateData& operator=(const PrivateData& other) {
        if (this == &other)  // releasing first would clone a freed object
            return *this;
        reset();
        deleter = other.deleter;
        cloner = other.cloner;
        if (other.object)
            object = cloner(*other.object);
        return *this;
    }

    PrivateData& operator=(PrivateData&& other) noexcept {
        if (this != &other) {
            reset();
            object = std::exchange(other.object, nullptr);
            deleter = std::move(other.deleter);
            cloner = std::move(other.cloner);
        }
        return *this;
    }

    // A throwing deleter ends the program (noexcept).
    ~PrivateData() noexcept { reset(); }

    void reset() noexcept {
        if (object)
            deleter(std::exchange(object, nullptr));
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    explicit operator bool() const noexcept { return object != nullptr; }

    T* object = nullptr;
    std::function<void(T*)> deleter;
    std::function<T*(const T&)> cloner;
};

}  // namespace OE
