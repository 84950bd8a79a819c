#pragma once
// The stereo SDK's video file reader: decodes frames in order with OpenCV's
// video capture, counts the frames it hands out, and takes frame rate and
// frame count from the platform's metadata instead of the decoder. It only
// moves forward: a seek decodes and drops the frames up to the target, a seek
// backwards does nothing.

#include <opencv2/core/mat.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "src/PellinCV/Depth/VideoMetadataProbe.h"

namespace ORV_STEREO {

namespace VideoReaderLimits {
// The longest wait for the metadata at opening.
constexpr std::chrono::seconds METADATA_WAIT{3};
}  // namespace VideoReaderLimits

class OpenCVWrapper {
public:
    OpenCVWrapper();
    explicit OpenCVWrapper(std::shared_ptr<IVideoMetadataProbe> probe);
    ~OpenCVWrapper();
    OpenCVWrapper(const OpenCVWrapper&) = delete;
    OpenCVWrapper& operator=(const OpenCVWrapper&) = delete;

    // On success the frame index is 0 and the metadata has been asked for
    // (waiting at most METADATA_WAIT). Frame rate and count stay as they were
    // when it does not come.
    bool open(const std::string& path);
    bool isOpened() const;
    // Property 1 (frame position): forward seek, always true. Others: the
    // capture's own set.
    bool set(int property, double value);
    // The capture's own value, for every property.
    double get(int property) const;
    // Reads and drops one frame; the index grows by one. Always true.
    bool grab();
    // The next frame (empty past the end); the index grows by one. Always true.
    bool operator>>(cv::Mat& image);
    int getCurrentFrameIndex() const;
    // Closes the capture; rate, count and index keep their values.
    void release();
    double getFps() const;
    int getFrameCount() const;
    // Reads the metadata of `path` into the two outputs.
    void init(const std::string& path, double& frameRate, int& frameCount);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The frame count of a duration at a rate: S x rate + 0.5 truncated, as
// (S + 1 / (2 x rate)) x rate; 0 when that is not a usable count.
int frameCountOf(double durationSeconds, double frameRate);

}  // namespace ORV_STEREO
