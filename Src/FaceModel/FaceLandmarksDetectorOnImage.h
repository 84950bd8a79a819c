#pragma once
// Finds the landmarks, face data and base face mesh of the one face inside a
// given rectangle of a still image (a picture the user picked for a lens). The
// face tracker's core does the work behind IFaceOnImageTracker, one tracker per
// detector (the engine core installs its maker); without one installed, nothing
// is found and the resources count as ready.

#include <cstdint>
#include <functional>
#include <memory>

#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV {

class ImageObjC;
class RemoteAssetsDelegate;
namespace Experiment {
class ExperimentProvider;
}

struct FaceOnImageResult {
    Landmarks landmarks;
    std::shared_ptr<BaseFaceMesh> baseFaceMesh;
    FaceData faceData;
};

// What the detector asks of the face tracker for one image.
struct FaceOnImageRequest {
    Rect<float> facePixels;  // in pixels of the upright image
    std::int32_t faceRotation = 0;
    std::int32_t imageTransform = 0;  // bits 0-1 quarter turns, bit 2 mirrors y, bit 3 x
    std::uint32_t requirementMask = 0;
    std::int32_t faceMeshVersion = -1;
};

class IFaceOnImageTracker {
public:
    virtual ~IFaceOnImageTracker() = default;
    virtual FaceOnImageResult track(const ImageObjC& image, const FaceOnImageRequest& request) = 0;
    virtual bool areResourcesReady() const = 0;
};

class FaceLandmarksDetectorOnImage {
public:
    using TrackerFactory = std::function<std::shared_ptr<IFaceOnImageTracker>(
        std::shared_ptr<Experiment::ExperimentProvider>, std::weak_ptr<RemoteAssetsDelegate>)>;
    static constexpr std::uint32_t LANDMARKS_REQUIREMENTS = 0x0D;
    static constexpr std::uint32_t FACE_MESH_REQUIREMENTS = 0xDD;
    static constexpr std::int32_t FACE_MESH_VERSION = 3;

    FaceLandmarksDetectorOnImage(std::shared_ptr<Experiment::ExperimentProvider> experimentProvider,
                                 std::weak_ptr<RemoteAssetsDelegate> remoteAssets);

    // `rect` is normalised (x, y, width, height, y up); an odd rotation in
    // `imageTransform` exchanges the image's width and height. Throws BV::Exception
    // without an image.
    FaceOnImageResult detectOnImage(const ImageObjC* image, const Rect<float>& rect, std::int32_t faceRotation,
                                    std::int32_t imageTransform, bool withFaceMesh);
    bool areResourcesReady() const;

    // A rectangle of the image as the detector sees it under `imageTransform` (quarter
    // turns in bits 0-1, y mirrored by bit 2, x by bit 3), mapped back into the W×H image
    // with its y axis flipped and clipped to the image.
    static Rect<int> transformFaceRegion(const Rect<int>& rect, const Size<int>& imageSize,
                                         std::int32_t imageTransform);

    // Installs the face tracker that detectors made from now on use; empty: none.
    static void registerTrackerFactory(TrackerFactory factory);

private:
    std::shared_ptr<IFaceOnImageTracker> tracker_;
};

}  // namespace BV
