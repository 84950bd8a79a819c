/*
 * Stores a target of any type in a byte buffer, either the object itself or a pointer to it on the
 * heap, next to a pointer to a table of functions that know the type. Construction picks the table
 * in assign; calling, moving, copying and destroying then go through it. A null table pointer
 * means empty, and the buffer is read only while a table is set. Each assignment first releases
 * the old target with reset and then fills the buffer with takeFrom.
 */
#pragma once
// Type-erased callables with inline storage, so that small targets (a lambda
// holding a few pointers) never touch the heap.
//   Callable<R(Args...)>        copyable, 6 pointers inline
//   MoveOnlyCallable<R(Args...)> move-only, 4 pointers inline (pool tasks)
// Targets too large for the inline space, over-aligned, or that may throw on
// move live on the heap. Calling an empty callable throws std::bad_function_call.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace BV::Common {

namespace Detail {

[[noreturn]] void throwEmptyCallable();

template <class Sig, std::size_t InlineSize, bool Copyable>
class BasicCallable;

// Lets assign recognise a callable of another signature, size or copyability, which may itself be
// empty.
template <class T>
struct IsBasicCallable : std::false_type {};
template <class Sig, std::size_t N, bool C>
struct IsBasicCallable<BasicCallable<Sig, N, C>> : std::true_type {};

// Excluding Self keeps the forwarding constructor from taking over copies and moves of the
// callable itself.
template <class F, class Self, bool Copyable, class R, class... Args>
concept CallableTarget =
    !std::is_same_v<std::remove_cvref_t<F>, Self> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...> &&
    (!Copyable || std::is_copy_constructible_v<std::decay_t<F>>);

template <class R, class... Args, std::size_t InlineSize, bool Copyable>
class BasicCallable<R(Args...), InlineSize, Copyable> {
    static_assert(InlineSize >= sizeof(void*), "inline storage must hold at least the heap pointer");

    // One constant table exists per target type and storage kind, so a callable carries a single
    // pointer instead of four.
    struct Ops {
        R (*invoke)(void* storage, Args&&... args);
        void (*moveTo)(void* destination, void* source) noexcept;  // leaves source destroyed
        void (*copyTo)(void* destination, const void* source);
        void (*destroy)(void* storage) noexcept;
    };

    // The move must not throw because moveTo is noexcept: an exception there would end the
    // program.
    template <class F>
    static constexpr bool FITS_INLINE =
        sizeof(F) <= InlineSize && alignof(F) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<F>;

    template <class F>
    struct InlineOps {
        static F& target(void* s) { return *std::launder(static_cast<F*>(s)); }
        static R invoke(void* s, Args&&... args) { return static_cast<R>(target(s)(std::forward<Args>(args)...)); }
        static void moveTo(void* d, void* s) noexcept {
            ::new (d) F(std::move(target(s)));
            target(s).~F();
        }
        static void copyTo(void* d, const void* s) { ::new (d) F(*std::launder(static_cast<const F*>(s))); }
        static void destroy(void* s) noexcept { target(s).~F(); }
        // Naming copyTo only for copyable callables keeps the copy constructor of a move-only
        // target from being instantiated, which would not compile.
        static constexpr auto copyFunction() {
            if constexpr (Copyable)
                return &copyTo;
            else
                return static_cast<void (*)(void*, const void*)>(nullptr);
        }
        static constexpr Ops OPS{&invoke, &moveTo, copyFunction(), &destroy};
    };

    template <class F>
    struct HeapOps {
        static F*& pointer(void* s) { return *std::launder(static_cast<F**>(s)); }
        static R invoke(void* s, Args&&... args) { return static_cast<R>((*pointer(s))(std::forward<Args>(args)...)); }
        // Hands over the pointer alone: the target stays where it is, and the pointer left in the
        // source needs no destruction.
        static void moveTo(void* d, void* s) noexcept { ::new (d) F*(pointer(s)); }
        // Clones the target, so two callables never own the same heap object.
        static void copyTo(void* d, const void* s) { ::new (d) F*(new F(**std::launder(static_cast<F* const*>(s)))); }
        static void destroy(void* s) noexcept { delete pointer(s); }
        static constexpr auto copyFunction() {
            if constexpr (Copyable)
                return &copyTo;
            else
                return static_cast<void (*)(void*, const void*)>(nullptr);
        }
        static constexpr Ops OPS{&invoke, &moveTo, copyFunction(), &destroy};
    };

public:
    using Signature = R(Args...);
    static constexpr std::size_t INLINE_SIZE = InlineSize;

