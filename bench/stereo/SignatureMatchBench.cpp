// The signature loop against the per-test rule evaluated one test at a time,
// the signature sort against std::sort, and the fast matcher's merge over five
// pattern levels against an unordered_map join of the same signatures, run
// alternately.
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
#include "src/PellinCV/Depth/ORVImgHash.h"
#include "src/PellinCV/Depth/ORVSignatureSort.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

// Times three stages of matching by 64-bit signatures, each on random data from fixed or default
// seeds: computing a signature per pixel, sorting records by key, and joining two pictures'
// records on equal keys. Each stage has a plain counterpart that does the same job in the direct
// way. The stages do not feed each other; each benchmark prepares its own input before the clock
// starts. The random content makes equal keys by pure chance rare.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

std::vector<ORV_STEREO::ORVSignatureRecord> randomRecords() {
    std::mt19937_64 random(11);
    std::vector<ORV_STEREO::ORVSignatureRecord> records(WIDTH * HEIGHT);
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
        records[i].setKey(random());
        // Positions follow row order: record 321 gets (1, 1). Both values fit 16 bits, as they
        // stay below 320 and 240.
        records[i].x = static_cast<std::int16_t>(i % WIDTH);
        records[i].y = static_cast<std::int16_t>(i / WIDTH);
    }
    return records;
}

// The baseline: each pixel's 64 tests one at a time.
void signaturesOneByOne(const cv::Mat& view, const ORV_STEREO::ORVPatchParams& p, cv::Mat& out) {
    const int cn = view.channels();
    const auto step = static_cast<std::ptrdiff_t>(view.step[0]);
    // Byte distances from the centre pixel, worked out once since they are the same for every
    // pixel. With three channels and a step of 960, the point (1, -1) in channel 2 gives 3 - 960 +
    // 2 = -955. Offsets may be negative, so the view has to lie inside a larger picture with
    // enough margin around it.
    std::ptrdiff_t offA[64], offB[64];
    for (int t = 0; t < 64; ++t) {
        offA[t] = p.m_points1[t].x * cn + p.m_points1[t].y * step + p.m_channels1[t];
        offB[t] = p.m_points2[t].x * cn + p.m_points2[t].y * step + p.m_channels2[t];
    }
    for (int y = 0; y < view.rows; ++y) {
        const std::uint8_t* centre = view.ptr<std::uint8_t>(y);
        // Each output element is three 32-bit integers, 12 bytes, and is written as one signature
        // record. Only the key is set here, not the position.
        auto* row = reinterpret_cast<ORV_STEREO::ORVSignatureRecord*>(out.ptr(y));
        for (int x = 0; x < view.cols; ++x, centre += cn) {
            std::uint64_t bits = 0;
            // The difference is signed: 10 against 20 gives -10, which is below a threshold of 0
            // and sets the bit.
            for (int t = 0; t < 64; ++t)
                if (int{centre[offA[t]]} - int{centre[offB[t]]} < int{p.m_thresholds[t]})
                    bits |= std::uint64_t{1} << ORV_STEREO::signatureBitOfTest(t);
            row[x].setKey(bits);
        }
    }
}

void BM_SignatureLoop(benchmark::State& state) {
    cv::Mat image(HEIGHT, WIDTH, CV_8UC3);
    cv::randu(image, 0, 256);
    ORV_STEREO::ORVPatchParams pattern;
    pattern.Initialize(9, 9, 3, ORV_STEREO::PATCH_EDGE_NONE, 5.0f);
    const ORV_STEREO::ORVPatchParams p(pattern, cv::Matx33f::eye());
    const int r = p.m_halfSize;
    // Leaves a border of r pixels on each side, so that tests at the window's edge still read
    // inside the image. With r = 4 the window would be 312 x 232.
    const cv::Rect roi(r, r, WIDTH - 2 * r, HEIGHT - 2 * r);
    // Only a header over the image's own pixels, so it keeps the full row step and the border
    // stays reachable from it. A clone would lose both.
    const cv::Mat view = image(roi);
    ORV_STEREO::ORVImgHash hash;
    hash.sigRoi = cv::Mat(roi.size(), CV_32SC3);
    cv::Mat baseline(roi.size(), CV_32SC3);
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { hash.ComputeSig(view, p, roi); }); },
        [&] { return BenchSupport::secondsOf([&] { signaturesOneByOne(view, p, baseline); }); });
}
BENCHMARK(BM_SignatureLoop)->UseManualTime();

void BM_RadixSortSignatures(benchmark::State& state) {
    static const std::vector<ORV_STEREO::ORVSignatureRecord> source = randomRecords();
    std::vector<ORV_STEREO::ORVSignatureRecord> ours, theirs;
    BenchSupport::runPaired(
        state,
        [&] {
            // The sort works in place, so each round needs a new unsorted copy, or later rounds
            // would sort data already in order. The copy is made outside the measured time.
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
        // Emptied for each level, so a signature can only meet one of the same level. The loop
        // follows the first picture's levels, and the second must have at least as many.
        index.clear();
        const ORV_STEREO::ORVSignatureRecord* la = a.hashes[level].list();
        // emplace keeps the first record of a key and ignores later ones. A key held twice by the
        // first picture and three times by the second therefore gives three rows, not six.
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
    // Two overlapping windows of one random picture, shifted by (5, 2): what the second has at
    // (10, 10) the first has at (15, 12). The 8 spare pixels each way make room for the shift, and
    // true matches exist wherever the windows overlap.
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
