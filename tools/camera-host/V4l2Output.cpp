/*
 * Sets up a video output device for packed RGB frames of one size and passes frames to it with
 * plain writes. open fixes the size and must succeed before write can. The descriptor is -1 while
 * no device is open, which write and the destructor both check.
 */
#include "tools/camera-host/V4l2Output.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace QuorCameraHost {

V4l2Output::~V4l2Output() {
    if (fd >= 0)
        ::close(fd);
}

bool V4l2Output::open(const std::string& devicePath, size_t w, size_t h, std::string& error) {
    fd = ::open(devicePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = devicePath + ": " + std::strerror(errno);
        return false;
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = uint32_t(w);
    format.fmt.pix.height = uint32_t(h);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    format.fmt.pix.bytesperline = uint32_t(w * 3);
    format.fmt.pix.sizeimage = uint32_t(w * h * 3);
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    if (::ioctl(fd, VIDIOC_S_FMT, &format) != 0) {
        error = devicePath + " is not a video output device (" + std::strerror(errno) + ")";
        ::close(fd);
        // Back to -1, so that the destructor does not close the descriptor a second time and write
        // refuses frames.
        fd = -1;
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool V4l2Output::write(const Frame& frame) {
    if (fd < 0 || frame.width != width || frame.height != height || frame.rgb.size() != width * height * 3)
        return false;
    ssize_t n = ::write(fd, frame.rgb.data(), frame.rgb.size());
    // A short write counts as a failure, and so does the -1 of an error.
    return n == ssize_t(frame.rgb.size());
}

}  // namespace QuorCameraHost
