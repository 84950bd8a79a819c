#pragma once
// 16-bit signed gradients (a Sobel derivative, 1 or 3 channels) to one byte
// each: linear around 127 up to a threshold, logarithmic beyond it, so
// gradients of very different strength share one byte scale.

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>

namespace ORV_STEREO {

namespace LogSobelTable {
constexpr int SIZE = 2048;
constexpr int OFFSET = 1024;  // the entry of gradient v is at v + OFFSET
}  // namespace LogSobelTable

class ORVLogSobel {
public:
    // Builds the table unless it is built for exactly these parameters.
    // Shifts outside 0..30 are refused (cv::Error::StsAssert).
    void Initialize(int threshold, int shift);
    // `destination` must already be 8-bit with the source's rows, columns and
    // channels (cv::Error::StsAssert otherwise); a source that is not 16-bit
    // signed with 1 or 3 channels throws std::runtime_error. Gradients
    // outside -1024..1023 take the table's end entries.
    void Compute(const cv::Mat& source, cv::Mat& destination, int threshold, int shift);

    const std::array<std::uint8_t, LogSobelTable::SIZE>& table() const { return m_table; }

private:
    bool m_initialized = false;
    int m_threshold = 0;
    int m_shift = 0;
    std::array<std::uint8_t, LogSobelTable::SIZE> m_table{};
};

}  // namespace ORV_STEREO
