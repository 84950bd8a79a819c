#pragma once
// The feature tracking's detectors and trackers as the detect-and-track
// framework calls them. Each keeps its state in a PrivateData handle that is
// moved into every call and returned from it. A Track result is empty when
// the model is lost; its int is 0 in the full tracking state, 1 in the
// intermediate one.

#include <Eigen/StdVector>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/Models.h"
#include "src/OE/Common/Detection.h"
#include "src/OE/Common/PrivateData.h"

namespace OE {
class FileFactory;
class FrameData;
namespace Localizer {
struct ORBBlurry;
struct ORBSharp;
}  // namespace Localizer
}  // namespace OE

namespace OE::NFT {

template <class State>
using TrackOutput = std::tuple<Pose, int, PrivateData<State>>;

// The detector state of one descriptor type (vocabulary tree and model database).
template <class Descriptor>
struct InternalData;

using NaturalFeaturesDetection = Detection<NaturalFeaturesModel, DetectedLandmarks>;
using NaturalFeaturesDetections =
    std::vector<NaturalFeaturesDetection, Eigen::aligned_allocator<NaturalFeaturesDetection>>;
using ModelList = std::vector<std::shared_ptr<const NaturalFeaturesModel>>;

// Reads an image, descriptor-map or intensity-map model through the factory;
// throws std::runtime_error for unknown or unreadable models.
std::shared_ptr<NaturalFeaturesModel> LoadModel(const std::shared_ptr<FileFactory>& files);

// Throws std::runtime_error("Vocabulary tree not found") without its tree.
template <class Descriptor>
PrivateData<InternalData<Descriptor>> InitDetection(FileFactory& files, const DetectParameters& parameters);

template <class Descriptor>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Descriptor>>> Detect(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Descriptor>> data);

template <>
PrivateData<InternalData<Localizer::ORBBlurry>> InitDetection<Localizer::ORBBlurry>(FileFactory&,
                                                                                    const DetectParameters&);
template <>
PrivateData<InternalData<Localizer::ORBSharp>> InitDetection<Localizer::ORBSharp>(FileFactory&,
                                                                                  const DetectParameters&);
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBBlurry>>> Detect<Localizer::ORBBlurry>(
    const FrameData&, const ModelList&, PrivateData<InternalData<Localizer::ORBBlurry>>);
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBSharp>>> Detect<Localizer::ORBSharp>(
    const FrameData&, const ModelList&, PrivateData<InternalData<Localizer::ORBSharp>>);

class Direct {
public:
    struct InternalState;
    static std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const IntensityMapModel>& model,
                                                                  const FrameData& frame, const Pose& pose);
    static std::optional<TrackOutput<InternalState>> Track(const FrameData& frame, PrivateData<InternalState> state);
};

class ImageMapBasedTracking {
public:
    struct InternalState;
    // Empty unless the tracker is tracking after one update on the frame.
    static std::optional<PrivateData<InternalState>> InitTracking(
        const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose& pose);
    static std::optional<TrackOutput<InternalState>> Track(const FrameData& frame, PrivateData<InternalState> state);
};

class DescriptorBasedTracking {
public:
    struct InternalState;
    // Empty unless the tracker is tracking after one update on the frame.
    static std::optional<PrivateData<InternalState>> InitTracking(
        const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose& pose,
        const DetectedLandmarks& landmarks);
    static std::optional<TrackOutput<InternalState>> Track(const FrameData& frame, PrivateData<InternalState> state);
};

class ImageBasedTracking {
public:
    struct InternalState;
    static std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const ImageModel>& model,
                                                                  const FrameData& frame, const Pose& pose);
    static std::optional<TrackOutput<InternalState>> Track(const FrameData& frame, PrivateData<InternalState> state);
};

}  // namespace OE::NFT
