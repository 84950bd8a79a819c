/*
 * Holds one value of a fixed list of types in place, without allocating storage of its own. New
 * values go in through emplace, which destroys the old value, constructs the new one in storage_
 * and sets index_ last. Copying and moving visit the source to learn its type, then emplace that
 * type here. Visiting picks a function from a table by index_, and destruction and comparison are
 * built on it.
 */
#pragma once
// The engine's tagged union: storage for the largest alternative and a
// one-byte index. The index is one past the last alternative (NPOS) only
// while a replacement is being put in place and its construction threw;
// visiting such a variant throws BV::Exception "Bad variant visited".

#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace BV::Common {

namespace Detail {
// Being noreturn lets get() end with this call and no return statement.
[[noreturn]] void throwBadVariantVisited();
[[noreturn]] void throwBadVariantAccess();

// Position of T in the list: int in (float, int) gives 1. An absent type gives the count, 2 here,
// and int in (int, int) gives 3, so both fail the "< sizeof...(Ts)" constraints below.
template <class T, class... Ts>
constexpr std::size_t indexOf() {
    constexpr bool matches[] = {std::is_same_v<T, Ts>...};
    std::size_t found = sizeof...(Ts);
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
        if (matches[i])
            found = found == sizeof...(Ts) ? i : sizeof...(Ts) + 1;  // a duplicate makes it ambiguous
    return found;
}

template <class... Ts>
constexpr std::size_t largestSize() {
    std::size_t largest = 0;
    ((largest = sizeof(Ts) > largest ? sizeof(Ts) : largest), ...);
    return largest;
}
}  // namespace Detail

template <class... Ts>
class Variant {
    // NPOS equals the number of alternatives and must fit the one-byte index_ too.
    static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 255, "one to 254 alternatives");

    template <class T>
    static constexpr std::size_t INDEX_OF = Detail::indexOf<std::remove_cvref_t<T>, Ts...>();

