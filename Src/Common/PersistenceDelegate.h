#pragma once
// The host's keeper of lens stores between runs, and the engine's side of a lens's
// persistent storage.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/Common/Base/Callable.h"

namespace BV {

class PersistenceDelegate {
public:
    virtual ~PersistenceDelegate() = default;
    // Calls `done` with the blob stored under the key (empty when none), possibly before
    // returning; every call installs the blob anew.
    virtual void getPersistentStore(const std::string& key, Common::Callable<void(const std::string&)> done) = 0;
    virtual void savePersistentStore(const std::string& key, const std::vector<std::uint8_t>& bytes) = 0;
};

class PersistentStorageBase {
public:
    PersistentStorageBase() = default;
    PersistentStorageBase(const PersistentStorageBase&) = delete;
    PersistentStorageBase& operator=(const PersistentStorageBase&) = delete;
    virtual bool setPersistentStoreData(const std::string& serialized) = 0;
    virtual void flush() = 0;
    virtual bool usesPersistenceApi() = 0;
    virtual ~PersistentStorageBase() = default;
};

}  // namespace BV
