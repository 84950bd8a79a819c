#pragma once
// A lens's key-value store kept between runs: texts under keys, each entry
// optionally expiring, all within one byte budget.

#include <string>
#include <unordered_set>

#include "Src/Common/Any.h"

namespace BV {

class PersistentStore {
public:
    // Stores the value (which must not be empty) for ttl seconds (<= 0: for
    // good) and returns the value it replaced; an empty value when the key
    // was new or the store would outgrow its budget (then nothing changes).
    virtual Any put(const std::string& key, Any value, long ttl) = 0;
    // The live value, or an empty one.
    virtual Any get(const std::string& key) = 0;
    // The removed value, or an empty one when there was no live entry.
    virtual Any remove(const std::string& key) = 0;
    virtual std::unordered_set<std::string> keys() const = 0;
    virtual std::size_t size() const = 0;
    virtual void clear() = 0;
    virtual std::uint32_t usedBytes() const = 0;
    virtual std::uint32_t entryCount() const = 0;
    virtual ~PersistentStore() = default;
};

}  // namespace BV
