// The lens catalogue's heavy steps against their raw library calls: reading a
// 1,000-lens list answer against nlohmann's parse of the same text alone, and
// checking a cached 20 MB lens (versions 2 and 1) against SHA-256 of the file
// alone.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <nlohmann/json.hpp>
#include <random>

#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/LensCatalogue/internal/ChecksumParts.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/LensListReader.h"
#include "bench/support/PairedRatio.h"
#include "lns/LZCompressor.h"
#include "testing/base/TempFolder.h"
#include "testing/network/TestCertificates.h"

namespace {

QByteArray lensListAnswer(int count) {
    nlohmann::json lenses = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000000 + i);
        lenses.push_back({{"unlockable_id", id},
                          {"lens_name", "Lens number " + id},
                          {"user_display_name", "Creator " + id},
                          {"icon_url", "https://cdn.example/icons/" + id + ".png"},
                          {"thumbnail_media_url", "https://cdn.example/thumbs/" + id + ".webp"},
                          {"deeplink", "https://quor.com/unlock/?type=QUORCODE&uuid=" + id},
                          {"obfuscated_user_slug", "slug" + id},
                          {"image_sequence",
                           {{"url_pattern", "https://cdn.example/seq/" + id + "/%d.webp"},
                            {"size", 24},
                            {"frame_interval_ms", 40}}}});
    }
    return QByteArray::fromStdString(nlohmann::json{{"lenses", lenses}}.dump());
}

void BM_ReadLensList(benchmark::State& state) {
    const QByteArray answer = lensListAnswer(1000);
    VCam::LensCache cache;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                VCam::LensListRead read = VCam::readLensList(answer, cache);
                benchmark::DoNotOptimize(read.lenses.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                nlohmann::json parsed = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size());
                benchmark::DoNotOptimize(&parsed);
            });
        });
}
BENCHMARK(BM_ReadLensList)->UseManualTime();

// A 20 MB lens of 40 entries that do not compress, signed by a throwaway key; LZ4 (the
// container's fast path, decoded whole) or zstd (streamed a piece at a time).
struct SignedLens {
    explicit SignedLens(std::int32_t algorithm) {
        std::mt19937 random(7);
        std::vector<std::uint8_t> bytes(20u << 20);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        std::vector<LNS::Entry> entries;
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() / 40);
        for (std::uint32_t i = 0; i < 40; ++i) {
            LNS::Entry entry;
            entry.name = "entry" + std::to_string(i);
            entry.offset = i * size;
            entry.size = size;
            entries.push_back(entry);
        }
        std::vector<std::uint8_t> archive;
        LNSCompressorConfig config;
        config.algorithm = algorithm;
        LNS::LZCompressor(config).compress(bytes, entries, archive);
        path = QString::fromStdString(dir.file("lens.lns"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
        file.close();
        const QString v2 = VCam::ChecksumValidator::contentDigest(path, 2);
        const QString v1 = VCam::ChecksumValidator::contentDigest(path, 1);
        signatureV2 = key.signHash(QCryptographicHash::hash((v2 + "1").toUtf8(), QCryptographicHash::Sha384));
        signatureV1 = key.signHash(QCryptographicHash::hash((v1 + "1").toUtf8(), QCryptographicHash::Sha384));
    }
    QuorTesting::TempFolder dir;
    QString path;
    QuorTesting::TestSigningKey key;
    QString signatureV1, signatureV2;
};

SignedLens& signedLens(std::int32_t algorithm) {
    static SignedLens lz4(LNS::AlgorithmCode::LZ4);
    static SignedLens zstd(LNS::AlgorithmCode::ZSTD);
    return algorithm == LNS::AlgorithmCode::ZSTD ? zstd : lz4;
}

double hashFileAlone(const QString& path) {
    return BenchSupport::secondsOf([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        benchmark::DoNotOptimize(hash.result().constData());
    });
}

void BM_CheckCachedLens(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    SignedLens& lens = signedLens(static_cast<std::int32_t>(state.range(1)));
    const QString& signature = version == 2 ? lens.signatureV2 : lens.signatureV1;
    const QString key = lens.key.publicKeyBase64();
    if (!VCam::ChecksumValidator::validate("1", lens.path, signature, version, key)) {
        state.SkipWithError("the fixture lens does not pass its own check");
        return;
    }
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                benchmark::DoNotOptimize(VCam::ChecksumValidator::validate("1", lens.path, signature, version, key));
            });
        },
        [&] { return hashFileAlone(lens.path); });
}
// Arguments: signature version, archive algorithm.
BENCHMARK(BM_CheckCachedLens)
    ->Args({2, LNS::AlgorithmCode::LZ4})
    ->Args({1, LNS::AlgorithmCode::LZ4})
    ->Args({1, LNS::AlgorithmCode::ZSTD})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