public:
    static constexpr std::uint8_t NPOS = sizeof...(Ts);

    template <std::size_t I>
    using Alternative = std::tuple_element_t<I, std::tuple<Ts...>>;

    Variant() noexcept(std::is_nothrow_default_constructible_v<Alternative<0>>) { emplace<0>(); }

    // Takes exact alternatives only, with no conversions: a string literal doesn't match
    // std::string. The constraint also leaves copies of a non-const Variant to the copy
    // constructor.
    template <class T>
        requires(INDEX_OF<T> < sizeof...(Ts))
    Variant(T&& value) {
        emplace<INDEX_OF<T>>(std::forward<T>(value));
    }

    // A valueless source leaves this one valueless, as index_ starts at NPOS.
    Variant(const Variant& other) { copyFrom(other); }
    Variant(Variant&& other) noexcept((std::is_nothrow_move_constructible_v<Ts> && ...)) { moveFrom(std::move(other)); }

    Variant& operator=(const Variant& other) {
        // Self-assignment must stop here, or destroy() would end the value about to be copied. If
        // the copy throws later, this variant is left valueless.
        if (this != &other) {
            destroy();
            copyFrom(other);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept((std::is_nothrow_move_constructible_v<Ts> && ...)) {
        if (this != &other) {
            destroy();
            // The source keeps its index and holds a moved-from value; it does not become
            // valueless.
            moveFrom(std::move(other));
        }
        return *this;
    }
    template <class T>
        requires(INDEX_OF<T> < sizeof...(Ts))
    Variant& operator=(T&& value) {
        // Built aside first: value may live inside this variant.
        Alternative<INDEX_OF<T>> replacement(std::forward<T>(value));
        // If building the replacement threw, this line isn't reached and the old value is still in
        // place.
        emplace<INDEX_OF<T>>(std::move(replacement));
        return *this;
    }

    ~Variant() { destroy(); }

    template <std::size_t I, class... A>
    Alternative<I>& emplace(A&&... args) {
        // The old value ends before the new one is built, so args must not refer into it. If the
        // constructor throws, index_ stays NPOS and the destructor has nothing to destroy.
        destroy();
        auto* made = ::new (static_cast<void*>(storage_)) Alternative<I>(std::forward<A>(args)...);
        index_ = static_cast<std::uint8_t>(I);
        return *made;
    }
    template <class T, class... A>
    T& emplace(A&&... args) {
        return emplace<INDEX_OF<T>>(std::forward<A>(args)...);
    }

    std::size_t index() const noexcept { return index_; }
    bool valueless() const noexcept { return index_ == NPOS; }
    template <class T>
    bool holds() const noexcept {
        return index_ == INDEX_OF<T>;
    }

    template <class T>
    T* getIf() noexcept {
        // launder is needed because the object was created inside a byte array.
        return holds<T>() ? std::launder(reinterpret_cast<T*>(storage_)) : nullptr;
    }
    template <class T>
    const T* getIf() const noexcept {
        return holds<T>() ? std::launder(reinterpret_cast<const T*>(storage_)) : nullptr;
    }
    template <class T>
    T& get() {
        if (auto* value = getIf<T>())
            return *value;
        Detail::throwBadVariantAccess();
    }
    template <class T>
    const T& get() const {
        if (auto* value = getIf<T>())
            return *value;
        Detail::throwBadVariantAccess();
    }

    template <class F>
    decltype(auto) visit(F&& f) {
        return visitWith<Variant&>(*this, std::forward<F>(f));
    }
    template <class F>
    decltype(auto) visit(F&& f) const {
        return visitWith<const Variant&>(*this, std::forward<F>(f));
    }

    friend bool operator==(const Variant& a, const Variant& b) {
        if (a.index_ != b.index_)
            return false;
        if (a.valueless())
            return true;
        return a.visit([&b](const auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            // The indices are equal here, so getIf finds the same type in b.
            return value == *b.template getIf<T>();
        });
    }

private:
    // The result type comes from calling f with the first alternative; the results for the others
    // must convert to it.
    template <class Self, class F>
    static decltype(auto) visitWith(Self self, F&& f) {
        using First = decltype(*self.template getIf<Alternative<0>>());
        using Result = std::invoke_result_t<F&&, First>;
        if (self.valueless())
            Detail::throwBadVariantVisited();
        return dispatch<Result, Self>(self, std::forward<F>(f), std::index_sequence_for<Ts...>{});
    }

    template <class Result, class Self, class F, std::size_t... I>
    static Result dispatch(Self self, F&& f, std::index_sequence<I...>) {
        using Fn = Result (*)(Self, F&&);
        // One entry per alternative, in list order, so index_ selects the matching cast. NPOS
        // would read past the end, which is why visitWith checks for it first.
        static constexpr Fn TABLE[] = {
            [](Self s, F&& fn) -> Result { return std::forward<F>(fn)(*s.template getIf<Alternative<I>>()); }...};
        return TABLE[self.index_](self, std::forward<F>(f));
    }

    void destroy() noexcept {
        if (!valueless())
            visit([](auto& value) {
                using T = std::remove_cvref_t<decltype(value)>;
                value.~T();
            });
        index_ = NPOS;
    }
    void copyFrom(const Variant& other) {
        if (!other.valueless())
            other.visit([this](const auto& value) {
                using T = std::remove_cvref_t<decltype(value)>;
                this->template emplace<T>(value);
            });
    }
    void moveFrom(Variant&& other) {
        // other is a named, non-const object here, so the visitor gets a reference it can move
        // from.
        if (!other.valueless())
            other.visit([this](auto& value) {
                using T = std::remove_cvref_t<decltype(value)>;
                this->template emplace<T>(std::move(value));
            });
    }

    // Aligned for the strictest alternative and sized for the largest.
    alignas(Ts...) unsigned char storage_[Detail::largestSize<Ts...>()];
    std::uint8_t index_ = NPOS;
};

}  // namespace BV::Common
