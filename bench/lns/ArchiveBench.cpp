// Throughput of opening and reading a 20 MB lens archive, next to the raw
// library decompression of the same merged bytes. BM_OpenDecompressAll times
// the two alternately in one run, each into a fresh uninitialised buffer, and
// reports the ratio of the medians ("ratio"); the others report "vs_raw", the
// mean against a best-of-3 raw time.

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "lns/LZCompressor.h"
#include "bench/support/PairedRatio.h"
#include "lns/LZDecompressor.h"

namespace {

constexpr std::size_t ARCHIVE_BYTES = 20u << 20;
constexpr std::size_t ENTRY_BYTES = 100u << 10;

struct Fixture {
    std::vector<std::uint8_t> archive;
    std::vector<std::uint8_t> mergedCompressed;
    std::size_t mergedSize = 0;
    double rawSeconds = 0;
};

std::vector<std::uint8_t> content() {
    // Text-like data that compresses about 2:1, like scripts and meshes do.
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(ARCHIVE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((random() % 3 == 0) ? random() : "lens archive "[i % 13]);
    return bytes;
}

void rawDecode(int algorithm, const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* out,
               std::size_t outSize) {
    if (algorithm == 1)
        ZSTD_decompress(out, outSize, source, sourceSize);
    else
        LZ4_decompress_safe(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(out),
                            static_cast<int>(sourceSize), static_cast<int>(outSize));
}

void rawDecode(int algorithm, const Fixture& f, std::vector<std::uint8_t>& out) {
    rawDecode(algorithm, f.mergedCompressed.data(), f.mergedCompressed.size(), out.data(), out.size());
}

const Fixture& fixture(int algorithm) {
    static std::map<int, Fixture> made;
    auto found = made.find(algorithm);
    if (found != made.end())
        return found->second;
    Fixture& f = made[algorithm];
    std::vector<std::uint8_t> bytes = content();
    std::vector<LNS::Entry> entries;
    for (std::size_t offset = 0; offset < bytes.size(); offset += ENTRY_BYTES) {
        LNS::Entry entry;
        entry.name = "/assets/" + std::to_string(offset / ENTRY_BYTES) + ".bin";
        entry.offset = static_cast<std::uint32_t>(offset);
        entry.size = static_cast<std::uint32_t>(std::min(ENTRY_BYTES, bytes.size() - offset));
        entries.push_back(entry);
    }
    LNSCompressorConfig config;
    config.algorithm = algorithm;
    config.level = 1;
    config.version = 1;
    LNS::LZCompressor(config).compress(bytes, entries, f.archive);
    // The archive's own merged block: raw decoding sees exactly the same bytes.
    std::uint32_t dataOffset, compressedSize;
    std::memcpy(&dataOffset, f.archive.data() + 12, 4);
    std::memcpy(&compressedSize, f.archive.data() + 28, 4);
    auto payload = f.archive.begin() + dataOffset + 8;
    f.mergedCompressed.assign(payload, payload + compressedSize);
    f.mergedSize = bytes.size();
    std::vector<std::uint8_t> out(f.mergedSize);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        rawDecode(algorithm, f, out);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    f.rawSeconds = best;
    return f;
}

void report(benchmark::State& state, const Fixture& f, double seconds) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.mergedSize));
    state.counters["vs_raw"] = seconds / static_cast<double>(state.iterations()) / f.rawSeconds;
}

void BM_RawDecompress(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(f.mergedSize);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rawDecode(static_cast<int>(state.range(0)), f, out);
        benchmark::DoNotOptimize(out.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, f, total);
}

// Opening a memory archive and decoding it, against raw decoding of its merged
// block where it lies in a copy of the archive, into a fresh buffer of the
// same kind (uninitialised, so its pages fault during the decode in both).
void BM_OpenDecompressAll(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const Fixture& f = fixture(algorithm);
    std::uint32_t dataOffset = 0;
    std::memcpy(&dataOffset, f.archive.data() + 12, 4);
    BenchSupport::runPaired(
        state,
        [&] {
            std::vector<std::uint8_t> copy = f.archive;
            LNS::LZDecompressor reader;
            const double seconds = BenchSupport::secondsOf([&] {
                reader.initWithMemory(std::move(copy));
                reader.decompressAll();
            });
            benchmark::DoNotOptimize(reader.getEntries().data());
            return seconds;
        },
        [&] {
            std::vector<std::uint8_t> copy = f.archive;
            std::unique_ptr<std::uint8_t[]> out;
            return BenchSupport::secondsOf([&] {
                out = std::make_unique_for_overwrite<std::uint8_t[]>(f.mergedSize);
                rawDecode(algorithm, copy.data() + dataOffset + 8, f.mergedCompressed.size(), out.get(), f.mergedSize);
                benchmark::DoNotOptimize(out.get());
            });
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.mergedSize));
}

void BM_EntryRead(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<int>(state.range(0)));
    LNS::LZDecompressor reader;
    reader.initWithMemory(std::vector<std::uint8_t>(f.archive));
    reader.decompressAll();
    std::vector<char> buffer(64 * 1024);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const LNS::Entry& entry : reader.getEntries()) {
            FILE* file = reader.getFILE(entry.name);
            while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
            }
            std::fclose(file);
        }
        benchmark::DoNotOptimize(buffer.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, f, total);
}

}  // namespace

// Argument: algorithm code (0 LZ4, 1 zstd).
BENCHMARK(BM_RawDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDecompressAll)->Arg(0)->Arg(1)->UseManualTime()->MinTime(1.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
