/*
 * Captures frames from Linux video devices through V4L2 and delivers them as BGRA pixel buffers.
 * Probing opens a node briefly to read its name and formats; later use goes through open(),
 * start(), stop() and close(), in that order. start() sets the format, maps and queues the
 * driver's buffers, turns the stream on and launches a thread, which waits for a filled buffer,
 * converts it, gives it back to the driver and hands the picture on. A pipe wakes that thread when
 * stop() is called, and stop() alone releases the stream's resources, even after the thread has
 * ended with a failure.
 */
#include "platform/capture/internal/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace Platform::Capture {

namespace {

// A signal can interrupt the call before it has done its work; the call is then repeated, so
// callers see only real errors.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

uint8_t clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Four source bytes Y0 U Y1 V carry two pixels that share one colour pair. Source rows may be
// padded, while output rows are packed at width x 4. The factors are scaled by 256, and adding 128
// before the shift rounds. White, Y = 235 with neutral colour, gives (298 * 219 + 128) >> 8 = 255,
// and black, Y = 16, gives 0.
void convertYuyvToBgra(const uint8_t* yuyv, int width, int height, size_t sourceBytesPerRow, uint8_t* bgra) {
    // BT.601 limited range, fixed point.
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = yuyv + y * sourceBytesPerRow;
        uint8_t* d = bgra + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x + 1 < width + 1 && x < width; x += 2) {
            int y0 = s[0] - 16, u = s[1] - 128, y1 = s[2] - 16, v = s[3] - 128;
            // With an odd width the last group yields only its first pixel, which keeps the write
            // inside the row.
            for (int k = 0; k < 2 && x + k < width; ++k) {
                int c = 298 * (k ? y1 : y0);
                // Strong colours overshoot the byte range in either direction, hence the clamp on
                // each channel.
                d[0] = clamp((c + 516 * u + 128) >> 8);
                d[1] = clamp((c - 100 * u - 208 * v + 128) >> 8);
                d[2] = clamp((c + 409 * v + 128) >> 8);
                d[3] = 255;
                d += 4;
            }
            s += 4;
        }
    }
}

namespace {
// The manager has to stay the first member: libjpeg hands back a pointer to it, and
// jpegErrorExit() casts that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// libjpeg does not allow this handler to return, so it jumps back to the setjmp in
// decodeMjpegToBgra().
void jpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegSilence(j_common_ptr) {}
}  // namespace

// Fills bgra, which must hold width x height x 4 bytes, and returns true only for an undamaged
// image of exactly that size. On false the output may be partly written.
bool decodeMjpegToBgra(const uint8_t* jpeg, size_t size, int width, int height, uint8_t* bgra) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegErrorExit;
    error.manager.output_message = jpegSilence;
    // Fatal errors in the libjpeg calls below land here. The jump must be set before the first of
    // them, and `info` starts zeroed so that it can be destroyed even if creating it failed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    // The size in the stream decides how much gets written, so a mismatch is refused before any
    // row reaches the caller's buffer.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || static_cast<int>(info.image_width) != width ||
        static_cast<int>(info.image_height) != height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Set after the header, whose reading picks a default, and before decompression starts. Rows
    // then come out as BGRA with no further conversion.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bgra + static_cast<size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // A cut or damaged stream only warns (and is filled with grey): refuse it.
    bool clean = error.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
    return clean;
}

// Returns null for a node that cannot be opened or queried, or that lacks capture or streaming. A
// node listing no discrete sizes still yields a camera, but its table is empty and start() refuses
// it.
std::shared_ptr<V4l2Camera> V4l2Camera::probe(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    v4l2_capability caps{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &caps) < 0) {
        ::close(fd);
        return nullptr;
    }
    // One device can expose several nodes. `capabilities` covers the device as a whole and
    // `device_caps` just this node, so the latter is preferred where the driver fills it in.
    uint32_t deviceCaps = caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities;
    if (!(deviceCaps & V4L2_CAP_VIDEO_CAPTURE) || !(deviceCaps & V4L2_CAP_STREAMING)) {
        ::close(fd);
        return nullptr;
    }
    std::vector<Format> formats;
    // YUYV sizes are listed first, which makes one of them the default at index 0 when the device
    // has any.
    for (uint32_t fourcc : {uint32_t(V4L2_PIX_FMT_YUYV), uint32_t(V4L2_PIX_FMT_MJPEG)}) {
        for (uint32_t i = 0;; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = fourcc;
            // The driver reports the end of its list as an error, so a failed call ends the loop.
            // Ranges of sizes, as opposed to single ones, are not listed.
            if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0 || size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
            Format f;
            f.fourcc = fourcc;
            f.format.width = static_cast<int32_t>(size.discrete.width);
            f.format.height = static_cast<int32_t>(size.discrete.height);
            double low = 0, high = 0;
            for (uint32_t k = 0;; ++k) {
                v4l2_frmivalenum interval{};
                interval.index = k;
                interval.pixel_format = fourcc;
                interval.width = size.discrete.width;
                interval.height = size.discrete.height;
                if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0 ||
                    interval.type != V4L2_FRMIVAL_TYPE_DISCRETE || !interval.discrete.numerator)
                    break;
                // A rate is the interval turned over: 1/30 s gives 30. The fraction of the fastest
                // rate is kept as it is, because start() passes it back to the driver and a rate
                // such as 30000/1001 has no exact decimal form.
                double fps = double(interval.discrete.denominator) / interval.discrete.numerator;
                if (!high || fps > high) {
                    high = fps;
                    f.intervalNumerator = interval.discrete.numerator;
                    f.intervalDenominator = interval.discrete.denominator;
                }
                low = low ? std::min(low, fps) : fps;
            }
            if (high)
                f.format.videoSupportedFrameRateRanges.push_back({low, high});
            formats.push_back(f);
        }
    }
    ::close(fd);
    // The card name sits in a fixed array, so the length is bounded by the array as well as by a
    // terminator.
    std::string name(reinterpret_cast<const char*>(caps.card),
                     strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
    return std::shared_ptr<V4l2Camera>(new V4l2Camera(path, name, std::move(formats)));
}

