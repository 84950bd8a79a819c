/*
 * Runs the platform face detector over camera or still images and returns its face boxes to the
 * shared detector base. The detector sits in a holder that makes it at most once, and creation is
 * requested by the constructor, by preparation and again by each detection that finds none. A
 * detection borrows the image's pixels as a view, sets the smallest face and the search region
 * from its size, and copies the boxes out. High quality takes another path: no widened region,
 * grayscale input and boxes enlarged by a separate step. Detector creation and detection both go
 * through one process-wide scheduler.
 */
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"

#include <algorithm>

#include "Src/Image/BVImageBase.h"
#include "platform/coreimage/FaceSearch.h"

namespace BV {

ForegroundTaskScheduler& ForegroundTaskScheduler::sharedInstance(bool) {
    static std::once_flag once;
    static ForegroundTaskScheduler* instance = nullptr;
    // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
    std::call_once(once, [] { instance = new ForegroundTaskScheduler(); });
    return *instance;
}

namespace Tracking::Face {

namespace {

constexpr int ORIENTATIONS[4] = {1, 8, 3, 6};
// The region searched when faces at the picture's border should be found:
// a quarter of the width left and right, a tenth of the height below and above.
constexpr float MARGIN_X = 0.25f;
constexpr float MARGIN_Y = 0.1f;
// Both spans are 1 plus twice their margin (1 + 2 * 0.25, 1 + 2 * 0.1); change them together with
// the margins or the region is no longer centred on the picture.
constexpr float SEARCH_WIDTH = 1.5f;
constexpr float SEARCH_HEIGHT = 1.2f;

Platform::CoreImage::Accuracy accuracyOf(IFaceFeatureDetector::DetectionQuality quality) {
    return quality == IFaceFeatureDetector::DetectionQuality::High ? Platform::CoreImage::Accuracy::High
                                                                   : Platform::CoreImage::Accuracy::Low;
}

}  // namespace

FaceFeatureDetectorCIImage::FaceFeatureDetectorCIImage(
    DetectionQuality quality, OpenGL::Context openGLContext,
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider)
    : FaceFeatureDetectorBase(quality, openGLContext, std::move(experimentProvider)),
      holder_(std::make_unique<DetectorHolder>()) {
    // The holder must already exist here, since the task dereferences it.
    ForegroundTaskScheduler::sharedInstance().tryRunTask([this] { createDetector(); });
    supportedColorSpaces_ = {::BV::ColorSpace::Grayscale, ::BV::ColorSpace::YCbCr, ::BV::ColorSpace::RGBA};
}

FaceFeatureDetectorCIImage::~FaceFeatureDetectorCIImage() = default;

void FaceFeatureDetectorCIImage::initScheduler() { ForegroundTaskScheduler::sharedInstance(); }

void FaceFeatureDetectorCIImage::createDetector() {
    DetectorHolder& holder = *holder_;
    // The flag belongs to the holder: once a creation has returned, even with null, later calls do
    // nothing until the holder is replaced.
    std::call_once(holder.once, [&] {
        holder.detector = Platform::CoreImage::createFaceDetector(accuracyOf(getDetectionQuality()));
    });
}

std::string FaceFeatureDetectorCIImage::searchName() const {
    const std::shared_ptr<Platform::CoreImage::IFaceDetector> detector = holder_->detector;
    return detector ? detector->searchName() : std::string();
}

bool FaceFeatureDetectorCIImage::tryInitDetectorIfNeeded() {
    // The scheduler's answer is returned below, so true does not prove that a detector exists.
    if (holder_->detector)
        return true;
    // Without a detector a detection finds no faces (detectFeaturesOnImageOrTexture).
    return ForegroundTaskScheduler::sharedInstance().tryRunTask([this] { createDetector(); });
}

bool FaceFeatureDetectorCIImage::prepareForAsyncDetection(const InternalData&) { return tryInitDetectorIfNeeded(); }

// A once_flag cannot be reset, so a new holder is what allows another creation; a detection that
// copied the old detector's pointer keeps that one alive until it ends.
void FaceFeatureDetectorCIImage::clearOpenGLResources() { holder_ = std::make_unique<DetectorHolder>(); }

std::optional<Platform::CoreImage::ImageView> FaceFeatureDetectorCIImage::createImageForDetection(InternalData& data) {
    const ImageBase* image = data.input.getImage();
    if (!holder_->detector)
        ForegroundTaskScheduler::sharedInstance().tryRunTask([this] { createDetector(); });
    if (!image || !image->data)
        return std::nullopt;
    Platform::CoreImage::ImageView view;
    // The view only points at the image's pixels, which must outlive its use.
    view.data = image->data;
    view.width = image->width;
    view.height = image->height;
    view.bytesPerRow = static_cast<std::size_t>(image->bytesPerRow);
    // Gray and the luma plane of YCbCr are one channel; the rest is read as RGBA.
    const bool oneChannel =
        image->colorSpace == ::BV::ColorSpace::Grayscale || image->colorSpace == ::BV::ColorSpace::YCbCr;
    view.format = oneChannel ? Platform::CoreImage::ImageFormat::R8 : Platform::CoreImage::ImageFormat::RGBA8;
    return view;
}

::BV::ColorSpace FaceFeatureDetectorCIImage::getPreferredColorSpace() {
    // Asked afresh on each call, so the answer follows a search being registered or taken back.
    return getDetectionQuality() != DetectionQuality::High && Platform::CoreImage::hasRegisteredFaceSearch()
               ? ::BV::ColorSpace::RGBA
               : ::BV::ColorSpace::Grayscale;
}

// The mask keeps the index within the table for any code: 5 gives index 1, orientation 8.
int FaceFeatureDetectorCIImage::imageOrientation(std::uint32_t rotation) { return ORIENTATIONS[rotation & 3]; }

bool FaceFeatureDetectorCIImage::shouldAdjustHighAccuracyIOS12() const {
    // This platform counts as a current system (macOS 10.14 or later).
    return getDetectionQuality() == DetectionQuality::High;
}

FaceDetectorData FaceFeatureDetectorCIImage::detectFeaturesOnImageOrTexture(InternalData data, bool) {
    FaceDetectorData result;
    const int orientation = imageOrientation(data.inputOrientation.code);
    ForegroundTaskScheduler::sharedInstance().tryRunTask([&] {
        // Must come before the detector is read, because this call may create it.
        const std::optional<Platform::CoreImage::ImageView> image = createImageForDetection(data);
        std::shared_ptr<Platform::CoreImage::IFaceDetector> detector = holder_->detector;
        if (!image || !detector)
            return;
        const auto width = static_cast<float>(image->width);
        const auto height = static_cast<float>(image->height);
        Platform::CoreImage::DetectionOptions options;
        options.tracking = false;
        options.orientation = orientation;
        // A fraction of the height: the pixel minimum weighs more in low pictures, and the larger
        // of the two limits wins.
        options.minFeatureSize = std::max(static_cast<double>(MIN_FACE_PIXELS) / static_cast<double>(height),
                                          double{data.params.minFaceSize});
        if (!shouldAdjustHighAccuracyIOS12())
            options.clampedCrop = Platform::CoreImage::Rect{-MARGIN_X * width, -MARGIN_Y * height, SEARCH_WIDTH * width,
                                                            SEARCH_HEIGHT * height};
        for (const Platform::CoreImage::Rect& bounds : detector->featuresInImage(*image, options))
            result.faces.push_back(Rect<float>{bounds.x, bounds.y, bounds.width, bounds.height});
    });
    return result;
}

void FaceFeatureDetectorCIImage::adjustFaceRectangles(std::vector<Rect<float>>& faces) const {
    if (!shouldAdjustHighAccuracyIOS12())
        return;
    for (Rect<float>& face : faces) {
        // Position moves before the size changes, as the shifts are shares of the original size. A
        // 100x100 face at (50, 50) becomes 132x146 at (34, 15.5): widened equally on both sides,
        // but by 34.5 at the low-y edge and 11.5 at the other.
        face.x = face.x - 0.16f * face.width;
        face.y = face.y - 0.345f * face.height;
        face.width = 1.32f * face.width;
        face.height = 1.46f * face.height;
    }
}

}  // namespace Tracking::Face
}  // namespace BV
