#include "lns/ZFileSystem.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "Src/Common/Exceptions.h"

namespace BV {

// Until the archive reader is in place no archive can be opened; every
// question about a Z path answers as for an archive that is not open.
struct ZFileSystem::Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<ResourceAccessor>> accessors;
};

ZFileSystem::ZFileSystem() : table_(std::make_unique<Table>()) {}
ZFileSystem::~ZFileSystem() = default;

ZFileSystem* ZFileSystem::getFileSystem() {
    static ZFileSystem instance;
    return &instance;
}

const char* ZFileSystem::getZPrefix() { return "lns://"; }
std::string_view ZFileSystem::getZPathPrefix() { return {"lns://", 6}; }

bool ZFileSystem::isZPath(const std::string& path) { return path.size() >= 6 && path.compare(0, 6, "lns://") == 0; }

std::string ZFileSystem::adoptPath(const std::string& filePath) { return "lns://" + filePath + "@@"; }

std::pair<std::string, std::string> ZFileSystem::splitPath(const std::string& zPath) {
    auto separator = zPath.find("@@");
    if (separator == std::string::npos || separator < 6)
        throw std::length_error("not an archive path: " + zPath);
    return {zPath.substr(6, separator - 6), zPath.substr(separator + 2)};
}

std::shared_ptr<ResourceAccessor> ZFileSystem::openArchive(const std::string& zPath) {
    splitPath(zPath);
    throw NotImplementedException();
}

FILE* ZFileSystem::getFile(const std::string& zPath) {
    auto [archive, entry] = splitPath(zPath);
    throw Exception("Could'not find decompressor for " + archive + ". Please create resource accessor");
}

bool ZFileSystem::isFile(const std::string& zPath) {
    FILE* file = getFile(zPath);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool ZFileSystem::isDirectory(const std::string& zPath) {
    getFile(zPath);
    return false;
}

bool ZFileSystem::copyFile(const std::string& zPath, const std::string&) { return isFile(zPath); }

bool ZFileSystem::copyDir(const std::string& zPath, const std::string&) { return isDirectory(zPath); }

}  // namespace BV
