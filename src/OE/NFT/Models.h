#pragma once
// The natural-features models of the feature tracking: images, descriptor
// maps and intensity maps (an intensity map is also a descriptor map), and
// the parametric shapes of scannable codes. Consumers tell the kinds apart by
// dynamic type tests; a loaded model is read-only.

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/Measurement.h"
#include "src/OE/NFT/ParametricModel.h"

namespace OE {
class FileFactory;
namespace Localizer {
class Geometry;
}
}  // namespace OE

namespace OE::NFT {

struct GeographicOrigin {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

class NaturalFeaturesModel {
public:
    virtual ~NaturalFeaturesModel() = default;

    // An OE::FeatureDescriptorType value; for a descriptor map, its map's.
    int featureType = FeatureDescriptorType::ORB_BLURRY;
    // Applied to content rendered on the model.
    Pose renderingTransform;
    double renderingScale = 1.0;
    std::optional<GeographicOrigin> gpsOrigin;
};

// A flat or cylindrical target: its parametric model, one landmark and one
// measurement per extracted feature (key point level positions normalised to
// [0, 1]).
class ImageModel : public NaturalFeaturesModel {
public:
    std::shared_ptr<ParametricModel> parametricModel;
    std::vector<std::unique_ptr<Landmark>> landmarks;
    Measurements measurements;
    std::optional<float> gravityTheta;
};

class MapDescriptorModel : public NaturalFeaturesModel {
public:
    std::unique_ptr<Map> map = std::make_unique<Map>();
    float gpsRadius = 30.0f;
    int gpsMinFrames = 10;
};

class IntensityMapModel : public MapDescriptorModel {
public:
    // The model folder; the direct tracker reads its patch hierarchy from it.
    std::shared_ptr<FileFactory> fileFactory;
};

// The natural-feature detectors' settings; an empty vocabularyTreeFile
// selects the detector's built-in file name.
struct DetectParameters {
    std::uint64_t randomSeed = ~std::uint64_t{0};
    std::string vocabularyTreeFile;
    // First ORB-blurry pyramid level searched, 0 to 2.
    int blurryFirstLevel = 1;
};

// The map landmarks (3D positions) a detection matched.
struct DetectedLandmarks {
    std::vector<Eigen::Vector3f, Eigen::aligned_allocator<Eigen::Vector3f>> points;
};

}  // namespace OE::NFT
