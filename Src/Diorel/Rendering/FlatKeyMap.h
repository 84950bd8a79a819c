#pragma once
// A hash map from a pointer or integer key to a small value, in one array with linear
// probing: clearing keeps the storage, so a map refilled every frame allocates nothing
// once it has reached its size. No erase.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace BV::Diorel::Rendering {

template <typename Key, typename Value>
class FlatKeyMap {
public:
    void clear() {
        if (size_ == 0)
            return;
        for (Slot& slot : slots_)
            slot.used = false;
        size_ = 0;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reserve(std::size_t count) {
        if (count * 2 > slots_.size())
            rehash(capacityFor(count));
    }

    const Value* find(Key key) const {
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = indexOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (!slot.used)
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }
    Value* find(Key key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

    // The value under `key`, inserted as `value` when absent; true when inserted.
    std::pair<Value*, bool> emplace(Key key, const Value& value) {
        if ((size_ + 1) * 2 > slots_.size())
            rehash(capacityFor(size_ + 1));
        for (std::size_t i = indexOf(key);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot = {key, value, true};
                ++size_;
                return {&slot.value, true};
            }
            if (slot.key == key)
                return {&slot.value, false};
        }
    }

    void swap(FlatKeyMap& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    static std::size_t capacityFor(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        return capacity;
    }
    std::size_t indexOf(Key key) const {
        // Fibonacci hashing spreads aligned pointers and small integers over the table.
        const std::uint64_t h = static_cast<std::uint64_t>(std::hash<Key>{}(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.used)
                emplace(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace BV::Diorel::Rendering