std::vector<DevicePtr> listV4l2Cameras() {
    std::vector<DevicePtr> list;
    for (int i = 0; i < 64; ++i) {
        std::string path = "/dev/video" + std::to_string(i);
        // Node numbers can have gaps, so a missing one is skipped rather than taken as the end.
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        if (auto camera = V4l2Camera::probe(path))
            list.push_back(camera);
    }
    return list;
}

V4l2Camera::V4l2Camera(std::string path, std::string name, std::vector<Format> formats)
    : path(std::move(path)), name(std::move(name)), formatList(std::move(formats)) {}

// stop() goes first because it needs the open descriptor to turn the stream off and free the
// buffers.
V4l2Camera::~V4l2Camera() {
    stop();
    close();
}

std::vector<DeviceFormat> V4l2Camera::formats() const {
    std::vector<DeviceFormat> list;
    for (auto& f : formatList)
        list.push_back(f.format);
    return list;
}

void V4l2Camera::setActiveFormat(size_t index) {
    std::lock_guard lock(mutex);
    if (index < formatList.size())
        active = index;
}

std::optional<size_t> V4l2Camera::activeFormat() const {
    std::lock_guard lock(mutex);
    return active;
}

// Opening twice keeps the first descriptor. It is non-blocking, which lets the thread wait in
// poll() instead of in the read.
bool V4l2Camera::open() {
    std::lock_guard lock(mutex);
    if (fd >= 0)
        return true;
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
}

// Does not end a running stream, so stop() has to come first.
void V4l2Camera::close() {
    std::lock_guard lock(mutex);
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// On failure the buffers mapped so far stay in the list, and start() calls unmapBuffers() to
// release them.
bool V4l2Camera::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant a different count than asked. Two is the least that lets it fill one
    // buffer while the other is being converted.
    if (xioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
        return false;
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0)
            return false;
        void* address = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (address == MAP_FAILED)
            return false;
        // Pushed in index order, so a buffer's index from the driver is also its place in this
        // list; loop() relies on that.
        buffers.push_back({address, buffer.length});
        if (xioctl(fd, VIDIOC_QBUF, &buffer) < 0)
            return false;
    }
    return true;
}

// The mappings go first, as a driver may refuse to free buffers still in use. The request's count
// of zero then frees them, which lets a later start() set another format.
void V4l2Camera::unmapBuffers() {
    for (auto& m : buffers)
        ::munmap(m.address, m.length);
    buffers.clear();
    if (fd >= 0) {
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(fd, VIDIOC_REQBUFS, &request);
    }
}

