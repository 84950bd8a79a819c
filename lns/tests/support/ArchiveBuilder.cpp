/*
 * Composes test archives byte by byte and makes zip packages through minizip. The two factory
 * functions compress sample contents and fill an ArchiveBuilder with matching entries, blocks and
 * header sizes; build() then writes out the header, the entries block and the other blocks in
 * order. build() takes the fields as they stand and checks nothing, so a test can change any of
 * them beforehand to get an inconsistent archive. The zip helpers share zipThrough, which opens a
 * temporary package, lets a callback write the entries and returns the bytes.
 */
#include "lns/tests/support/ArchiveBuilder.h"

#include <lz4.h>
#include <minizip/zip.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "testing/base/TempFolder.h"

namespace LNSTest {

namespace {
// Lowest byte first, whatever the host's byte order: 65536 becomes 00 00 01 00.
void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An LZ4 block does not record its unpacked size, so whoever stores it must store that size beside
// it. The buffer starts at the worst-case bound and is cut to the bytes really written.
Bytes lz4Block(const Bytes& input) {
    Bytes out(LZ4_compressBound(static_cast<int>(input.size())));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(input.data()), reinterpret_cast<char*>(out.data()),
                                 static_cast<int>(input.size()), static_cast<int>(out.size()));
    out.resize(n);
    return out;
}

// Chunks of 64 KiB, each an independent block compressed with its preceding
// 32 KiB as dictionary, as the format describes.
Bytes lz4Stream(const Bytes& input) {
    Bytes out;
    put32(out, 0x0E65AADF);
    // The next two words state the chunk and dictionary sizes that the loop uses; a change to
    // either has to be made in both places.
    put32(out, 65536);
    put32(out, 32768);
    for (std::size_t offset = 0; offset < input.size(); offset += 65536) {
        std::size_t chunk = std::min<std::size_t>(65536, input.size() - offset);
        // The first chunk has nothing before it and gets an empty dictionary; later ones get the
        // full 32768 bytes. An input of 70004 bytes gives chunks of 65536 and 4468, the second
        // with the bytes from 32768 on as its dictionary.
        std::size_t dict = std::min<std::size_t>(offset, 32768);
        // A fresh state for each chunk keeps matches inside the loaded dictionary. A state carried
        // over could refer up to 64 KiB back, further than the stated 32 KiB.
        LZ4_stream_t* state = LZ4_createStream();
        LZ4_loadDict(state, reinterpret_cast<const char*>(input.data() + offset - dict), static_cast<int>(dict));
        Bytes block(LZ4_compressBound(static_cast<int>(chunk)));
        int n = LZ4_compress_fast_continue(state, reinterpret_cast<const char*>(input.data() + offset),
                                           reinterpret_cast<char*>(block.data()), static_cast<int>(chunk),
                                           static_cast<int>(block.size()), 1);
        LZ4_freeStream(state);
        // Each block is preceded by its packed length. No end mark follows the last one: the
        // stream ends where its payload ends.
        put32(out, static_cast<std::uint32_t>(n));
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}

Bytes zstdFrame(const Bytes& input) {
    Bytes out(ZSTD_compressBound(input.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), input.data(), input.size(), 1));
    return out;
}

// One record is the name's length, the name without a terminator, then three words, or four from
// version 2 on. "/a.png" in version 2 takes 4 + 6 + 16 = 26 bytes.
Bytes ArchiveBuilder::entriesPayload() const {
    Bytes out;
    for (const BuiltEntry& e : entries) {
        put32(out, static_cast<std::uint32_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        put32(out, e.compressedSize);
        put32(out, e.size);
        put32(out, e.offset);
        if (version >= 2)
            put32(out, e.compressionType);
    }
    return out;
}

Bytes ArchiveBuilder::build() const {
    Bytes records = entriesPayload();
    Bytes out = {'L', 'Z', 'C', 0};
    put32(out, version);
    put32(out, static_cast<std::uint32_t>(entries.size()));
    // The position just after the entries block: the 64-byte header, the block's own type and size
    // words, then the records. A single version 1 entry named "a" has 17 bytes of records, which
    // gives 89.
    put32(out, static_cast<std::uint32_t>(64 + 8 + records.size()));
    put32(out, layout);
    put32(out, algorithm);
    put32(out, mergedSize);
    put32(out, mergedCompressedSize);
    // The fields so far take 32 bytes; zeros fill the header up to its fixed 64.
    out.resize(64, 0);
    put32(out, 2);
    put32(out, static_cast<std::uint32_t>(records.size()));
    out.insert(out.end(), records.begin(), records.end());
    for (const BuiltBlock& block : blocks) {
        put32(out, block.type);
        // The claimed size is written, not the payload's real one, so a block can lie about its
        // length.
        put32(out, block.claimedSize);
        out.insert(out.end(), block.payload.begin(), block.payload.end());
    }
    return out;
}

ArchiveBuilder ArchiveBuilder::mergedArchive(std::uint32_t algorithm,
                                             const std::vector<std::pair<std::string, std::string>>& files) {
    ArchiveBuilder b;
    b.algorithm = algorithm;
    Bytes merged;
    for (const auto& [name, text] : files) {
        // The packed size stays 0 because the entry has no packed form of its own, and the offset
        // counts in the unpacked merged data: texts of 9 and 50000 bytes start at 0 and 9.
        b.entries.push_back(
            {name, 0, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(merged.size()), 0});
        merged.insert(merged.end(), text.begin(), text.end());
    }
    // Any algorithm other than 1 gets a plain LZ4 block, while the header still carries the code
    // that was passed in.
    Bytes compressed = algorithm == 1 ? zstdFrame(merged) : lz4Block(merged);
    b.mergedSize = static_cast<std::uint32_t>(merged.size());
    b.mergedCompressedSize = static_cast<std::uint32_t>(compressed.size());
    b.blocks.push_back({1, compressed, static_cast<std::uint32_t>(compressed.size())});
    return b;
}

ArchiveBuilder ArchiveBuilder::mixedV2Archive() {
    ArchiveBuilder b;
    b.version = 2;
    Bytes merged = bytesOf("scene-bytes");
    // 70004 bytes exceed one 64 KiB chunk, so the stream has a second block that depends on a
    // dictionary.
    Bytes separated = bytesOf(std::string(70000, 's') + "tail");
    Bytes image = bytesOf("PNGDATA");
    Bytes stream = lz4Stream(separated);
    Bytes compressed = lz4Block(merged);
    b.mergedSize = static_cast<std::uint32_t>(merged.size());
    b.mergedCompressedSize = static_cast<std::uint32_t>(compressed.size());
    // Compression types 1, 2 and 3 belong to the block types 1, 3 and 4 below. Each entry is the
    // first in its own block, so all offsets are 0.
    b.entries = {
        {"/scene.scn", 0, static_cast<std::uint32_t>(merged.size()), 0, 1},
        {"/big.bin", static_cast<std::uint32_t>(stream.size()), static_cast<std::uint32_t>(separated.size()), 0, 2},
        {"/a.png", static_cast<std::uint32_t>(image.size()), static_cast<std::uint32_t>(image.size()), 0, 3}};
    b.blocks = {{1, compressed, static_cast<std::uint32_t>(compressed.size())},
                {3, stream, static_cast<std::uint32_t>(stream.size())},
                {4, image, static_cast<std::uint32_t>(image.size())}};
    return b;
}

namespace {

// minizip writes to a file only: the package is made in a folder of its own and read back.
template <class Write>
Bytes zipThrough(Write write) {
    const QuorTesting::TempFolder folder;
    const std::string path = folder.file("package.zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    write(zip);
    // Closing writes the central directory, so it has to come before the package is read back.
    zipClose(zip, nullptr);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("cannot read back " + path);
    Bytes out;
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

}  // namespace

Bytes makeZip(const std::vector<std::pair<std::string, std::string>>& files) {
    return zipThrough([&](zipFile zip) {
        for (const auto& [name, text] : files) {
            zip_fileinfo info{};
            zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0);
            zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
            zipCloseFileInZip(zip);
        }
    });
}

Bytes makeZipOfZeros(const std::vector<ZerosEntry>& entries) {
    return zipThrough([&](zipFile zip) {
        // One buffer of 1 MiB is fed again and again, so a 16 MiB entry never has to be held
        // unpacked.
        const Bytes zeros(1 << 20, 0);
        for (const ZerosEntry& entry : entries) {
            // Raw deflate, as zip stores it, written as is: the stated size is ours.
            z_stream stream{};
            // Negative window bits make zlib leave out its own header and checksum, which a zip
            // entry must not contain.
            deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            Bytes deflated;
            uLong crc = crc32(0, nullptr, 0);
            std::uint64_t left = entry.zeros;
            std::uint8_t out[1 << 16];
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                const auto take = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
                stream.next_in = const_cast<Bytef*>(zeros.data());
                stream.avail_in = take;
                crc = crc32(crc, zeros.data(), take);
                left -= take;
                do {
                    stream.next_out = out;
                    stream.avail_out = sizeof out;
                    // `left` is already reduced by this piece, so the last piece itself is sent
                    // with Z_FINISH: 16 MiB takes 16 passes and the sixteenth ends the stream. An
                    // entry of no zeros finishes on its first pass.
                    status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
                    deflated.insert(deflated.end(), out, out + (sizeof out - stream.avail_out));
                } while (stream.avail_out == 0);
            }
            deflateEnd(&stream);
            zip_fileinfo info{};
            // The 1 after the level opens the entry as raw: minizip stores the bytes unchanged and
            // takes the unpacked size and CRC from the closing call, which is what lets statedSize
            // be false.
            zipOpenNewFileInZip2_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 1, 0);
            zipWriteInFileInZip(zip, deflated.data(), static_cast<unsigned>(deflated.size()));
            zipCloseFileInZipRaw64(zip, entry.statedSize, crc);
        }
    });
}

}  // namespace LNSTest
