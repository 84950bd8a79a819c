#pragma once
// The process's copy of every lens's last saved store blob, by lens id; emptied when the
// host switches to another lens, so that the host's keeper is asked again.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Src/Common/Base/Callable.h"

namespace BV::Diorel {
class LensContext;
}

namespace BV::Diorel::Infrastructure {

class PersistentStorageCache {
public:
    using BlobCallback = Common::Callable<void(const std::string&)>;

    PersistentStorageCache();
    PersistentStorageCache(const PersistentStorageCache&) = delete;
    PersistentStorageCache& operator=(const PersistentStorageCache&) = delete;

    // Found with the cached blob, else found with the launch's saved blob, else not found:
    // then the host's persistence delegate (when there is one) gets the callback, which it
    // may call at once.
    std::pair<bool, std::string> get(const LensContext& lens, BlobCallback onLoaded);
    // Replaces the lens's entry and hands the bytes to the host's delegate.
    void save(const LensContext& lens, const std::vector<uint8_t>& bytes);
    void clear() { blobs_.clear(); }

private:
    std::unordered_map<std::string, std::string> blobs_;
};

}  // namespace BV::Diorel::Infrastructure
