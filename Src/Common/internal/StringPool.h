#pragma once
// The process-wide pool behind pooled strings: each distinct text is stored
// once and lives until the process ends.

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
    mutable std::mutex mutex_;
    std::unordered_set<std::string> entries_;
};

StringPool& stringPoolInstance();

}  // namespace BV::Detail
