#pragma once
// The few disk operations the archive file system needs from the engine's
// file layer, gathered in one place.

#include <cstdio>
#include <string>

namespace BV::ZFileSystemIO {

// Opens an archive file (the archive part of a Z path) for reading.
FILE* openArchiveFile(const char* path, const char* mode);
// Writes bytes to a disk path, creating its parent folders.
bool writeFile(const std::string& path, const std::string& bytes);
bool isDiskDirectory(const std::string& path);

}  // namespace BV::ZFileSystemIO
