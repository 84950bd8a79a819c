#pragma once
// Interned strings: one pool entry per distinct text, so equality and hashing
// never look at characters. Maps and sets keyed by them order by entry
// identity (PtrComparator), not by text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace BV::Detail {

class PooledStringImpl {
public:
    PooledStringImpl();  // the empty text
    PooledStringImpl(const char* text);  // NOLINT(google-explicit-constructor): names are written as literals
    PooledStringImpl(const std::string& text);  // NOLINT(google-explicit-constructor)
    PooledStringImpl(std::string_view text);  // NOLINT(google-explicit-constructor)
    PooledStringImpl(const char* text, std::size_t length);

    std::string_view view() const { return *entry_; }
    const std::string& str() const { return *entry_; }
    const char* c_str() const { return entry_->c_str(); }
    std::size_t size() const { return entry_->size(); }
    bool empty() const { return entry_->empty(); }
    std::uint64_t hash() const { return hash_; }
    const void* identity() const { return entry_; }

    bool operator==(const PooledStringImpl& other) const { return entry_ == other.entry_; }
    bool operator!=(const PooledStringImpl& other) const { return entry_ != other.entry_; }

    struct PtrComparator {
        bool operator()(const PooledStringImpl& a, const PooledStringImpl& b) const {
            return reinterpret_cast<std::uintptr_t>(a.entry_) < reinterpret_cast<std::uintptr_t>(b.entry_);
        }
    };
    struct Hasher {
        std::size_t operator()(const PooledStringImpl& s) const { return static_cast<std::size_t>(s.hash_); }
    };

private:
    const std::string* entry_;
    std::uint64_t hash_;
};

}  // namespace BV::Detail

namespace BV {
using PooledString = Detail::PooledStringImpl;
}

template <>
struct std::hash<BV::Detail::PooledStringImpl> {
    std::size_t operator()(const BV::Detail::PooledStringImpl& s) const noexcept { return static_cast<std::size_t>(s.hash()); }
};
