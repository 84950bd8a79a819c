// Core Image's face detector for the stand-in (CIDetector of type face): faces
// found in an 8-bit gray or RGBA bitmap, as rectangles in Core Image
// coordinates (pixels, origin at the bottom left). The detector behind the
// interface is OpenCV's cascade classifier with the cascades Debian ships.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::CoreImage {

enum class ImageFormat { R8, RGBA8 };

// A bitmap the detector reads without copying; row 0 is the top row.
struct ImageView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    ImageFormat format = ImageFormat::R8;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct DetectionOptions {
    // EXIF orientation of the picture (1 upright, 3 upside down, 6 and 8 quarter turns).
    int orientation = 1;
    // The smallest face, as a fraction of the picture's smaller side.
    double minFeatureSize = 0.0;
    bool tracking = false;
    // When set: the picture is clamped to its extent (edge pixels repeat
    // outwards) and cropped to this rectangle (Core Image coordinates) first.
    std::optional<Rect> clampedCrop;
};

enum class Accuracy { Low, High };

class IFaceDetector {
public:
    virtual ~IFaceDetector() = default;
    virtual std::vector<Rect> featuresInImage(const ImageView& image, const DetectionOptions& options) = 0;
    // The search this detector runs: the registered search's name, or the cascade it scans with.
    virtual std::string searchName() const = 0;
};

using FaceDetectorFactory = std::function<std::shared_ptr<IFaceDetector>(Accuracy)>;

// The platform detector; null when its cascade cannot be loaded.
std::shared_ptr<IFaceDetector> createFaceDetector(Accuracy accuracy);
// Replaces what createFaceDetector makes (tests); an empty factory restores the platform's.
void registerFaceDetectorFactory(FaceDetectorFactory factory);
// The platform's own detector whatever factory is registered (a test's factory that wraps it).
std::shared_ptr<IFaceDetector> createPlatformFaceDetector(Accuracy accuracy);
// The cascade file for an accuracy (under the folder of $QUOR_OPENCV_CASCADES or Debian's).
std::string cascadePathFor(Accuracy accuracy);

}  // namespace Platform::CoreImage
