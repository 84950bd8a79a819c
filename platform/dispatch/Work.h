#pragma once
// A unit of work for the dispatch queues: a move-only, type-erased void()
// callable. Targets up to INLINE_SIZE bytes that move without throwing live
// inside the object (no allocation per dispatch); larger ones go to the heap.
// The inline room is big enough to carry an engine pool task (32 bytes of
// storage plus its dispatch pointer) without another allocation.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Dispatch {

class Work {
public:
    static constexpr std::size_t INLINE_SIZE = 6 * sizeof(void*);

    Work() noexcept = default;
    Work(std::nullptr_t) noexcept {}

    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, Work> && std::is_invocable_v<D&>>>
    Work(F&& target) {  // NOLINT(google-explicit-constructor): callables convert like std::function
        if constexpr (fitsInline<D>()) {
            ::new (static_cast<void*>(storage_)) D(std::forward<F>(target));
            ops_ = &inlineOps<D>;
        } else {
            *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(target));
            ops_ = &heapOps<D>;
        }
    }

    Work(Work&& other) noexcept { moveFrom(other); }
    Work& operator=(Work&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    // Calling an empty Work does nothing: a queue never holds one, and a
    // cleared hook is simply skipped.
    void operator()() {
        if (ops_)
            ops_->invoke(storage_);
    }

    void reset() noexcept {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

private:
    struct Ops {
        void (*invoke)(void*);
        void (*moveTo)(void* from, void* to) noexcept;
        void (*destroy)(void*) noexcept;
    };

    template <class D>
    static constexpr bool fitsInline() {
        return sizeof(D) <= INLINE_SIZE && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<D>;
    }

    template <class D>
    static constexpr Ops inlineOps = {
        [](void* s) { (*std::launder(static_cast<D*>(s)))(); },
        [](void* from, void* to) noexcept {
            D* f = std::launder(static_cast<D*>(from));
            ::new (to) D(std::move(*f));
            f->~D();
        },
        [](void* s) noexcept { std::launder(static_cast<D*>(s))->~D(); },
    };

    template <class D>
    static constexpr Ops heapOps = {
        [](void* s) { (**static_cast<D**>(s))(); },
        [](void* from, void* to) noexcept { *static_cast<D**>(to) = *static_cast<D**>(from); },
        [](void* s) noexcept { delete *static_cast<D**>(s); },
    };

    void moveFrom(Work& other) noexcept {
        if (other.ops_) {
            other.ops_->moveTo(other.storage_, storage_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char storage_[INLINE_SIZE];
    const Ops* ops_ = nullptr;
};

}  // namespace Dispatch
