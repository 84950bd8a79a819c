/*
 * Hides a callable's type behind a constant table of three functions picked at construction. The
 * pointer to that table, ops_, doubles as the emptiness flag: storage_ holds a live target, or an
 * owning pointer to one, while ops_ is set. Construction, moves and reset change both together,
 * and nothing here locks.
 */
#pragma once
// A unit of work for the dispatch queues: a move-only void() callable with
// room for six pointers inline, so an engine pool task (four pointers of
// storage plus its dispatch pointer) travels without another allocation.
// Larger, over-aligned or throwing-move targets live on the heap. Calling an
// empty one throws std::bad_function_call.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace Platform::Dispatch {

namespace Detail {
[[noreturn]] void throwEmptyWork();
}

class Work {
public:
    static constexpr std::size_t INLINE_SIZE = 6 * sizeof(void*);

    Work() noexcept = default;
    Work(std::nullptr_t) noexcept {}

    // Work itself is excluded so that a move reaches the move constructor instead of wrapping one
    // Work in another.
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Work> && std::is_invocable_v<std::decay_t<F>&>)
    Work(F&& f) {
        using Target = std::decay_t<F>;
        if constexpr (std::is_pointer_v<Target>) {
            if (f == nullptr)
                return;
        } else if constexpr (std::is_constructible_v<bool, const Target&>) {
            if (!static_cast<bool>(f))
                return;  // an empty callable of another kind stays empty
        }
        // With 8-byte pointers the limit is 48 bytes: a 40-byte capture can sit in storage_, a
        // 56-byte one leaves only its pointer there.
        if constexpr (FITS_INLINE<Target>) {
            ::new (static_cast<void*>(storage_)) Target(std::forward<F>(f));
            ops_ = &InlineOps<Target>::OPS;
        } else {
            ::new (static_cast<void*>(storage_)) Target*(new Target(std::forward<F>(f)));
            ops_ = &HeapOps<Target>::OPS;
        }
    }

    Work(Work&& other) noexcept { takeFrom(other); }
    Work& operator=(Work&& other) noexcept {
        if (this != &other) {
            // Needed even when other is empty, since takeFrom then changes nothing and the old
            // target would stay.
            reset();
            takeFrom(other);
        }
        return *this;
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { reset(); }

    void operator()() {
        if (!ops_)
            Detail::throwEmptyWork();
        ops_->invoke(storage_);
    }
    explicit operator bool() const noexcept { return ops_ != nullptr; }

    void reset() noexcept {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

private:
    struct Ops {
        void (*invoke)(void* storage);
        void (*moveTo)(void* destination, void* source) noexcept;  // leaves source destroyed
        void (*destroy)(void* storage) noexcept;
    };

    // moveTo is noexcept, so an inline target whose move threw would end the process.
    template <class F>
    static constexpr bool FITS_INLINE =
        sizeof(F) <= INLINE_SIZE && alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

    template <class F>
    struct InlineOps {
        static F& target(void* s) { return *std::launder(static_cast<F*>(s)); }
        static void invoke(void* s) { target(s)(); }
        static void moveTo(void* d, void* s) noexcept {
            ::new (d) F(std::move(target(s)));
            target(s).~F();
        }
        static void destroy(void* s) noexcept { target(s).~F(); }
        static constexpr Ops OPS{&invoke, &moveTo, &destroy};
    };

    template <class F>
    struct HeapOps {
        static F*& pointer(void* s) { return *std::launder(static_cast<F**>(s)); }
        static void invoke(void* s) { (*pointer(s))(); }
        // Only the pointer is copied, so the target keeps its address and ownership passes without
        // a delete.
        static void moveTo(void* d, void* s) noexcept { ::new (d) F*(pointer(s)); }
        static void destroy(void* s) noexcept { delete pointer(s); }
        static constexpr Ops OPS{&invoke, &moveTo, &destroy};
    };

    // Expects this to be empty: a live target would be overwritten without its destructor running.
    void takeFrom(Work& other) noexcept {
        if (other.ops_) {
            other.ops_->moveTo(storage_, other.storage_);
            ops_ = other.ops_;
            // Cleared directly, not through reset, because moveTo has already ended or handed over
            // the source's target.
            other.ops_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char storage_[INLINE_SIZE];
    const Ops* ops_ = nullptr;
};

}  // namespace Platform::Dispatch
