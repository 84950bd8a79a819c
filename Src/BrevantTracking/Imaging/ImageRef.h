#pragma once
// A pixel buffer that is not owned: first byte of row 0, size, row step in bytes and
// interleaved 8-bit channels. Converts to and from cv::Mat headers without copying.

#include <opencv2/core/mat.hpp>

namespace BV {

namespace Tracking {
// Focal lengths and principal point in pixels of the decorator's frame.
struct Camera {
    float fx = 0;
    float fy = 0;
    float cx = 0;
    float cy = 0;
};
}  // namespace Tracking

namespace Detail {

template <class Byte>
struct ImageRefBase {
    Byte* data = nullptr;
    int rows = 0;
    int cols = 0;
    int step = 0;
    int channelCount = 1;

    ImageRefBase() = default;
    ImageRefBase(Byte* data, int rows, int cols) : data(data), rows(rows), cols(cols), step(cols) {}
    ImageRefBase(Byte* data, int rows, int cols, int step, int channels)
        : data(data), rows(rows), cols(cols), step(step), channelCount(channels) {}
    explicit ImageRefBase(cv::Mat const& mat)
        : data(mat.data),
          rows(mat.rows),
          cols(mat.cols),
          step(static_cast<int>(mat.step[0])),
          channelCount(mat.channels()) {}
    int channels() const { return channelCount; }
    // A header over the same memory (no copy); an empty matrix without data.
    explicit operator cv::Mat() const {
        if (!data)
            return cv::Mat();
        return cv::Mat(rows, cols, CV_8UC(channelCount), const_cast<unsigned char*>(data), static_cast<size_t>(step));
    }
};

}  // namespace Detail

using ImageCRef = Detail::ImageRefBase<unsigned char const>;
using ImageRef = Detail::ImageRefBase<unsigned char>;

}  // namespace BV
