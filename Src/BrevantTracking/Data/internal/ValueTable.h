#pragma once
// The open-addressing table of an object's stored values, keyed by descriptor address.

#include <cstdint>

#include "Src/BrevantTracking/Data/Object.h"

namespace BV::Detail::ValueTable {

inline constexpr std::uintptr_t EMPTY = 0;
inline constexpr std::uintptr_t DELETED = 1;

inline std::uint32_t entryCount(FieldBlock const& block) { return block.table ? (block.indexMask + 2) / 2 : 0; }

void** find(FieldBlock const& block, std::uintptr_t key);
// The key must not be present.
void insert(FieldBlock& block, std::uintptr_t key, void* value);
// The removed value, or null when the key is absent.
void* remove(FieldBlock& block, std::uintptr_t key);
void rebuild(FieldBlock& block, std::uint32_t entries);
// Gives the block's table back to its recycler (the block keeps the pointer).
void releaseTable(FieldBlock& block) noexcept;

}  // namespace BV::Detail::ValueTable
