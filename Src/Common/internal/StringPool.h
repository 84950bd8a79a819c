#pragma once
// The process-wide pool behind pooled strings: each distinct text is stored
// once and lives until the process ends.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace BV::Detail {

class StringPool {
public:
    StringPool() { entries_.max_load_factor(1.0f); }
    // The pooled copy of `text`; equal texts give the same object.
    const std::string& intern(std::string_view text);
    std::size_t size() const;

private:
    // Looks texts up without making a string of them: a text already pooled
    // costs no allocation.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    mutable std::mutex mutex_;
    std::unordered_set<std::string, TextHash, std::equal_to<>> entries_;
};

StringPool& stringPoolInstance();

}  // namespace BV::Detail
