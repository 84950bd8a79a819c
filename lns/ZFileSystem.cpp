/*
 * Resolves archive paths against one process-wide table of opened archives. openArchive loads an
 * archive and returns a shared accessor, of which the table keeps just a weak reference, so the
 * archive counts as open only while some caller holds that accessor. The lookups behind getFile,
 * isDirectory and the copy methods throw if no live accessor exists, so openArchive has to come
 * first. The table's mutex covers finding and opening archives, not reading entries from them.
 */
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

// Whether an entry lies below an entry part. The match is on bytes alone, as
// the archive's names are: "tex" covers "textures/a.png".
bool isBelow(const std::string& name, const std::string& entryPart) {
    // The comparison of sizes is strict, so an entry is not below its own full name. An empty
    // entry part covers every entry that has a name.
    return name.size() > entryPart.size() && name.compare(0, entryPart.size(), entryPart) == 0;
}

// Reads the whole stream, closes it and writes the bytes to a disk path.
bool copyOut(FILE* file, const std::string& destination) {
    std::string bytes = FileUtils::readFileToString(file);
    std::fclose(file);
    return FileUtils::writeToFile(destination, bytes.data(), bytes.size());
}

}  // namespace

// The mutex guards the map. The key is the archive part exactly as written, so two spellings of
// one disk path are two separate archives here.
struct ZFileSystem::Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<ResourceAccessor>> accessors;

    Table() { accessors.max_load_factor(1.0f); }

    // The weak reference is promoted under the lock, and the shared pointer returned keeps the
    // reader alive for the caller's work even if the last accessor is released meanwhile. An
    // archive never opened and one already released end in the same exception.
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
// Defined here because destroying table_ needs the complete Table type.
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
    const std::string archive = splitPath(zPath).first;
    // Held during the load as well, so two threads asking for the same archive share one reader.
    // Lookups of other archives wait for that time too.
    std::lock_guard<std::mutex> lock(table_->mutex);
    auto& accessors = table_->accessors;
    // Released archives leave expired references behind; without this sweep the map would keep a
    // key for each of them.
    std::erase_if(accessors, [](const auto& item) { return item.second.expired(); });
    auto found = accessors.find(archive);
    if (found != accessors.end()) {
        if (auto live = found->second.lock())
            return live;
    }
    auto reader = std::make_shared<LNS::LZDecompressor>();
    reader->initWithFile(archive, &Utils::openResourceFile, ARCHIVE_READ_STRATEGY);
    reader->decompressAll();
    auto accessor = std::make_shared<ResourceAccessor>(std::move(reader));
    // Stored only after the load has succeeded: a failure above throws and leaves no live entry
    // for this archive.
    accessors[archive] = accessor;
    return accessor;
}

FILE* ZFileSystem::getFile(const std::string& zPath) {
    auto [archive, entry] = splitPath(zPath);
    return table_->lookup(archive)->getFILE(entry);
}

// Existence is tested by really opening the entry, which costs as much as getFile. It also throws
// as getFile does when the archive is not open.
bool ZFileSystem::isFile(const std::string& zPath) {
    FILE* file = getFile(zPath);
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

bool ZFileSystem::isDirectory(const std::string& zPath) {
    const auto [archive, entry] = splitPath(Utils::normalizedPath(zPath));
    auto reader = table_->lookup(archive);
    const std::string& part = entry;  // named: clang 14 cannot capture a structured binding
    return std::ranges::any_of(reader->getEntries(),
                               [&part](const LNS::Entry& item) { return isBelow(item.name, part); });
}

bool ZFileSystem::copyFile(const std::string& zPath, const std::string& destination) {
    FILE* file = getFile(zPath);
    return file && copyOut(file, destination);
}

// The destination must not exist yet as a folder. Files are written one by one, and a failure part
// way returns false with the earlier ones left on disk.
bool ZFileSystem::copyDir(const std::string& zPath, const std::string& destinationFolder) {
    if (FileUtils::isDirectory(destinationFolder))
        return false;
    if (!isDirectory(zPath))
        return false;
    auto [archive, entry] = splitPath(Utils::normalizedPath(zPath));
    auto reader = table_->lookup(archive);
    for (const LNS::Entry& item : reader->getEntries()) {
        if (!isBelow(item.name, entry))
            continue;
        // The rest of the name is appended as text: the caller chooses the
        // separator. A ".." in it would write outside the destination.
        std::string rest = item.name.substr(entry.size());
        if (!LNS::isSafeEntryPath(rest)) {
            BV_LOG_WARNING("Refused to copy archive entry outside the destination: %s\n", item.name.c_str());
            return false;
        }
        FILE* file = reader->getFILE(item.name);
        // With entry part "/tex", item "/tex/a.png" and destination "out", rest is "/a.png" and
        // the file goes to "out/a.png".
        if (!file || !copyOut(file, destinationFolder + rest))
            return false;
    }
    return true;
}

}  // namespace BV
