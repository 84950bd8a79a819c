// Plugs the archive file system into the foundation's "lns://" paths and
// folder packing (Src/Common/IArchiveFileSystem.h) in every program that
// links this library.
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/LibraryStartUp.h"
#include "lns/FolderPacking.h"
#include "lns/ZFileSystem.h"

namespace BV {

namespace {

class ArchiveFileSystemHook final : public IArchiveFileSystem {
public:
    FILE* openFile(const std::string& zPath) override { return ZFileSystem::getFileSystem()->getFile(zPath); }
    bool isFile(const std::string& zPath) override { return ZFileSystem::getFileSystem()->isFile(zPath); }
    bool isDirectory(const std::string& zPath) override { return ZFileSystem::getFileSystem()->isDirectory(zPath); }
    bool copyFile(const std::string& zPath, const std::string& destination) override {
        return ZFileSystem::getFileSystem()->copyFile(zPath, destination);
    }
    bool copyDirectory(const std::string& zPath, const std::string& destinationFolder) override {
        return ZFileSystem::getFileSystem()->copyDir(zPath, destinationFolder);
    }
    std::shared_ptr<ResourceAccessor> openArchive(const std::string& zPath) override {
        return ZFileSystem::getFileSystem()->openArchive(zPath);
    }
    bool pack(const std::string& source, const std::string& destination, int level) override {
        return packPathToArchive(source, destination, level);
    }
};

bool registerPlugins() {
    static ArchiveFileSystemHook* hook = new ArchiveFileSystemHook;  // lives as long as the process
    registerArchiveFileSystem(hook);
    return true;
}

}  // namespace

}  // namespace BV

namespace BV::StartUp {

// vistrel_lns's initialiser, called by the start-up of every program that links it.
void initialiseLensArchives() {
    BV::registerPlugins();
    libraryInitialised("vistrel_lns");
}

}  // namespace BV::StartUp
