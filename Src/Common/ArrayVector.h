/*
 * Keeps N elements in place with a count beside them; the first count_ elements are the list, and
 * iteration and comparison stop there. The initializer-list constructor adds through push_back, so
 * one capacity check covers every way the list grows.
 */
#pragma once
// A list of at most N values held inline: no heap, copyable as a block. Adding
// past the capacity throws BV::Exception rather than writing out of bounds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace BV {

namespace impl {

[[noreturn]] void throwArrayVectorFull(std::size_t capacity);

template <class T, std::size_t N>
class ArrayVector_impl {
public:
    static constexpr std::size_t CAPACITY = N;

    ArrayVector_impl() = default;
    ArrayVector_impl(std::initializer_list<T> values) {
        for (const T& value : values)
            push_back(value);
    }

    void push_back(const T& value) {
        if (count_ >= N)
            throwArrayVectorFull(N);
        items_[count_++] = value;
    }
    // Resets only the count: the old elements stay in items_ until overwritten, and keep whatever
    // they own until then.
    void clear() noexcept { count_ = 0; }

    std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }
    bool empty() const noexcept { return count_ == 0; }
    static constexpr std::size_t capacity() noexcept { return N; }

    // Unchecked: `i` must be below size(). With two values in a list of four, index 2 reaches a
    // default or left-over element.
    T& operator[](std::size_t i) noexcept { return items_[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    T* begin() noexcept { return items_.data(); }
    T* end() noexcept { return items_.data() + count_; }
    const T* begin() const noexcept { return items_.data(); }
    const T* end() const noexcept { return items_.data() + count_; }
    const T* data() const noexcept { return items_.data(); }

    friend bool operator==(const ArrayVector_impl& a, const ArrayVector_impl& b) {
        if (a.count_ != b.count_)
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a.items_[i] == b.items_[i]))
                return false;
        return true;
    }

private:
    // All N elements exist from the start, so T must be default constructible.
    std::array<T, N> items_{};
    std::uint64_t count_ = 0;
};

}  // namespace impl

template <class T, std::size_t N>
using ArrayVector = impl::ArrayVector_impl<T, N>;

}  // namespace BV
