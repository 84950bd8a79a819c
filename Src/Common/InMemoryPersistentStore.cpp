#include "Src/Common/InMemoryPersistentStore.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"

namespace BV {

namespace {

constexpr const char* VALUE_KEY = "value";
constexpr const char* EXPIRY_KEY = "expiry";

long wallClockSeconds() { return static_cast<long>(std::time(nullptr)); }

// Only the first text of a value is counted and written.
const std::string& textOf(const Any& value) { return value.texts().front(); }

std::uint64_t entryBytes(const std::string& key, const Any& value) {
    return static_cast<std::uint64_t>(key.size()) + textOf(value).size();
}

// The expiry of a loaded entry: the nearest integer, halves away from zero;
// false for a number no time on the clock can hold.
bool expiryFrom(const nlohmann::json& number, long& expiry) {
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        expiry = number.get<std::int64_t>();
        return true;
    }
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
            return false;
        expiry = static_cast<long>(value);
        return true;
    }
    const double value = std::round(number.get<double>());
    // 2^63 is exactly representable; anything at or beyond it is out of range.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return false;
    expiry = static_cast<long>(value);
    return true;
}

}  // namespace

InMemoryPersistentStore::InMemoryPersistentStore(std::uint32_t maxSize)
    : InMemoryPersistentStore(Clock(&wallClockSeconds), maxSize) {}

InMemoryPersistentStore::InMemoryPersistentStore(Clock clock, std::uint32_t maxSize)
    : maxSize_(maxSize), clock_(std::move(clock)) {
    entries_.max_load_factor(1.0f);
}

bool InMemoryPersistentStore::fits(std::uint64_t size) const {
    if (size <= maxSize_)
        return true;
    BV_LOG_WARNING(
        "[PersistentStore] You have reached maximum allowed size of persistent store which is %u. The new value "
        "won't be written.\n",
        maxSize_);
    return false;
}

bool InMemoryPersistentStore::checkSize(std::uint32_t size) const { return fits(size); }

long InMemoryPersistentStore::createExpiry(long ttl) const {
    if (ttl <= 0)
        return 0;
    const long now = clock_();
    // A time to live beyond the clock's range never expires in practice.
    if (now > std::numeric_limits<long>::max() - ttl)
        return std::numeric_limits<long>::max();
    return now + ttl;
}

void InMemoryPersistentStore::forget(Entries::iterator it) const {
    usedBytes_ -= static_cast<std::uint32_t>(entryBytes(it->first, it->second.value));
    --entryCount_;
    entries_.erase(it);
}

Any InMemoryPersistentStore::checkExpiry(Entries::iterator it) const {
    if (it == entries_.end())
        return {};
    Any value = it->second.value;
    // The clock is read only for entries that can expire.
    if (it->second.expiry > 0 && clock_() > it->second.expiry) {
        forget(it);
        return {};
    }
    return value;
}

Any InMemoryPersistentStore::checkExpiry(const std::string& key) const { return checkExpiry(entries_.find(key)); }

Any InMemoryPersistentStore::put(const std::string& key, Any value, long ttl) {
    checkExpiry(key);
    auto it = entries_.find(key);
    std::uint64_t total = usedBytes_;
    if (it != entries_.end())
        total -= textOf(it->second.value).size();
    else
        total += key.size();
    if (!value.isValid())
        throwAnyAccessException("Invalid value");
    total += textOf(value).size();
    if (!fits(total))
        return {};
    usedBytes_ = static_cast<std::uint32_t>(total);
    const long expiry = createExpiry(ttl);
    if (it != entries_.end()) {
        Any previous = std::move(it->second.value);
        it->second = Entry{std::move(value), expiry};
        return previous;
    }
    entries_.emplace(key, Entry{std::move(value), expiry});
    ++entryCount_;
    return {};
}

Any InMemoryPersistentStore::get(const std::string& key) { return checkExpiry(key); }

Any InMemoryPersistentStore::remove(const std::string& key) {
    Any value = checkExpiry(key);
    if (!value.isValid())
        return {};
    forget(entries_.find(key));
    return value;
}

std::unordered_set<std::string> InMemoryPersistentStore::collectKeys() const {
    std::unordered_set<std::string> all(entryCount_);
    for (const auto& [key, entry] : entries_)
        all.insert(key);
    return all;
}

std::unordered_set<std::string> InMemoryPersistentStore::keys() const {
    std::unordered_set<std::string> live = collectKeys();
    for (auto it = live.begin(); it != live.end();) {
        if (checkExpiry(*it).isValid())
            ++it;
        else
            it = live.erase(it);
    }
    return live;
}

std::size_t InMemoryPersistentStore::size() const {
    for (const std::string& key : collectKeys())
        checkExpiry(key);
    return entryCount_;
}

void InMemoryPersistentStore::clear() {
    usedBytes_ = 0;
    entryCount_ = 0;
    if (!entries_.empty())
        entries_.clear();
}

std::string InMemoryPersistentStore::serialize() const {
    nlohmann::json object = nlohmann::json::object();
    for (const std::string& key : keys()) {
        const Entry& entry = entries_.at(key);
        object[key] = {{VALUE_KEY, textOf(entry.value)}, {EXPIRY_KEY, entry.expiry}};
    }
    // Keys and values are the lens's own bytes: invalid UTF-8 is replaced
    // rather than failing the whole store.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool InMemoryPersistentStore::deserialize(const std::string& text) {
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    for (const auto& [key, member] : parsed.items()) {
        if (!member.is_object())
            continue;
        const auto value = member.find(VALUE_KEY);
        const auto expiryNumber = member.find(EXPIRY_KEY);
        if (value == member.end() || !value->is_string() || expiryNumber == member.end() || !expiryNumber->is_number())
            continue;
        long expiry = 0;
        if (!expiryFrom(*expiryNumber, expiry))
            continue;
        Any loaded(value->get<std::string>());
        // A replaced entry gives back its bytes first, so loading into a
        // store that holds the key counts it once.
        auto existing = entries_.find(key);
        std::uint64_t total = usedBytes_ + entryBytes(key, loaded);
        if (existing != entries_.end())
            total -= entryBytes(key, existing->second.value);
        // The host's text is loaded whole, even past the budget: an entry left out here would be
        // missing from the text written back. Only what the 32-bit counter cannot hold is refused.
        if (total > std::numeric_limits<std::uint32_t>::max())
            continue;
        usedBytes_ = static_cast<std::uint32_t>(total);
        if (existing != entries_.end()) {
            existing->second = Entry{std::move(loaded), expiry};
        } else {
            entries_.emplace(key, Entry{std::move(loaded), expiry});
            ++entryCount_;
        }
    }
    return true;
}

}  // namespace BV
