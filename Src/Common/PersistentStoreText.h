#pragma once
// The text form of the engine's in-memory persistent store, for holders of a store's text
// outside this library: a text read into a store and written back from it.

#include <cstdint>
#include <optional>
#include <string>

namespace BV::PersistentStoreText {

// The text of a new store of at most `maxSize` bytes after reading `text` into it: its live
// entries that fit. None when `text` is no store's text.
std::optional<std::string> rewrite(const std::string& text, std::uint32_t maxSize);

}  // namespace BV::PersistentStoreText
