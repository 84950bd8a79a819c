// Feeds arbitrary bytes to the archive reader: opening, decoding and reading
// every entry must end in a std::runtime_error or success, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "lns/LZDecompressor.h"

namespace {
constexpr std::size_t MAX_ENTRY_READ = 4u << 20;

void drain(FILE* file) {
    char buffer[4096];
    std::size_t total = 0;
    std::size_t got;
    while (total < MAX_ENTRY_READ && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        total += got;
    std::fseek(file, -1, SEEK_END);
    std::fseek(file, 0, SEEK_SET);
    std::fgetc(file);
    std::fclose(file);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        LNS::LZDecompressor reader;
        reader.initWithMemory(std::vector<std::uint8_t>(data, data + size));
        reader.decompressAll();
        for (const LNS::Entry& entry : reader.getEntries()) {
            try {
                if (FILE* file = reader.getFILE(entry.name))
                    drain(file);
            } catch (const std::runtime_error&) {
            }
        }
        // Entries may share their bytes, so declared sizes can add up far
        // beyond the input: the export bounds them itself.
        std::vector<std::uint8_t> bytes;
        std::vector<LNS::Entry> entries;
        reader.saveToMemory(bytes, entries);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
