#pragma once
// One interface over natural-features models and scannable codes: detection
// routed to the ORB-blurry and ORB-sharp detectors, tracker initialisation
// and tracking routed to one of five trackers by the model's kind. Free
// functions over value types; state travels in PrivateData handles. Models
// are identified by their shared pointer, never by content.

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/Models.h"
#include "src/OE/NFT/Trackers.h"
#include "src/OE/Quorcode/Model.h"
#include "src/OE/Common/Detection.h"
#include "src/OE/Common/PrivateData.h"

namespace OE {
class FileFactory;
class FrameData;
}  // namespace OE

namespace OE::Tracking::Multi {

// Exactly one member is set.
struct Model {
    std::shared_ptr<const NFT::NaturalFeaturesModel> naturalFeaturesModel;
    std::shared_ptr<const Quorcode::Model> quorcodeModel;
};
using ModelPtr = std::shared_ptr<const Model>;

struct RenderingTransform {
    Pose transform;
    double scale = 1.0;
};

using DetectParameters = NFT::DetectParameters;

struct InternalData {
    PrivateData<NFT::InternalData<Localizer::ORBBlurry>> blurry;
    PrivateData<NFT::InternalData<Localizer::ORBSharp>> sharp;
};

// Empty for scannable codes.
struct TrackerInit {
    NFT::DetectedLandmarks landmarks;
};

struct StateTrack {
    Pose pose;
    int limited = 0;
};

class InternalState {
public:
    virtual ~InternalState() = default;
    // Empty once the tracker lost the model (its state is then spent).
    virtual std::optional<StateTrack> Track(const FrameData& frame) = 0;
};

struct TrackResult {
    Pose pose;
    int limited = 0;
    PrivateData<InternalState> state;
};

using MultiDetection = Detection<Model, TrackerInit>;
using Detections = std::vector<MultiDetection, Eigen::aligned_allocator<MultiDetection>>;

// The requested member, null when the model is of the other kind.
template <class T>
std::shared_ptr<const T> GetModelOfType(const Model& model);
template <>
std::shared_ptr<const NFT::NaturalFeaturesModel> GetModelOfType<NFT::NaturalFeaturesModel>(const Model& model);
template <>
std::shared_ptr<const Quorcode::Model> GetModelOfType<Quorcode::Model>(const Model& model);

ModelPtr LoadModel(const std::shared_ptr<FileFactory>& files);
ModelPtr CreateQuorcodeModel(std::shared_ptr<const NFT::ParametricModel> shape, const Pose& pose);
RenderingTransform GetRenderingTransform(const Model& model);

PrivateData<InternalData> InitDetection(FileFactory& files, const DetectParameters& parameters);

// Output order: codes in candidate order, then ORB-blurry, then ORB-sharp
// detections. A detector with no candidates is not called. Throws
// std::out_of_range for a descriptor type other than ORB blurry or sharp
// ("Unknown localizer model type"), a model with neither member ("Unknown
// model type", also for a null candidate) and a detection of a model it was
// not given; std::invalid_argument for an empty detector state.
std::tuple<Detections, PrivateData<InternalData>> Detect(const FrameData& frame, const std::vector<ModelPtr>& models,
                                                         PrivateData<InternalData> data);

// Detect on the caller's detector state: a throw before a detector runs
// leaves it whole (a detector that throws loses its own share).
Detections DetectInPlace(const FrameData& frame, const std::vector<ModelPtr>& models, InternalData& data);

// Empty when the tracker cannot lock on. Throws std::invalid_argument for an
// untrackable kind ("Unsupported localizer model type", "Unsupported model
// type", also for a null model).
std::optional<PrivateData<InternalState>> InitTracking(const ModelPtr& model, const FrameData& frame, const Pose& pose,
                                                       const TrackerInit& init);

// Consumes the handle; an empty one throws std::invalid_argument.
std::optional<TrackResult> Track(const FrameData& frame, PrivateData<InternalState> state);

}  // namespace OE::Tracking::Multi
