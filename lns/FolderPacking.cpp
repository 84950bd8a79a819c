// Packing a file or a folder into a lens archive (FileUtils::compressPathToLns).
#include "lns/FolderPacking.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "lns/Format.h"
#include "lns/LZCompressor.h"

namespace BV {

namespace {

// Appends one file's bytes; false when the archive's 32-bit offsets cannot hold it.
bool packEntry(const std::string& path, std::string name, std::vector<std::uint8_t>& data,
               std::vector<LNS::Entry>& entries) {
    auto file = IO::File::tryOpenRead(path);
    if (!file)
        throw FileNotFoundException("FileUtils", path);
    std::vector<std::uint8_t> bytes = file->readAllBytes();
    constexpr std::size_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    if (data.size() > LIMIT || bytes.size() > LIMIT - data.size()) {
        BV_LOG_ERROR("FileUtils: %s does not fit into a lens archive\n", path.c_str());
        return false;
    }
    LNS::Entry entry;
    entry.name = std::move(name);
    entry.offset = static_cast<std::uint32_t>(data.size());
    entry.size = static_cast<std::uint32_t>(bytes.size());
    entries.push_back(std::move(entry));
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool packPathToArchive(const std::string& source, const std::string& destination, int level) {
    std::vector<std::uint8_t> data;
    std::vector<LNS::Entry> entries;
    if (FileUtils::isFile(source)) {
        if (!packEntry(source, FileUtils::getFilenameFromPath(source), data, entries))
            return false;
    } else if (FileUtils::isDirectory(source)) {
        std::vector<std::string> files;
        FileUtils::recursiveSearchWithHandler(source, [&files](const std::string& file) { files.push_back(file); });
        for (const std::string& file : files)
            if (!packEntry(file, file.substr(source.size()), data, entries))
                return false;
    } else {
        return false;
    }

    LNSCompressorConfig config;
    config.deduplicate = 1;
    config.algorithm = LNS::AlgorithmCode::ZSTD;
    config.level = level;
    config.version = 1;
    std::vector<std::uint8_t> archive;
    try {
        LNS::LZCompressor compressor(config);
        compressor.compress(data, entries, archive);
    } catch (const std::exception&) {
        return false;
    }
    return FileUtils::writeToFile(destination, archive.data(), archive.size());
}

}  // namespace BV
