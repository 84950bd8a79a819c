#pragma once
// Per-pixel 24-bit signatures of an 8-bit three-channel image: each bit is
// one fixed comparison between two channel samples of the 3 x 5 (pattern 0)
// or 3 x 3 (pattern 1) neighbourhood. The matcher compares them by Hamming
// distance. The input must be a view whose surrounding image supplies one row
// above and below, one column left and three (pattern 0) or one (pattern 1)
// right of every pixel.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdint>

namespace ORV_STEREO {

namespace Signature {
constexpr int BITS = 24;
struct Sample {
    int dy, dx, channel;
};
struct Comparison {
    Sample first, second;
    int margin;  // bit = first - second < margin
};
// The comparisons of pattern 0 and pattern 1, bit 0 first.
const Comparison* pattern(int number);
}  // namespace Signature

// The row body of ComputeSig: call k computes rows
// [min(k * chunk, rows), min((k + 1) * chunk, rows)) with chunk = ceil(rows / n),
// writing only those rows of `output` (already of the input's size and type).
class ComputeSigParallel1 : public cv::ParallelLoopBody {
public:
    ComputeSigParallel1(int numThreads, const cv::Mat& input, cv::Mat& output, int pattern, bool flip);
    ~ComputeSigParallel1() override;
    void operator()(const cv::Range& range) const override;

private:
    cv::Mat m_input;
    cv::Mat m_output;  // shares the caller's data
    int m_pattern;
    bool m_flip;
    int m_numThreads;
    int m_chunk;
};

// `output` (re)created as 8-bit three channels of the input's size unless it
// already is; `pattern` 0 selects pattern 0, any other value pattern 1;
// `flip` mirrors the neighbourhood vertically (rows above and below swap).
void ComputeSig(cv::Mat& input, cv::Mat& output, int pattern, bool flip);

// The signature of one pixel by the table, for checking the row kernels.
std::uint32_t signatureOf(const cv::Mat& input, int y, int x, int pattern, bool flip);

}  // namespace ORV_STEREO
