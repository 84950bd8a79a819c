/*
 * Keeps each record behind a unique_ptr in a growing vector, beside a stack of vacant ids that add
 * and insertAt draw from and remove refills, so both vectors must change together.
 */
#pragma once
// Owned records addressed by dense non-negative ids; -1 means none. Freed
// ids are reused last-freed first.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace OE::Localizer {

template <class Record>
struct SlotTable {
    static constexpr std::size_t RESERVED = 50;

    SlotTable() {
        slots.reserve(RESERVED);
        freeIds.reserve(RESERVED);
    }

    std::int32_t add(std::unique_ptr<Record> record) {
        if (!freeIds.empty()) {
            const std::int32_t id = freeIds.back();
            freeIds.pop_back();
            slots[static_cast<std::size_t>(id)] = std::move(record);
            return id;
        }
        slots.push_back(std::move(record));
        return static_cast<std::int32_t>(slots.size() - 1);
    }

    // -1 (record discarded) when the slot is taken; grows the table past its end.
    std::int32_t insertAt(std::int32_t id, std::unique_ptr<Record> record) {
        if (id < 0)
            return -1;
        const auto index = static_cast<std::size_t>(id);
        if (index < slots.size()) {
            if (slots[index])
                return -1;
            // The id must leave the free list, or a later add would pop it and overwrite this
            // record.
            const auto free = std::find(freeIds.begin(), freeIds.end(), id);
            if (free != freeIds.end())
                freeIds.erase(free);
            slots[index] = std::move(record);
            return id;
        }
        // Skipped ids become free: with 2 slots, inserting at 5 frees 2, 3 and 4, and the next add
        // returns 4.
        for (auto next = static_cast<std::int32_t>(slots.size()); next < id; ++next)
            freeIds.push_back(next);
        slots.resize(index + 1);
        slots[index] = std::move(record);
        return id;
    }

    void remove(std::int32_t id) {
        // Stops a second removal from listing the id twice, which would give two records one slot.
        if (!get(id))
            return;
        slots[static_cast<std::size_t>(id)].reset();
        freeIds.push_back(id);
    }

    // The pointer survives growth of the table, as only the unique_ptrs move.
    Record* get(std::int32_t id) const {
        if (id < 0 || static_cast<std::size_t>(id) >= slots.size())
            return nullptr;
        return slots[static_cast<std::size_t>(id)].get();
    }

    // Counts emptied slots too, so it bounds the ids.
    std::int32_t size() const { return static_cast<std::int32_t>(slots.size()); }

    std::vector<std::unique_ptr<Record>> slots;
    std::vector<std::int32_t> freeIds;
};

}  // namespace OE::Localizer