    BasicCallable() noexcept = default;
    BasicCallable(std::nullptr_t) noexcept {}

    template <class F>
        requires CallableTarget<F, BasicCallable, Copyable, R, Args...>
    BasicCallable(F&& f) {
        assign(std::forward<F>(f));
    }

    BasicCallable(const BasicCallable& other)
        requires Copyable
    {
        if (other.ops_) {
            other.ops_->copyTo(storage_, other.storage_);
            ops_ = other.ops_;
        }
    }

    BasicCallable(BasicCallable&& other) noexcept { takeFrom(other); }

    BasicCallable& operator=(const BasicCallable& other)
        requires Copyable
    {
        if (this != &other) {
            // The copy is made before the old target goes, so a copy that throws leaves this
            // callable unchanged.
            BasicCallable copy(other);
            reset();
            takeFrom(copy);
        }
        return *this;
    }

    BasicCallable& operator=(BasicCallable&& other) noexcept {
        if (this != &other) {
            reset();
            takeFrom(other);
        }
        return *this;
    }

    BasicCallable& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    template <class F>
        requires CallableTarget<F, BasicCallable, Copyable, R, Args...>
    BasicCallable& operator=(F&& f) {
        // Built before reset, so a throwing constructor keeps the old target, and `f` may even
        // refer to something the old target owns.
        BasicCallable replacement(std::forward<F>(f));
        reset();
        takeFrom(replacement);
        return *this;
    }

    ~BasicCallable() { reset(); }

    // Const, yet the target is called as a non-const object: a mutable lambda changes its state
    // even through a const callable.
    R operator()(Args... args) const {
        if (!ops_)
            throwEmptyCallable();
        return ops_->invoke(storage_, std::forward<Args>(args)...);
    }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    friend bool operator==(const BasicCallable& c, std::nullptr_t) noexcept { return !c; }

    void reset() noexcept {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

    // Swapping with itself is harmless: the target moves to tmp, the middle step does nothing, and
    // the last one brings it back.
    void swap(BasicCallable& other) noexcept {
        BasicCallable tmp(std::move(other));
        other = std::move(*this);
        *this = std::move(tmp);
    }

private:
    template <class F>
    void assign(F&& f) {
        using Target = std::decay_t<F>;
        // A function given by reference decays to a pointer but can never be null.
        if constexpr (std::is_pointer_v<std::remove_reference_t<F>> || std::is_member_pointer_v<Target>) {
            // A null pointer leaves ops_ unset, so the callable tests as empty instead of failing
            // inside a call.
            if (f == nullptr)
                return;
        } else if constexpr (IsBasicCallable<Target>::value) {
            if (!f)
                return;  // wrapping an empty callable of another kind stays empty
        }
        if constexpr (FITS_INLINE<Target>) {
            ::new (static_cast<void*>(storage_)) Target(std::forward<F>(f));
            ops_ = &InlineOps<Target>::OPS;
        } else {
            ::new (static_cast<void*>(storage_)) Target*(new Target(std::forward<F>(f)));
            ops_ = &HeapOps<Target>::OPS;
        }
    }

    // This callable must be empty on entry, since the buffer is overwritten without destroying
    // anything. moveTo has already ended the source's target, so clearing other.ops_ keeps it from
    // being destroyed twice.
    void takeFrom(BasicCallable& other) noexcept {
        if (other.ops_) {
            other.ops_->moveTo(storage_, other.storage_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }

    // Mutable for the const call operator; the alignment matches the limit that FITS_INLINE tests.
    alignas(std::max_align_t) mutable unsigned char storage_[InlineSize];
    const Ops* ops_ = nullptr;
};

}  // namespace Detail

// With 8-byte pointers this gives 48 bytes: a lambda capturing six pointers stays inline, one
// capturing seven goes to the heap.
template <class Sig>
using Callable = Detail::BasicCallable<Sig, 6 * sizeof(void*), true>;

template <class Sig, std::size_t InlinePointers = 4>
using MoveOnlyCallable = Detail::BasicCallable<Sig, InlinePointers * sizeof(void*), false>;

// What worker pools queue.
using Task = MoveOnlyCallable<void()>;

}  // namespace BV::Common
