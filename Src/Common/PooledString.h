#pragma once
// Interned strings: equal texts share one pool entry, so comparing two pooled
// strings is comparing two pointers. Sets and maps of them are ordered by entry
// identity (PtrComparator), not alphabetically, and that order differs between runs.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace BV::Detail {

class PooledStringImpl {
public:
    // The empty text.
    PooledStringImpl();
    PooledStringImpl(std::string_view text);
    PooledStringImpl(const std::string& text) : PooledStringImpl(std::string_view(text)) {}
    PooledStringImpl(const char* text) : PooledStringImpl(std::string_view(text ? text : "")) {}
    PooledStringImpl(const char* text, std::size_t length) : PooledStringImpl(std::string_view(text, length)) {}

    const std::string& str() const { return *entry_; }
    std::string_view view() const { return *entry_; }
    const char* c_str() const { return entry_->c_str(); }
    std::size_t size() const { return entry_->size(); }
    bool empty() const { return entry_->empty(); }
    // The standard hash of the text, computed once when the entry is taken.
    uint64_t hash() const { return hash_; }

    bool operator==(const PooledStringImpl& other) const { return entry_ == other.entry_; }
    bool operator!=(const PooledStringImpl& other) const { return entry_ != other.entry_; }

    struct PtrComparator {
        bool operator()(const PooledStringImpl& a, const PooledStringImpl& b) const {
            return std::less<const std::string*>{}(a.entry_, b.entry_);
        }
    };
    struct Hasher {
        std::size_t operator()(const PooledStringImpl& s) const { return static_cast<std::size_t>(s.hash_); }
    };

private:
    const std::string* entry_;
    uint64_t hash_;
};

}  // namespace BV::Detail

namespace BV {
using PooledString = Detail::PooledStringImpl;
using PooledStringSet = std::set<PooledString, PooledString::PtrComparator>;
}  // namespace BV
