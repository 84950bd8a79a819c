/*
 * Finds a face in a still image by passing the work to a tracker that a registered factory makes.
 * The factory sits in one process-wide slot behind a mutex; the constructor calls it once and
 * keeps the result, so registering later does not change a detector already built. detectOnImage
 * turns a normalised rectangle into a pixel request for that tracker, while transformFaceRegion
 * uses no state and undoes an image transform on a rectangle.
 */
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {

namespace {
std::mutex factoryMutex;
// A function-local static is built at first use, so registering from another file's static
// initialiser works. Both callers hold factoryMutex.
FaceLandmarksDetectorOnImage::TrackerFactory& trackerFactory() {
    static FaceLandmarksDetectorOnImage::TrackerFactory factory;
    return factory;
}
}  // namespace

void FaceLandmarksDetectorOnImage::registerTrackerFactory(TrackerFactory factory) {
    std::lock_guard lock(factoryMutex);
    trackerFactory() = std::move(factory);
}

FaceLandmarksDetectorOnImage::FaceLandmarksDetectorOnImage(
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider,
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets) {
    // The lock stays held while the factory runs, so a factory must not register another one or
    // build a detector itself: std::mutex is not recursive.
    std::lock_guard lock(factoryMutex);
    if (trackerFactory())
        tracker_ = trackerFactory()(std::move(experimentProvider), std::move(remoteAssets));
}

FaceOnImageResult FaceLandmarksDetectorOnImage::detectOnImage(const ImageObjC* image, const Rect<float>& rect,
                                                              std::int32_t faceRotation, std::int32_t imageTransform,
                                                              bool withFaceMesh) {
    if (!image)
        throw Exception("FaceLandmarksDetectorOnImage: no image");
    const bool turned = (imageTransform & 1) != 0;
    // A 640×480 image under an odd turn counts as 480 wide and 640 high, so x 0.25 becomes pixel
    // 120 and y 0.5 pixel 320.
    const auto width = static_cast<float>(turned ? image->height : image->width);
    const auto height = static_cast<float>(turned ? image->width : image->height);
    FaceOnImageRequest request;
    request.facePixels = {rect.x * width, rect.y * height, rect.width * width, rect.height * height};
    request.faceRotation = faceRotation;
    request.imageTransform = imageTransform;
    // The mesh mask contains the bits of the landmarks mask, so asking for the mesh still asks for
    // the landmarks.
    request.requirementMask = withFaceMesh ? FACE_MESH_REQUIREMENTS : LANDMARKS_REQUIREMENTS;
    request.faceMeshVersion = withFaceMesh ? FACE_MESH_VERSION : -1;
    if (!tracker_)
        return {};
    return tracker_->track(*image, request);
}

bool FaceLandmarksDetectorOnImage::areResourcesReady() const { return !tracker_ || tracker_->areResourcesReady(); }

namespace {
struct PixelPoint {
    int x, y;
};

// Quarter turns (bits 0-1) then the mirrors (bit 3 x, bit 2 y), without the shift into
// the first quadrant.
PixelPoint turnAndMirror(PixelPoint p, std::int32_t transform) {
    // Indexed by quarter turns: one maps (x, y) to (y, -x), two to (-x, -y), three to (-y, x).
    static constexpr std::array<std::array<int, 2>, 4> COS_SIN{{{1, 0}, {0, -1}, {-1, 0}, {0, 1}}};
    const auto [c, s] = COS_SIN[static_cast<std::size_t>(transform & 3)];
    PixelPoint turned{c * p.x - s * p.y, s * p.x + c * p.y};
    if (transform & 8)
        turned.x = -turned.x;
    if (transform & 4)
        turned.y = -turned.y;
    return turned;
}

// The point mapped with `transform` inside a size, so that the mapped size starts at the origin.
PixelPoint mapPoint(PixelPoint p, std::int32_t transform, Size<int> size) {
    int minX = 0, minY = 0;
    bool first = true;
    for (const PixelPoint corner : {PixelPoint{0, 0}, PixelPoint{size.width, 0}, PixelPoint{0, size.height},
                                    PixelPoint{size.width, size.height}}) {
        const PixelPoint mapped = turnAndMirror(corner, transform);
        minX = first ? mapped.x : std::min(minX, mapped.x);
        minY = first ? mapped.y : std::min(minY, mapped.y);
        first = false;
    }
    const PixelPoint mapped = turnAndMirror(p, transform);
    return {mapped.x - minX, mapped.y - minY};
}
}  // namespace

Rect<int> FaceLandmarksDetectorOnImage::transformFaceRegion(const Rect<int>& rect, const Size<int>& imageSize,
                                                            std::int32_t imageTransform) {
    const bool oddTurn = (imageTransform & 1) != 0;
    // The inverse: the opposite turn, and under an odd turn the mirrors change axes.
    std::int32_t inverse = (4 - (imageTransform & 3)) & 3;
    const std::int32_t mirrorY = imageTransform & 4;
    const std::int32_t mirrorX = imageTransform & 8;
    // The mirrors act after the turn, so the inverse, written again as turn then mirror, has bits
    // 2 and 3 exchanged when the turn is odd.
    inverse |= oddTurn ? (mirrorY << 1) | (mirrorX >> 1) : mirrorY | mirrorX;
    const Size<int> given = oddTurn ? Size<int>{imageSize.height, imageSize.width} : imageSize;

    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool first = true;
    // With imageTransform 1, a 100×50 image and the rectangle (10, 20, 5, 10), the inverse is 3
    // and the corners span x 70 to 80 and y 10 to 15; flipped, that gives (70, 35, 10, 5).
    for (const PixelPoint corner :
         {PixelPoint{rect.x, rect.y}, PixelPoint{rect.x, rect.y + rect.height}, PixelPoint{rect.x + rect.width, rect.y},
          PixelPoint{rect.x + rect.width, rect.y + rect.height}}) {
        const PixelPoint p = mapPoint(corner, inverse, given);
        x0 = first ? p.x : std::min(x0, p.x);
        y0 = first ? p.y : std::min(y0, p.y);
        x1 = first ? p.x : std::max(x1, p.x);
        y1 = first ? p.y : std::max(y1, p.y);
        first = false;
    }
    // Clipped to the image, with y counted from the other edge.
    const int width = imageSize.width;
    const int height = imageSize.height;
    Rect<int> result;
    result.x = std::max(x0, 0);
    result.y = std::max(height - y0 - (y1 - y0), 0);
    // The far edge is clipped before the near one is subtracted; a region outside the image ends
    // with a zero side.
    result.width = std::max(0, std::min(x1, width) - result.x);
    result.height = std::max(0, std::min(height - y0, height) - result.y);
    return result;
}

}  // namespace BV
