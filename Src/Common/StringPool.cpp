#include "Src/Common/internal/StringPool.h"

namespace BV::Detail {

const std::string& StringPool::intern(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Set elements never move, so the reference stays valid.
    if (auto found = entries_.find(text); found != entries_.end())
        return *found;
    return *entries_.emplace(text).first;
}

std::size_t StringPool::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

StringPool& stringPoolInstance() {
    static StringPool* pool = new StringPool;  // outlives static destructors that still intern
    return *pool;
}

}  // namespace BV::Detail
