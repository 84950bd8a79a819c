// Feeds arbitrary bytes, made to look like a zip, to the zip reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "lns/LZDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Restores the two bytes the zip seeds lack, so a seed becomes a whole zip again.
    std::vector<std::uint8_t> bytes = {'P', 'K'};
    bytes.insert(bytes.end(), data, data + size);
    try {
        LNS::LZDecompressor reader;
        reader.initWithMemory(std::move(bytes));
        for (const LNS::Entry& entry : reader.getEntries()) {
            // Caught per entry, so one damaged entry does not keep the later ones from being read.
            try {
                if (FILE* file = reader.getFILE(entry.name)) {
                    char buffer[4096];
                    // The content is discarded; reading to the end is what exercises the stream.
                    while (std::fread(buffer, 1, sizeof buffer, file) > 0) {
                    }
                    std::fclose(file);
                }
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
