#include "platform/coreimage/FaceDetector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace Platform::CoreImage {

namespace {

constexpr const char* DEFAULT_CASCADE_FOLDER = "/usr/share/opencv4/haarcascades";

std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}

FaceDetectorFactory& installedFactory() {
    static FaceDetectorFactory factory;
    return factory;
}

// Turns a picture of EXIF orientation `orientation` upright.
cv::Mat upright(const cv::Mat& picture, int orientation) {
    cv::Mat turned;
    switch (orientation) {
        case 3: cv::rotate(picture, turned, cv::ROTATE_180); return turned;
        case 6: cv::rotate(picture, turned, cv::ROTATE_90_CLOCKWISE); return turned;
        case 8: cv::rotate(picture, turned, cv::ROTATE_90_COUNTERCLOCKWISE); return turned;
        default: return picture;
    }
}

// A rectangle of the upright picture (top-left origin) back in the stored
// picture's pixels (top-left origin); `width`, `height` are the stored size.
cv::Rect2f storedRect(const cv::Rect& r, int orientation, int width, int height) {
    switch (orientation) {
        case 3:
            return {static_cast<float>(width - r.x - r.width), static_cast<float>(height - r.y - r.height),
                    static_cast<float>(r.width), static_cast<float>(r.height)};
        case 6:  // stored (x, y) -> upright (height - 1 - y, x)
            return {static_cast<float>(r.y), static_cast<float>(height - r.x - r.width), static_cast<float>(r.height),
                    static_cast<float>(r.width)};
        case 8:  // stored (x, y) -> upright (y, width - 1 - x)
            return {static_cast<float>(width - r.y - r.height), static_cast<float>(r.x), static_cast<float>(r.height),
                    static_cast<float>(r.width)};
        default:
            return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                    static_cast<float>(r.height)};
    }
}

class CascadeFaceDetector : public IFaceDetector {
public:
    explicit CascadeFaceDetector(Accuracy accuracy) : accuracy_(accuracy) {}
    bool load(const std::string& path) { return classifier_.load(path); }

    std::vector<Rect> featuresInImage(const ImageView& image, const DetectionOptions& options) override {
        if (!image.data || image.width <= 0 || image.height <= 0)
            return {};
        const int type = image.format == ImageFormat::R8 ? CV_8UC1 : CV_8UC4;
        const std::size_t minimumRow =
            static_cast<std::size_t>(image.width) * (image.format == ImageFormat::R8 ? 1 : 4);
        if (image.bytesPerRow < minimumRow)
            return {};
        const cv::Mat wrapped(image.height, image.width, type, const_cast<std::uint8_t*>(image.data),
                              image.bytesPerRow);
        cv::Mat gray;
        if (image.format == ImageFormat::R8)
            gray = wrapped;
        else
            cv::cvtColor(wrapped, gray, cv::COLOR_RGBA2GRAY);

        // Clamping to the extent and cropping: the picture with repeated edges around it.
        float originX = 0, originY = 0;  // Core Image position of the working picture's bottom left
        if (options.clampedCrop) {
            const Rect& crop = *options.clampedCrop;
            const int left = static_cast<int>(std::lround(-crop.x));
            const int bottom = static_cast<int>(std::lround(-crop.y));
            const int right = static_cast<int>(std::lround(crop.x + crop.width)) - image.width;
            const int top = static_cast<int>(std::lround(crop.y + crop.height)) - image.height;
            cv::Mat bordered;
            cv::copyMakeBorder(gray, bordered, std::max(0, top), std::max(0, bottom), std::max(0, left),
                               std::max(0, right), cv::BORDER_REPLICATE);
            gray = bordered;
            originX = -static_cast<float>(std::max(0, left));
            originY = -static_cast<float>(std::max(0, bottom));
        }
        const int workWidth = gray.cols, workHeight = gray.rows;
        const cv::Mat turned = upright(gray, options.orientation);
        cv::Mat equalized;
        cv::equalizeHist(turned, equalized);
        const int minSide =
            std::max(1, static_cast<int>(std::lround(options.minFeatureSize * std::min(image.width, image.height))));
        std::vector<cv::Rect> found;
        classifier_.detectMultiScale(equalized, found, accuracy_ == Accuracy::High ? 1.05 : 1.15,
                                     accuracy_ == Accuracy::High ? 4 : 3, 0, cv::Size(minSide, minSide));
        std::vector<Rect> faces;
        for (const cv::Rect& r : found) {
            const cv::Rect2f stored = storedRect(r, options.orientation, workWidth, workHeight);
            // Top-left origin of the working picture to Core Image's bottom-left origin.
            faces.push_back({stored.x + originX, static_cast<float>(workHeight) - stored.y - stored.height + originY,
                             stored.width, stored.height});
        }
        return faces;
    }

private:
    Accuracy accuracy_;
    cv::CascadeClassifier classifier_;
};

}  // namespace

std::string cascadePathFor(Accuracy accuracy) {
    const char* folder = std::getenv("QUOR_OPENCV_CASCADES");
    const std::string base = folder && *folder ? folder : DEFAULT_CASCADE_FOLDER;
    return base +
           (accuracy == Accuracy::High ? "/haarcascade_frontalface_alt2.xml" : "/haarcascade_frontalface_default.xml");
}

std::shared_ptr<IFaceDetector> createFaceDetector(Accuracy accuracy) {
    FaceDetectorFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock());
        factory = installedFactory();
    }
    if (factory)
        return factory(accuracy);
    auto detector = std::make_shared<CascadeFaceDetector>(accuracy);
    if (!detector->load(cascadePathFor(accuracy)))
        return nullptr;
    return detector;
}

void setFaceDetectorFactory(FaceDetectorFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock());
    installedFactory() = std::move(factory);
}

}  // namespace Platform::CoreImage
