/*
 * Passes a store's text through a temporary in-memory store with the given budget and returns what
 * that store writes back.
 */
#include "Src/Common/PersistentStoreText.h"

#include "Src/Common/internal/InMemoryPersistentStore.h"

namespace BV::PersistentStoreText {

std::optional<std::string> rewrite(const std::string& text, std::uint32_t maxSize) {
    InMemoryPersistentStore store(maxSize);
    if (!store.deserialize(text))
        return std::nullopt;
    return store.serialize();
}

}  // namespace BV::PersistentStoreText
