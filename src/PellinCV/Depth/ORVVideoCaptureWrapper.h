#pragma once
// The stereo engine's reader of recorded stereo videos: opens a recording
// only when it reports a usable frame rate and frame count, and answers the
// position properties (time, frame index, frame count) from its own frame
// counting, never from the decoder.

#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>

#include "src/PellinCV/Depth/OpenCVWrapper.h"

namespace ORV_STEREO {

class ORVVideoCaptureWrapper {
public:
    ORVVideoCaptureWrapper() = default;
    explicit ORVVideoCaptureWrapper(std::shared_ptr<IVideoMetadataProbe> probe) : m_reader(std::move(probe)) {}

    // False (with a DEBUG1 line) when the file does not open, or opens with a
    // frame count of 0 or a frame rate of 0 (it then stays open).
    bool openFile(const std::string& path);
    bool isOpened() const { return m_reader.isOpened(); }
    bool set(int property, double value) { return m_reader.set(property, value); }
    // 0: milliseconds of the next frame; 1: the frame index; 7: the count
    // stored at opening; others: the decoder's value.
    double get(int property) const;
    double getTimestampMs() const;
    int getFrameIndex() const { return m_reader.getCurrentFrameIndex(); }
    bool grab() { return m_reader.grab(); }
    ORVVideoCaptureWrapper& operator>>(cv::Mat& image);
    void release() { m_reader.release(); }

    int frameCount() const { return m_frameCount; }
    double fps() const { return m_fps; }

private:
    OpenCVWrapper m_reader;
    int m_frameCount = 0;
    double m_fps = 0;
};

}  // namespace ORV_STEREO
