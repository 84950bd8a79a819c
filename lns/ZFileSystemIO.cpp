#include "lns/ZFileSystemIO.h"

#include <vector>

#include "lns/File.h"

namespace BV::ZFileSystemIO {

// The engine's resource opener (with its delegate) replaces these once the
// foundation's file utilities are in place.
FILE* openArchiveFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool writeFile(const std::string& path, const std::string& bytes) {
    LNS::File file(path, "wb");
    if (!file.isOpened())
        return false;
    bool written = file.writeBytes(bytes.data(), bytes.size()) == bytes.size();
    return std::fflush(file.getFILE()) == 0 && written;
}

bool isDiskDirectory(const std::string& path) { return stdx::filesystem::is_directory(path); }

}  // namespace BV::ZFileSystemIO
