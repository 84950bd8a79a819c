/*
 * Keeps the frame rate and count read at opening and works out the time position from the reader's
 * current frame index and that stored rate, so openFile must succeed before a time is asked for.
 */
#include "src/PellinCV/Depth/ORVVideoCaptureWrapper.h"

#include <opencv2/videoio.hpp>

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

bool ORVVideoCaptureWrapper::openFile(const std::string& path) {
    if (!m_reader.open(path)) {
        STEREO_LOG(logDEBUG1) << "open file failed - " << path;
        return false;
    }
    m_fps = m_reader.getFps();
    m_frameCount = m_reader.getFrameCount();
    // A zero rate is refused because getTimestampMs divides by it.
    if (m_frameCount == 0 || m_fps == 0.0) {
        STEREO_LOG(logDEBUG1) << "bad fps or frame count";
        return false;
    }
    STEREO_LOG(logDEBUG1) << "video opened successfully";
    return true;
}

// At 30 frames per second, frame index 45 gives 45 / 30 * 1000 = 1500 ms.
double ORVVideoCaptureWrapper::getTimestampMs() const {
    return static_cast<double>(m_reader.getCurrentFrameIndex()) / m_fps * 1000.0;
}

double ORVVideoCaptureWrapper::get(int property) const {
    switch (property) {
        case cv::CAP_PROP_POS_MSEC: return getTimestampMs();
        case cv::CAP_PROP_POS_FRAMES: return static_cast<double>(m_reader.getCurrentFrameIndex());
        case cv::CAP_PROP_FRAME_COUNT: return static_cast<double>(m_frameCount);
        default: return m_reader.get(property);
    }
}

ORVVideoCaptureWrapper& ORVVideoCaptureWrapper::operator>>(cv::Mat& image) {
    m_reader >> image;
    return *this;
}

}  // namespace ORV_STEREO
