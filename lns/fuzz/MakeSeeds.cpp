// Writes the fuzzers' seed archives: lns_make_seeds <archive dir> <zip dir>.
// The zip seeds lack their leading "PK", which the zip fuzzer puts back.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <string>

#include "lns/LZCompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"

namespace {
// Leaves out the first skip bytes; skip must not exceed the size, or the unsigned subtraction
// wraps. A path that cannot be opened is passed over silently, so main still returns 0.
void save(const std::string& path, const LNSTest::Bytes& bytes, std::size_t skip = 0) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data() + skip, 1, bytes.size() - skip, file);
    std::fclose(file);
}
}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    if (argc != 3)
        return 2;
    std::string archives = argv[1], zips = argv[2];
    const std::vector<std::pair<std::string, std::string>> files = {{"/scene.scn", "scene"}, {"/a.js", "x=1"}};
    for (std::uint32_t algorithm : {0u, 1u, 2u})
        save(archives + "/v1-" + std::to_string(algorithm) + ".lns",
             LNSTest::ArchiveBuilder::mergedArchive(algorithm, files).build());
    LNSTest::ArchiveBuilder mixed = LNSTest::ArchiveBuilder::mixedV2Archive();
    mixed.blocks[1].payload.resize(2000);  // keep the seed small: a cut stream
    // The claimed and compressed sizes follow the shortened payload, so the container's figures
    // agree and the cut shows up only when the stream is decoded.
    mixed.blocks[1].claimedSize = 2000;
    mixed.entries[1].compressedSize = 2000;
    save(archives + "/v2-mixed.lns", mixed.build());

    LNS::Entry entry;
    entry.name = "/big.bin";
    // Matches the 300 bytes built below, which this single entry covers.
    entry.size = 300;
    entry.compressionType = LNS::CompressionType::SEPARATED;
    LNSTest::Bytes bytes(300, 'b');
    // One seed per algorithm code, with the entry kept out of the merged data.
    for (int algorithm : {0, 1}) {
        LNSCompressorConfig config;
        config.version = 2;
        config.algorithm = algorithm;
        LNSTest::Bytes out;
        LNS::LZCompressor(config).compress(bytes, {entry}, out);
        save(archives + "/v2-separated-" + std::to_string(algorithm) + ".lns", out);
    }
    // A skip of 2 drops the "PK".
    save(zips + "/two-files.zip", LNSTest::makeZip({{"scene.scn", "scene"}, {"t/a.png", "png"}}), 2);
    // Pairs an empty folder entry with a file inside that folder.
    save(zips + "/folders.zip", LNSTest::makeZip({{"d/", ""}, {"d/x", "x"}}), 2);
    return 0;
}
