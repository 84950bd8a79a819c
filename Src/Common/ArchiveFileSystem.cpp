#include "Src/Common/IArchiveFileSystem.h"

#include <atomic>

namespace BV {

namespace {
// Constant-initialised, so a registration running during static initialisation finds it ready.
std::atomic<IArchiveFileSystem*> installed{nullptr};
}  // namespace

void registerArchiveFileSystem(IArchiveFileSystem* fileSystem) {
    installed.store(fileSystem, std::memory_order_release);
}

IArchiveFileSystem* archiveFileSystem() { return installed.load(std::memory_order_acquire); }

}  // namespace BV
