#pragma once
// The foundation's door to lens archives. "lns://<archive>@@<entry>" paths are
// served, and folders packed into archives, by the archive layer (lns/), which
// plugs itself in here when it is linked into a program. Without it an archive
// path fails loudly, naming the missing library, rather than naming nothing.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace BV {

class ResourceAccessor;

namespace ArchivePaths {
constexpr std::string_view PREFIX = "lns://";
}

inline bool isArchivePath(std::string_view path) { return path.starts_with(ArchivePaths::PREFIX); }

class IArchiveFileSystem {
public:
    virtual ~IArchiveFileSystem() = default;
    // A read-only stream of the entry; null when there is none.
    virtual FILE* openFile(const std::string& zPath) = 0;
    virtual bool isFile(const std::string& zPath) = 0;
    virtual bool isDirectory(const std::string& zPath) = 0;
    virtual bool copyFile(const std::string& zPath, const std::string& destination) = 0;
    virtual bool copyDirectory(const std::string& zPath, const std::string& destinationFolder) = 0;
    virtual std::shared_ptr<ResourceAccessor> openArchive(const std::string& zPath) = 0;
    // Packs a file or a folder into the archive `destination` at compression `level`.
    virtual bool pack(const std::string& source, const std::string& destination, int level) = 0;
};

// The library that serves archive paths.
inline constexpr char ARCHIVE_LIBRARY[] = "vistrel_lns";

// The installed archive file system (null: none); it must outlive its use.
void registerArchiveFileSystem(IArchiveFileSystem* fileSystem);
IArchiveFileSystem* archiveFileSystem();
// The installed one, for the archive path `path`; throws BV::Exception naming the archive
// library when the program does not link it.
IArchiveFileSystem& archiveFileSystemFor(std::string_view path);

}  // namespace BV
