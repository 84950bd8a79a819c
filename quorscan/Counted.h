#pragma once
// Intrusive reference counting shared by the codec's classes. Counted objects
// are made with new, handed to a Ref at once, and delete themselves when the
// last holder lets go. The count is atomic: the predefined fields are shared
// by every scanner, whichever thread it runs on.

#include <atomic>
#include <cstdint>

namespace quorscan {

class Counted {
public:
    Counted() = default;
    Counted(const Counted&) : count_(0) {}
    Counted& operator=(const Counted&) { return *this; }
    virtual ~Counted() = default;

    void retain() const { count_.fetch_add(1, std::memory_order_relaxed); }
    void release() const {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            count_.store(DEAD_MARK, std::memory_order_relaxed);
            delete this;
        }
    }
    std::uint32_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t DEAD_MARK = 0xDEADF001u;
    mutable std::atomic<std::uint32_t> count_{0};
};

template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) { reset(object); }
    Ref(const Ref& other) { reset(other.object_); }
    template <typename Y>
    Ref(const Ref<Y>& other) {  // NOLINT(google-explicit-constructor): upcasts like a pointer
        reset(other.get());
    }
    ~Ref() { reset(nullptr); }

    Ref& operator=(const Ref& other) {
        reset(other.object_);
        return *this;
    }
    Ref& operator=(T* object) {
        reset(object);
        return *this;
    }

    // Retains the new target before releasing the old one, so self-assignment is safe.
    void reset(T* object) {
        if (object)
            object->retain();
        T* old = object_;
        object_ = object;
        if (old)
            old->release();
    }

    T* get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    bool empty() const { return object_ == nullptr; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Ref& other) const { return object_ == other.object_; }

private:
    T* object_ = nullptr;
};

}  // namespace quorscan
