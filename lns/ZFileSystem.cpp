#include "lns/ZFileSystem.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "lns/internal/EntryPath.h"
#include "lns/LZDecompressor.h"

namespace BV {

namespace {

// Separated entries are read from the archive file when asked for; the block
// of stored (uncompressed) entries is loaded at open.
constexpr LNS::ReadArchiveStrategy ARCHIVE_READ_STRATEGY{0x0201};

bool hasDotSegment(std::string_view path) {
    return std::ranges::any_of(LNS::pathSegments(path),
                               [](std::string_view segment) { return segment == "." || segment == ".."; });
}

// Whether an entry lies below the directory named by a resolved entry part.
// The match ends at a separator, so "dir" never covers "dir2/x".
bool isBelow(const std::string& name, const std::string& directory) {
    if (name.size() <= directory.size() || name.compare(0, directory.size(), directory) != 0)
        return false;
    return directory.empty() || directory.back() == '/' || name[directory.size()] == '/';
}

// Reads the whole stream, closes it and writes the bytes to a disk path.
bool copyOut(FILE* file, const std::string& destination) {
    std::string bytes = FileUtils::readFileToString(file);
    std::fclose(file);
    return FileUtils::writeToFile(destination, bytes.data(), bytes.size());
}

}  // namespace

struct ZFileSystem::Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<ResourceAccessor>> accessors;

    Table() { accessors.max_load_factor(1.0f); }

    std::shared_ptr<LNS::LZDecompressor> lookup(const std::string& archive) {
        std::shared_ptr<ResourceAccessor> accessor;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = accessors.find(archive);
            if (found != accessors.end())
                accessor = found->second.lock();
        }
        if (!accessor)
            throw Exception("Could'not find decompressor for " + archive + ". Please create resource accessor");
        return accessor->reader();
    }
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

std::optional<std::string> ZFileSystem::resolveEntryPart(std::string_view entryPart) {
    const bool rooted = !entryPart.empty() && (entryPart[0] == '/' || entryPart[0] == '\\');
    std::vector<std::string_view> segments;
    for (std::string_view segment : LNS::pathSegments(entryPart)) {
        if (segment == "..") {
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string resolved = rooted ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            resolved += '/';
        resolved += segments[i];
    }
    return resolved;
}

std::shared_ptr<ResourceAccessor> ZFileSystem::openArchive(const std::string& zPath) {
    const std::string archive = splitPath(zPath).first;
    std::lock_guard<std::mutex> lock(table_->mutex);
    auto& accessors = table_->accessors;
    std::erase_if(accessors, [](const auto& item) { return item.second.expired(); });
    auto found = accessors.find(archive);
    if (found != accessors.end()) {
        if (auto live = found->second.lock())
            return live;
    }
    auto reader = std::make_shared<LNS::LZDecompressor>();
    try {
        reader->initWithFile(archive, &Utils::openResourceFile, ARCHIVE_READ_STRATEGY);
        reader->decompressAll();
    } catch (const LNS::ArchiveError& error) {
        throw Exception(LNS::describeArchiveFailure(archive, error));
    }
    auto accessor = std::make_shared<ResourceAccessor>(std::move(reader));
    accessors[archive] = accessor;
    return accessor;
}

FILE* ZFileSystem::getFile(const std::string& zPath) {
    auto [archive, entry] = splitPath(zPath);
    auto reader = table_->lookup(archive);
    // Names are matched byte for byte; only a path with "." or ".." segments
    // is resolved, and never above the archive root.
    if (hasDotSegment(entry)) {
        auto resolved = resolveEntryPart(entry);
        if (!resolved) {
            BV_LOG_WARNING("Refused archive path outside its archive: %s\n", zPath.c_str());
            return nullptr;
        }
        entry = *resolved;
    }
    try {
        return reader->getFILE(entry);
    } catch (const LNS::ArchiveError& error) {
        throw Exception(LNS::describeArchiveFailure(archive, error));
    }
}

bool ZFileSystem::isFile(const std::string& zPath) {
    FILE* file = getFile(zPath);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool ZFileSystem::isDirectory(const std::string& zPath) {
    // Normalised like the paths the archives were opened under; the entry
    // part never climbs over the "@@" (resolveEntryPart refuses what is left).
    auto [archive, entry] = splitPath(Utils::normalizedPath(zPath));
    auto reader = table_->lookup(archive);
    auto directory = resolveEntryPart(entry);
    if (!directory)
        return false;
    for (const LNS::Entry& item : reader->getEntries()) {
        if (isBelow(item.name, *directory))
            return true;
    }
    return false;
}

bool ZFileSystem::copyFile(const std::string& zPath, const std::string& destination) {
    FILE* file = getFile(zPath);
    return file && copyOut(file, destination);
}

bool ZFileSystem::copyDir(const std::string& zPath, const std::string& destinationFolder) {
    if (FileUtils::isDirectory(destinationFolder))
        return false;
    if (!isDirectory(zPath))
        return false;
    auto [archive, entry] = splitPath(Utils::normalizedPath(zPath));
    auto reader = table_->lookup(archive);
    const std::string directory = resolveEntryPart(entry).value_or(std::string());
    for (const LNS::Entry& item : reader->getEntries()) {
        if (!isBelow(item.name, directory))
            continue;
        std::string rest = item.name.substr(directory.size());
        if (!LNS::isSafeEntryPath(rest)) {
            BV_LOG_WARNING("Refused to copy archive entry outside the destination: %s\n", item.name.c_str());
            return false;
        }
        std::string target = destinationFolder;
        if (rest.front() != '/' && (target.empty() || target.back() != '/'))
            target += '/';
        target += rest;
        FILE* file = reader->getFILE(item.name);
        if (!file || !copyOut(file, target))
            return false;
    }
    return true;
}

}  // namespace BV
