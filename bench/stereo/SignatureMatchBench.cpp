// The signature sort against std::sort, and the fast matcher's merge over
// five pattern levels against an unordered_map join of the same signatures,
// run alternately.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVFastMatch.h"
#include "src/PellinCV/Depth/ORVFeatureExtractor.h"
#include "src/PellinCV/Depth/ORVSignatureSort.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

std::vector<ORV_STEREO::ORVSignatureRecord> randomRecords() {
    std::mt19937_64 random(11);
    std::vector<ORV_STEREO::ORVSignatureRecord> records(WIDTH * HEIGHT);
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        records[i].setKey(random());
        records[i].x = static_cast<std::int16_t>(i % WIDTH);
        records[i].y = static_cast<std::int16_t>(i / WIDTH);
    }
    return records;
}

void BM_RadixSortSignatures(benchmark::State& state) {
    static const std::vector<ORV_STEREO::ORVSignatureRecord> source = randomRecords();
    std::vector<ORV_STEREO::ORVSignatureRecord> ours, theirs;
    BenchSupport::runPaired(
        state,
        [&] {
            ours = source;
            return BenchSupport::secondsOf(
                [&] { ORV_STEREO::SortSignatureRecords(ours.data(), ours.data() + ours.size()); });
        },
        [&] {
            theirs = source;
            return BenchSupport::secondsOf([&] {
                std::sort(theirs.begin(), theirs.end(), [](const auto& l, const auto& r) { return l.key() < r.key(); });
            });
        });
}
BENCHMARK(BM_RadixSortSignatures)->UseManualTime();

// The joined rows of the baseline: each level's signatures of the first
// picture in a hash map, probed with the second picture's.
int hashJoin(const ORV_STEREO::ORVImgHashVec& a, const ORV_STEREO::ORVImgHashVec& b, std::vector<cv::Vec4i>& rows) {
    rows.clear();
    std::unordered_map<std::uint64_t, std::pair<int, int>> index;
    for (std::size_t level = 0; level < a.hashes.size(); ++level) {
        index.clear();
        const ORV_STEREO::ORVSignatureRecord* la = a.hashes[level].list();
        for (std::int64_t i = 0; i < a.hashes[level].numSignatures; ++i)
            index.emplace(la[i].key(), std::pair<int, int>(la[i].x, la[i].y));
        const ORV_STEREO::ORVSignatureRecord* lb = b.hashes[level].list();
        for (std::int64_t i = 0; i < b.hashes[level].numSignatures; ++i) {
            const auto found = index.find(lb[i].key());
            if (found != index.end())
                rows.emplace_back(found->second.first, found->second.second, lb[i].x, lb[i].y);
        }
    }
    return static_cast<int>(rows.size());
}

void BM_FastMatch(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;
    cv::Mat big(HEIGHT + 8, WIDTH + 8, CV_8UC3);
    cv::randu(big, 0, 256);
    const ORV_STEREO::ORVFeatureExtractor extractor({5, 7, 9, 11, 21}, {5, 5, 9, 11, 45}, 3);
    ORV_STEREO::ORVImgHashVec a, b;
    extractor.ExtractFeatures(big(cv::Rect(0, 0, WIDTH, HEIGHT)), a, cv::Matx33f::eye(), true);
    extractor.ExtractFeatures(big(cv::Rect(5, 2, WIDTH, HEIGHT)), b, cv::Matx33f::eye(), true);
    ORV_STEREO::ORVFastMatch matcher;
    std::vector<cv::Vec4i> joined;
    int matched = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // Merge only: no Hamming check, as in the join.
            return BenchSupport::secondsOf([&] { matched = matcher.Match(a, b, -1, nullptr).rows; });
        },
        [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(hashJoin(a, b, joined)); }); });
    state.counters["matches"] = matched;
}
BENCHMARK(BM_FastMatch)->UseManualTime();

}  // namespace
