#include "src/PellinCV/Depth/OpenCVWrapper.h"

#include <opencv2/videoio.hpp>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

namespace {

// Owned jointly by the waiting reader and the completion, so a completion
// that comes after the wait writes here and nowhere else.
struct MetadataWait {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
    std::optional<VideoMetadata> metadata;
};

}  // namespace

int frameCountOf(double durationSeconds, double frameRate) {
    if (!(frameRate > 0) || !std::isfinite(frameRate) || !std::isfinite(durationSeconds))
        return 0;
    const double count = (durationSeconds + 1.0 / (2.0 * frameRate)) * frameRate;
    if (!(count >= 0) || count >= static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(count);
}

struct OpenCVWrapper::Impl {
    int frameCount = 0;
    double frameRate = 0;
    // Made at the first opening: the codecs module loads with it.
    std::unique_ptr<BV::IVideoFileCapture> capture;
    int currentFrameIndex = 0;
    std::shared_ptr<IVideoMetadataProbe> probe;

    bool isOpened() const { return capture && capture->isOpened(); }

    void release() {
        if (capture)
            capture->release();
    }

    // The next frame (empty when none came); the index grows by one.
    void read(cv::Mat& image) {
        if (capture)
            capture->read(image);
        else
            image.release();
        ++currentFrameIndex;
    }

    // One frame decoded and dropped; false when none came.
    bool skipFrame() {
        cv::Mat scratch;
        read(scratch);
        return !scratch.empty();
    }
};

OpenCVWrapper::OpenCVWrapper() : OpenCVWrapper(makePlatformVideoMetadataProbe()) {}

OpenCVWrapper::OpenCVWrapper(std::shared_ptr<IVideoMetadataProbe> probe) : impl_(std::make_unique<Impl>()) {
    impl_->probe = std::move(probe);
    STEREO_LOG(logDEBUG1) << "Using OpenCV for video decoding";
}

OpenCVWrapper::~OpenCVWrapper() { impl_->release(); }

bool OpenCVWrapper::open(const std::string& path) {
    // FFmpeg only: the other back ends (GStreamer, image sequences) would try the file first.
    if (!impl_->capture)
        impl_->capture = BV::openCVFiles().makeVideoCapture();
    if (!impl_->capture->open(path, cv::CAP_FFMPEG))
        return false;
    impl_->currentFrameIndex = 0;
    init(path, impl_->frameRate, impl_->frameCount);
    return true;
}

bool OpenCVWrapper::isOpened() const { return impl_->isOpened(); }

bool OpenCVWrapper::set(int property, double value) {
    if (property != cv::CAP_PROP_POS_FRAMES)
        return impl_->capture && impl_->capture->set(property, value);
    // Past the end the capture gives no frame: stop there rather than count
    // empty reads up to an arbitrary target.
    while (value > static_cast<double>(impl_->currentFrameIndex)) {
        if (!impl_->skipFrame())
            break;
    }
    return true;
}

double OpenCVWrapper::get(int property) const { return impl_->capture ? impl_->capture->get(property) : 0.0; }

bool OpenCVWrapper::grab() {
    impl_->skipFrame();
    return true;
}

bool OpenCVWrapper::operator>>(cv::Mat& image) {
    impl_->read(image);
    return true;
}

int OpenCVWrapper::getCurrentFrameIndex() const { return impl_->currentFrameIndex; }

void OpenCVWrapper::release() { impl_->release(); }

double OpenCVWrapper::getFps() const { return impl_->frameRate; }

int OpenCVWrapper::getFrameCount() const { return impl_->frameCount; }

void OpenCVWrapper::init(const std::string& path, double& frameRate, int& frameCount) {
    if (!impl_->probe)
        return;
    auto wait = std::make_shared<MetadataWait>();
    const bool started = impl_->probe->probe(path, [wait](std::optional<VideoMetadata> metadata) {
        std::lock_guard<std::mutex> guard(wait->mutex);
        wait->metadata = metadata;
        wait->done = true;
        wait->signalled.notify_all();
    });
    if (!started)
        return;
    std::unique_lock<std::mutex> lock(wait->mutex);
    if (!wait->signalled.wait_for(lock, VideoReaderLimits::METADATA_WAIT, [&] { return wait->done; }))
        return;
    if (!wait->metadata)
        return;
    frameRate = static_cast<double>(wait->metadata->nominalFrameRate);
    frameCount = frameCountOf(wait->metadata->durationSeconds, frameRate);
}

}  // namespace ORV_STEREO
