#pragma once
// The natural-features models of the feature tracking: images, descriptor
// maps and intensity maps (an intensity map is also a descriptor map), and
// the parametric shapes of scannable codes.

#include <Eigen/Core>
#include <memory>
#include <string>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/NFT/ParametricModel.h"

namespace OE::NFT {

class NaturalFeaturesModel {
public:
    virtual ~NaturalFeaturesModel() = default;

    // An OE::FeatureDescriptorType value; for a descriptor map, its map's.
    int localizerDescriptorType = FeatureDescriptorType::ORB_BLURRY;
    Pose renderingPose;
    double renderingScale = 1.0;
};

class ImageModel : public NaturalFeaturesModel {};

class MapDescriptorModel : public NaturalFeaturesModel {
public:
    std::unique_ptr<Map> map = std::make_unique<Map>();
};

class IntensityMapModel : public MapDescriptorModel {};

// The natural-feature detectors' settings; empty vocabularyTree selects the
// detector's default file.
struct DetectParameters {
    std::string vocabularyTree;
};

// The map landmarks (3D positions) a detection matched.
struct DetectedLandmarks {
    std::vector<Eigen::Vector3f> points;
};

}  // namespace OE::NFT
