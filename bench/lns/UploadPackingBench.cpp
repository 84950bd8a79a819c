// Packing a 2 MB prefab folder for upload (the asset system's step: the folder's files
// read and written as one zstd lens archive at the experiment's level), against the raw
// baseline of ZSTD_compress over the same bytes, already in memory, at the same level.
// Run alternately in one benchmark (PairedRatio.h); "size_ratio" is the archive's size
// over the raw compressed size.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "Src/Common/FileUtils.h"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t FOLDER_BYTES = 2u << 20;

// A prefab as the asset system writes one: its scene record and meta file (text-like,
// about 2:1) and a few images whose pixels compress little.
struct PrefabFolder {
    PrefabFolder() : path(fs::temp_directory_path() / ("upload-pack-bench-" + std::to_string(::getpid()))) {
        std::mt19937 random(7);
        const std::pair<const char*, std::size_t> files[] = {{"scene.scn", FOLDER_BYTES / 2},
                                                             {"meta.bin", 4096},
                                                             {"Textures/a.png", FOLDER_BYTES / 4},
                                                             {"Textures/b.png", FOLDER_BYTES / 4 - 4096}};
        for (const auto& [name, size] : files) {
            const bool picture = std::string(name).find(".png") != std::string::npos;
            std::vector<char> bytes(size);
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = picture ? static_cast<char>(random() % 4 ? random() : 0)
                                   : static_cast<char>(random() % 3 == 0 ? random() : "SceneObject "[i % 12]);
            fs::create_directories((path / name).parent_path());
            std::ofstream(path / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
    }
    ~PrefabFolder() { fs::remove_all(path); }
    fs::path path;
    std::vector<char> all;
};

void BM_PackPrefabForUpload(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    PrefabFolder folder;
    const std::string archive = folder.path.string() + ".lns";
    std::vector<char> compressed(ZSTD_compressBound(folder.all.size()));
    std::size_t rawSize = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                if (!BV::FileUtils::compressPathToLns(folder.path.string(), archive, level))
                    state.SkipWithError("packing failed");
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                rawSize =
                    ZSTD_compress(compressed.data(), compressed.size(), folder.all.data(), folder.all.size(), level);
            });
        });
    const auto archiveSize = static_cast<double>(fs::file_size(archive));
    state.counters["size_ratio"] = rawSize > 0 ? archiveSize / static_cast<double>(rawSize) : 0.0;
    fs::remove(archive);
}

}  // namespace

BENCHMARK(BM_PackPrefabForUpload)->Arg(1)->Arg(19)->UseManualTime()->Unit(benchmark::kMillisecond);
