// Packing a file or a folder into a lens archive, through the archive layer.
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/Log.h"

namespace BV {

namespace {
constexpr int DEFAULT_PACK_LEVEL = 22;
}  // namespace

bool FileUtils::compressPathToLns(const std::string& source, const std::string& destination) {
    return compressPathToLns(source, destination, DEFAULT_PACK_LEVEL);
}

bool FileUtils::compressPathToLns(const std::string& source, const std::string& destination, int level) {
    IArchiveFileSystem* archives = archiveFileSystem();
    if (!archives) {
        BV_LOG_ERROR("FileUtils: packing %s needs the lens archive library %s\n", source.c_str(), ARCHIVE_LIBRARY);
        return false;
    }
    return archives->pack(source, destination, level);
}

}  // namespace BV
