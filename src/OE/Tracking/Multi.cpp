/*
 * Routes detection and tracking to the detector or tracker that fits each model. Detection sorts
 * the candidates by kind, runs the detectors on their lists and maps the results back to the
 * caller's model pointers. Tracking is chosen once, in InitTracking, which wraps the tracker's
 * state in a class that carries the matching track function in its type; Track then needs only a
 * virtual call. State handles are moved into each call and moved back out, so a call that throws
 * or loses the model leaves the handle it took empty.
 */
#include "src/OE/Tracking/Multi.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Quorcode/Tracker.h"

namespace OE::Tracking::Multi {

namespace {

// One tracker's state behind the common interface; TrackFn moves the handle
// through the tracker and keeps what it returns.
template <class State, auto TrackFn>
class InternalStateImpl final : public InternalState {
public:
    explicit InternalStateImpl(PrivateData<State> state) : state_(std::move(state)) {}

    std::optional<StateTrack> Track(const FrameData& frame) override {
        // Moves the state out. When the tracker returns nothing, state_ stays empty and this
        // object can't be tracked with again.
        auto result = TrackFn(frame, std::move(state_));
        if (!result)
            return std::nullopt;
        auto& [pose, limited, next] = *result;
        state_ = std::move(next);
        return StateTrack{pose, limited};
    }

private:
    PrivateData<State> state_;
};

// Naming state type and track function together at the call makes the compiler check that they
// fit. A tracker that failed to initialise passes through as an empty result.
template <class State, auto TrackFn>
std::optional<PrivateData<InternalState>> wrap(std::optional<PrivateData<State>> state) {
    if (!state)
        return std::nullopt;
    return PrivateData<InternalState>(std::make_unique<InternalStateImpl<State, TrackFn>>(std::move(*state)));
}

using CandidateTable = std::unordered_map<const NFT::NaturalFeaturesModel*, ModelPtr>;

template <class Descriptor>
void detectWith(const FrameData& frame, const NFT::ModelList& list, const CandidateTable& candidates,
                PrivateData<NFT::InternalData<Descriptor>>& state, Detections& out) {
    // Returns before the state is moved, so an unused detector keeps its handle.
    if (list.empty())
        return;
    // Between the move here and the assignment below, the caller's handle is empty; a throw in
    // Detect leaves it that way.
    auto [found, next] = NFT::Detect<Descriptor>(frame, list, std::move(state));
    state = std::move(next);
    // The detector knows only the inner model, so the table leads back to the caller's pointer. A
    // model missing from it makes at() throw std::out_of_range.
    for (auto& detection : found)
        out.push_back({candidates.at(detection.model.get()), detection.pose, TrackerInit{detection.data}});
}

}  // namespace

template <>
std::shared_ptr<const NFT::NaturalFeaturesModel> GetModelOfType<NFT::NaturalFeaturesModel>(const Model& model) {
    return model.naturalFeaturesModel;
}

template <>
std::shared_ptr<const Quorcode::Model> GetModelOfType<Quorcode::Model>(const Model& model) {
    return model.quorcodeModel;
}

// Each call yields a new pointer. Since models are told apart by pointer, loading the same files
// twice gives two distinct models.
ModelPtr LoadModel(const std::shared_ptr<FileFactory>& files) {
    return std::make_shared<const Model>(Model{NFT::LoadModel(files), nullptr});
}

ModelPtr CreateQuorcodeModel(std::shared_ptr<const NFT::ParametricModel> shape, const Pose& pose) {
    return std::make_shared<const Model>(
        Model{nullptr, std::make_shared<const Quorcode::Model>(Quorcode::Model{std::move(shape), pose})});
}

// A code has no transform of its own and gets the default pose with scale 1.
RenderingTransform GetRenderingTransform(const Model& model) {
    if (model.naturalFeaturesModel)
        return {model.naturalFeaturesModel->renderingTransform, model.naturalFeaturesModel->renderingScale};
    return {Pose(), 1.0};
}

// Both detectors are built from the same files and parameters, whichever kinds of model are
// searched for later. If either throws, no data is returned.
PrivateData<InternalData> InitDetection(FileFactory& files, const DetectParameters& parameters) {
    auto data = std::make_unique<InternalData>();
    data->blurry = NFT::InitDetection<Localizer::ORBBlurry>(files, parameters);
    data->sharp = NFT::InitDetection<Localizer::ORBSharp>(files, parameters);
    return PrivateData<InternalData>(std::move(data));
}

std::tuple<Detections, PrivateData<InternalData>> Detect(const FrameData& frame, const std::vector<ModelPtr>& models,
                                                         PrivateData<InternalData> data) {
    if (!data)
        throw std::invalid_argument("Detect needs the detector state of InitDetection");
    // The handle was passed by value, so when this throws the detector state is destroyed with it.
    // DetectInPlace leaves the state with its caller.
    Detections out = DetectInPlace(frame, models, *data);
    return {std::move(out), std::move(data)};
}

Detections DetectInPlace(const FrameData& frame, const std::vector<ModelPtr>& models, InternalData& data) {
    Detections out;
    CandidateTable candidates;
    NFT::ModelList blurry, sharp;
    for (const ModelPtr& candidate : models) {
        if (!candidate)
            throw std::out_of_range("Unknown model type");
        if (const auto& natural = candidate->naturalFeaturesModel) {
            // When two candidates share one inner model, emplace keeps the first, and detections
            // are reported under that one.
            candidates.emplace(natural.get(), candidate);
            switch (natural->featureType) {
                case FeatureDescriptorType::ORB_BLURRY: blurry.push_back(natural); break;
                case FeatureDescriptorType::ORB_SHARP: sharp.push_back(natural); break;
                default: throw std::out_of_range("Unknown localizer model type");
            }
        } else if (const auto& code = candidate->quorcodeModel) {
            // Codes are not searched for here: each is reported at its stored pose without
            // landmarks, and InitTracking settles whether it locks on.
            out.push_back({candidate, code->pose, TrackerInit{}});
        } else {
            throw std::out_of_range("Unknown model type");
        }
    }
    // Runs only after every candidate was sorted, so a bad one throws before a detector is
    // touched. If the second detector throws, the first already has its state back, but its
    // detections are lost.
    detectWith(frame, blurry, candidates, data.blurry, out);
    detectWith(frame, sharp, candidates, data.sharp, out);
    return out;
}

std::optional<PrivateData<InternalState>> InitTracking(const ModelPtr& model, const FrameData& frame, const Pose& pose,
                                                       const TrackerInit& init) {
    namespace N = NFT;
    if (!model)
        throw std::invalid_argument("Unsupported model type");
    if (const auto& natural = model->naturalFeaturesModel) {
        // An intensity map is also a descriptor map: test it first.
        if (auto intensity = std::dynamic_pointer_cast<const N::IntensityMapModel>(natural))
            return wrap<N::Direct::InternalState, &N::Direct::Track>(N::Direct::InitTracking(intensity, frame, pose));
        if (auto map = std::dynamic_pointer_cast<const N::MapDescriptorModel>(natural)) {
            // A descriptor map with its keyframe images loaded goes to the image-based tracker.
            // Any other, including one whose map pointer is null, goes to the descriptor tracker,
            // the only one that uses the landmarks found by detection.
            if (map->map && map->map->keyframeImagesLoaded)
                return wrap<N::ImageMapBasedTracking::InternalState, &N::ImageMapBasedTracking::Track>(
                    N::ImageMapBasedTracking::InitTracking(map, frame, pose));
            return wrap<N::DescriptorBasedTracking::InternalState, &N::DescriptorBasedTracking::Track>(
                N::DescriptorBasedTracking::InitTracking(map, frame, pose, init.landmarks));
        }
        if (auto image = std::dynamic_pointer_cast<const N::ImageModel>(natural))
            return wrap<N::ImageBasedTracking::InternalState, &N::ImageBasedTracking::Track>(
                N::ImageBasedTracking::InitTracking(image, frame, pose));
        // Reached by a natural-features model of none of the three classes tested above.
        throw std::invalid_argument("Unsupported localizer model type");
    }
    if (model->quorcodeModel)
        return wrap<Quorcode::InternalState, &Quorcode::Track>(
            Quorcode::InitTracking(model->quorcodeModel, frame, pose));
    throw std::invalid_argument("Unsupported model type");
}

std::optional<TrackResult> Track(const FrameData& frame, PrivateData<InternalState> state) {
    if (!state)
        throw std::invalid_argument("Track needs the tracker state of InitTracking");
    // Updates the tracker inside the handle, which is then passed on. On loss the handle is
    // destroyed on return, and tracking can resume only through a new InitTracking.
    std::optional<StateTrack> tracked = state->Track(frame);
    if (!tracked)
        return std::nullopt;
    return TrackResult{tracked->pose, tracked->limited, std::move(state)};
}

}  // namespace OE::Tracking::Multi