bool V4l2Camera::start(FrameHandler onFrame, FailureHandler onFailure) {
    stop();
    std::lock_guard lock(mutex);
    if (fd < 0 || formatList.empty())
        return false;
    Format format = formatList[active.value_or(0)];
    v4l2_format pixelFormat{};
    pixelFormat.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    pixelFormat.fmt.pix.width = format.format.width;
    pixelFormat.fmt.pix.height = format.format.height;
    pixelFormat.fmt.pix.pixelformat = format.fourcc;
    pixelFormat.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may succeed yet adjust the request to something it supports, so the answer is
    // compared with what was asked.
    if (xioctl(fd, VIDIOC_S_FMT, &pixelFormat) < 0 || pixelFormat.fmt.pix.pixelformat != format.fourcc ||
        int(pixelFormat.fmt.pix.width) != format.format.width ||
        int(pixelFormat.fmt.pix.height) != format.format.height)
        return false;
    if (format.fourcc == V4L2_PIX_FMT_YUYV && pixelFormat.fmt.pix.bytesperline)
        format.format.width = static_cast<int32_t>(pixelFormat.fmt.pix.width);
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parameters.parm.capture.timeperframe.numerator = format.intervalNumerator;
    parameters.parm.capture.timeperframe.denominator = format.intervalDenominator;
    xioctl(fd, VIDIOC_S_PARM, &parameters);  // a device may keep its own rate
    if (!mapBuffers()) {
        unmapBuffers();
        return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd, VIDIOC_STREAMON, &type) < 0 || ::pipe2(stopPipe, O_CLOEXEC) < 0) {
        unmapBuffers();
        return false;
    }
    // The converter needs the row length the driver chose.
    format.intervalNumerator = pixelFormat.fmt.pix.bytesperline ? pixelFormat.fmt.pix.bytesperline
                                                                : static_cast<uint32_t>(format.format.width) * 2;
    thread = std::thread(&V4l2Camera::loop, this, std::move(onFrame), std::move(onFailure), format);
    return true;
}

// Joins the delivery thread, so it must be called from another one. Calling it with no stream
// running does nothing.
void V4l2Camera::stop() {
    std::thread t;
    {
        std::lock_guard lock(mutex);
        // The lock ends before the join because a handler still running may call activeFormat(),
        // which takes the mutex.
        t = std::move(thread);
        if (stopPipe[1] >= 0)
            (void)!::write(stopPipe[1], "x", 1);
    }
    if (t.joinable())
        t.join();
    std::lock_guard lock(mutex);
    // An open pipe marks a stream that still has to be taken down. The stream is turned off before
    // its buffers are unmapped, so the driver no longer writes to them.
    if (stopPipe[0] >= 0) {
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
        stopPipe[0] = stopPipe[1] = -1;
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (fd >= 0)
            xioctl(fd, VIDIOC_STREAMOFF, &type);
        unmapBuffers();
    }
}

void V4l2Camera::loop(FrameHandler onFrame, FailureHandler onFailure, Format format) {
    const int width = format.format.width, height = format.format.height;
    const size_t sourceBytesPerRow = format.intervalNumerator;  // set by start
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        // Waits for a frame or a stop for at most two seconds; a timeout is reported as a failure
        // and ends the thread.
        int ready = ::poll(fds, 2, 2000);
        if (ready < 0 && errno == EINTR)
            continue;
        // Checked before the device's state, so a requested stop is not reported as a failure.
        if (fds[1].revents)
            return;
        if (ready <= 0 || (fds[0].revents & (POLLERR | POLLHUP))) {
            onFailure(ready == 0 ? "no frame from the device" : "the device failed");
            return;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_DQBUF, &buffer) < 0) {
            // The descriptor is non-blocking: with no buffer ready after all, the loop goes back
            // to waiting.
            if (errno == EAGAIN)
                continue;
            onFailure("the device failed");
            return;
        }
        const auto* data = static_cast<const uint8_t*>(buffers[buffer.index].address);
        // Each frame gets bytes of its own: the session may still hold the last one.
        auto* bgra = new uint8_t[static_cast<size_t>(width) * height * 4];
        bool converted = true;
        if (format.fourcc == V4L2_PIX_FMT_YUYV)
            convertYuyvToBgra(data, width, height, sourceBytesPerRow, bgra);
        else
            converted = decodeMjpegToBgra(data, buffer.bytesused, width, height, bgra);
        // Returned before the handler runs, so a slow handler does not hold up the driver. `data`
        // must not be read after this, as the driver may refill it.
        xioctl(fd, VIDIOC_QBUF, &buffer);
        if (!converted) {
            delete[] bgra;
            continue;  // a broken JPEG frame is skipped
        }
        CVPixelBufferRef pixelBuffer = nullptr;
        // Runs when the last reference to the pixel buffer is dropped, which may be long after
        // this pass of the loop.
        auto release = [](void*, const void* bytes) { delete[] static_cast<const uint8_t*>(bytes); };
        if (CVPixelBufferCreateWithBytes(nullptr, width, height, kCVPixelFormatType_32BGRA, bgra,
                                         static_cast<size_t>(width) * 4, release, nullptr, nullptr,
                                         &pixelBuffer) != kCVReturnSuccess) {
            delete[] bgra;
        } else {
            // The time is taken from the steady clock after conversion, not from the driver's own
            // stamp.
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            onFrame(pixelBuffer, CMTimeMakeWithSeconds(seconds, 1000000000));
            CVPixelBufferRelease(pixelBuffer);
        }
    }
}

}  // namespace Platform::Capture
