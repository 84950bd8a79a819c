#pragma once
// The trigger names of one analysed frame. A list that keeps its texts' storage when
// it shrinks or is assigned over: the analyser writes the same few names every frame,
// and a list written again with them then costs no allocation.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace BV {

class TriggerNames {
public:
    using value_type = std::string;
    using const_iterator = const std::string*;
    using iterator = const_iterator;

    TriggerNames() = default;
    TriggerNames(std::initializer_list<std::string_view> names) { assign(names.begin(), names.end()); }
    TriggerNames(const std::vector<std::string>& names) { assign(names.begin(), names.end()); }
    // Copies hold only the names in use; assignments reuse the texts already held.
    TriggerNames(const TriggerNames& other) { assign(other.begin(), other.end()); }
    TriggerNames(TriggerNames&& other) noexcept = default;
    TriggerNames& operator=(const TriggerNames& other) {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    TriggerNames& operator=(TriggerNames&& other) noexcept = default;
    TriggerNames& operator=(std::initializer_list<std::string_view> names) {
        assign(names.begin(), names.end());
        return *this;
    }
    TriggerNames& operator=(const std::vector<std::string>& names) {
        assign(names.begin(), names.end());
        return *this;
    }

    template <class Iterator>
    void assign(Iterator first, Iterator last) {
        clear();
        for (; first != last; ++first)
            push_back(*first);
    }

    void push_back(std::string_view name) {
        if (used_ < names_.size())
            names_[used_].assign(name);
        else
            names_.emplace_back(name);
        ++used_;
    }
    void emplace_back(std::string_view name) { push_back(name); }
    // The texts stay allocated for the next names.
    void clear() { used_ = 0; }

    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    const std::string& operator[](std::size_t index) const { return names_[index]; }
    const_iterator begin() const { return names_.data(); }
    const_iterator end() const { return names_.data() + used_; }
    std::vector<std::string> toVector() const { return {begin(), end()}; }

    friend bool operator==(const TriggerNames& a, const TriggerNames& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TriggerNames& a, const std::vector<std::string>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::vector<std::string> names_;  // the first used_ are the list
    std::size_t used_ = 0;
};

}  // namespace BV
