#include "Src/Common/IArchiveFileSystem.h"

#include <atomic>
#include <string>

#include "Src/Common/ExceptionBase.h"

namespace BV {

namespace {
// Set by its library's initialiser in the program's start-up; read on any thread.
std::atomic<IArchiveFileSystem*> installed{nullptr};
}  // namespace

void registerArchiveFileSystem(IArchiveFileSystem* fileSystem) {
    installed.store(fileSystem, std::memory_order_release);
}

IArchiveFileSystem* archiveFileSystem() { return installed.load(std::memory_order_acquire); }

IArchiveFileSystem& archiveFileSystemFor(std::string_view path) {
    if (IArchiveFileSystem* archives = archiveFileSystem())
        return *archives;
    throw Exception(std::string(path) + ": archive paths need the lens archive library " + ARCHIVE_LIBRARY +
                    ", which this program does not link or did not initialise");
}

}  // namespace BV
