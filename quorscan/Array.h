#pragma once
// Counted arrays. Copies of an ArrayRef share one Array, so an ArrayRef passed
// by value to an operation that writes into it changes the caller's values.
// Element access is range checked: digits come from camera pictures.

#include <cstddef>
#include <vector>

#include "quorscan/Counted.h"

namespace quorscan {

template <typename T>
class Array : public Counted {
public:
    explicit Array(std::size_t n = 0) : values(n) {}
    Array(const T* source, std::size_t n) : values(source, source + n) {}

    std::vector<T> values;
};

// Counted like the arrays it holds, though only ever used as a value (a
// member, a parameter, a local): its own count is never used.
template <typename T>
class ArrayRef : public Counted {
public:
    ArrayRef() = default;
    explicit ArrayRef(int n) : array_(new Array<T>(n > 0 ? static_cast<std::size_t>(n) : 0)) {}
    ArrayRef(const T* source, int n) : array_(new Array<T>(source, n > 0 ? static_cast<std::size_t>(n) : 0)) {}
    explicit ArrayRef(Array<T>* shared) : array_(shared) {}

    T& operator[](int index) const { return array_->values.at(static_cast<std::size_t>(index)); }
    int size() const { return array_ ? static_cast<int>(array_->values.size()) : 0; }
    bool empty() const { return size() == 0; }
    Array<T>* array() const { return array_.get(); }
    std::vector<T>& values() const { return array_->values; }

private:
    Ref<Array<T>> array_;
};

}  // namespace quorscan
