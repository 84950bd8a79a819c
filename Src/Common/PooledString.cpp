/*
 * Takes texts into the shared pool and keeps the entry's address with the text's hash.
 */
#include "Src/Common/PooledString.h"

#include "Src/Common/internal/StringPool.h"

namespace BV::Detail {

namespace {
// Interned once, so making an empty string needs no further pool lookup.
const std::string& emptyEntry() {
    static const std::string& entry = stringPoolInstance().intern({});
    return entry;
}
uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
}  // namespace

PooledStringImpl::PooledStringImpl() : entry_(&emptyEntry()), hash_(hashOf({})) {}

PooledStringImpl::PooledStringImpl(std::string_view text)
    : entry_(&stringPoolInstance().intern(text)), hash_(hashOf(text)) {}

}  // namespace BV::Detail
