// The module behind IOpenCVFiles: OpenCV's image codecs and video capture, linked here
// only, so that they load with the module and not with every program.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "Src/Image/OpenCV/Files/IOpenCVFiles.h"

namespace BV {
namespace {

// Owns one cv::VideoCapture and passes each call straight to it, so the file is closed by release
// or when the object is destroyed.
class VideoFileCaptureImpl final : public IVideoFileCapture {
public:
    bool open(const std::string& path, int apiPreference) override { return capture_.open(path, apiPreference); }
    bool isOpened() const override { return capture_.isOpened(); }
    bool set(int property, double value) override { return capture_.set(property, value); }
    double get(int property) const override { return capture_.get(property); }
    void read(cv::Mat& image) override { capture_ >> image; }
    void release() override { capture_.release(); }

private:
    cv::VideoCapture capture_;
};

// Holds no state of its own, which lets one shared instance serve every caller. OpenCV's
// exceptions pass through uncaught.
class OpenCVFilesImpl final : public IOpenCVFiles {
public:
    cv::Mat decode(cv::InputArray bytes, int flags) override { return cv::imdecode(bytes, flags); }
    bool encode(const std::string& extension, cv::InputArray image, std::vector<unsigned char>& bytes,
                const std::vector<int>& parameters) override {
        return cv::imencode(extension, image, bytes, parameters);
    }
    cv::Mat read(const std::string& path, int flags) override { return cv::imread(path, flags); }
    bool write(const std::string& path, cv::InputArray image, const std::vector<int>& parameters) override {
        return cv::imwrite(path, image, parameters);
    }
    // Each call makes a separate capture that the caller owns.
    std::unique_ptr<IVideoFileCapture> makeVideoCapture() override { return std::make_unique<VideoFileCaptureImpl>(); }
};

}  // namespace
}  // namespace BV

// C linkage keeps the symbol's name unmangled, so that it matches ENTRY_POINT, and default
// visibility keeps it exported even in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) BV::IOpenCVFiles* quor_opencv_files() {
    // Built on the first call; later calls return the same pointer, which callers must not delete.
    static BV::OpenCVFilesImpl files;
    return &files;
}
