/*
 * Replaces the detectors, the feature trackers and the code tracker with versions that do no image
 * work and answer from a per-model script. Detect, InitTracking and Track forward to a few shared
 * templates, which record the call, look up the script by the model's address and then return a
 * result, return nothing or throw. All of them share the one TrackerScript instance, whose maps
 * and counters are locked because detection may run on another thread. Tracker states count
 * themselves in and out, so tests can check ownership as well as results.
 */
#include "src/OE/Tracking/testing/ScriptedTrackers.h"

#include <stdexcept>
#include <utility>

#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/Trackers.h"
#include "src/OE/Quorcode/Tracker.h"

namespace OE::Testing {

// One instance serves the whole process, so scripts and calls carry over from one test to the next
// unless reset() runs between them.
TrackerScript& TrackerScript::instance() {
    static TrackerScript script;
    return script;
}

// live_ is deliberately left alone: states that still exist will each subtract one when destroyed,
// so zeroing it here would drive the count negative.
void TrackerScript::reset() {
    std::lock_guard guard(mutex_);
    scripts_.clear();
    calls_.clear();
    onDetect = nullptr;
    onLoad = nullptr;
    missingVocabulary = false;
    strayDetection.reset();
    clones_ = 0;
}

// Replaces an earlier script for the same address. A running tracker sees the new pose, limited
// and throwOnTrack at its next Track, but keeps the frame count it was created with.
void TrackerScript::set(const void* model, ModelScript script) {
    std::lock_guard guard(mutex_);
    scripts_[model] = std::move(script);
}

// Returns a copy, so callers can read the script after the lock is released even if set() replaces
// it meanwhile.
std::optional<ModelScript> TrackerScript::scriptOf(const void* model) const {
    std::lock_guard guard(mutex_);
    auto found = scripts_.find(model);
    if (found == scripts_.end())
        return std::nullopt;
    return found->second;
}

void TrackerScript::record(ScriptedCall call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<ScriptedCall> TrackerScript::calls() const {
    std::lock_guard guard(mutex_);
    return calls_;
}

// Takes no lock itself, because calls() does and the mutex is not recursive. rfind with position 0
// matches only at the start: "init " finds "init Direct" and "init detection blurry", but not
// "detect sharp".
std::vector<std::string> TrackerScript::callNames(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const ScriptedCall& call : calls())
        if (call.what.rfind(prefix, 0) == 0)
            names.push_back(call.what);
    return names;
}

int TrackerScript::liveStates() const {
    std::lock_guard guard(mutex_);
    return live_;
}

int TrackerScript::clones() const {
    std::lock_guard guard(mutex_);
    return clones_;
}

// Takes deltas: creation passes (1, 0), a copy (1, 1) and destruction (-1, 0).
void TrackerScript::countState(int live, int cloned) {
    std::lock_guard guard(mutex_);
    live_ += live;
    clones_ += cloned;
}

ScriptedTrackState::ScriptedTrackState(const void* m, int left) : model(m), framesLeft(left) {
    TrackerScript::instance().countState(1, 0);
}

// Counts as both a new live state and a clone. Declaring this constructor suppresses the implicit
// move constructor, so moving a state object itself would also be counted here.
ScriptedTrackState::ScriptedTrackState(const ScriptedTrackState& other)
    : model(other.model), framesLeft(other.framesLeft), tracks(other.tracks) {
    TrackerScript::instance().countState(1, 1);
}

ScriptedTrackState::~ScriptedTrackState() { TrackerScript::instance().countState(-1, 0); }

namespace {

// Scripts name frames by whole numbers, so any fraction of the time is dropped: 7.9 counts as
// frame 7.
int frameNumber(const FrameData& frame) { return static_cast<int>(frame.time); }

// Shared body of the InitTracking functions. The call is recorded before the script is consulted,
// so refused attempts show up in the log too. A model without a script is refused just like one
// whose locksOn is false.
template <class State>
std::optional<PrivateData<State>> scriptedInit(const char* kind, const void* model, const FrameData& frame,
                                               std::size_t landmarks = 0) {
    TrackerScript& script = TrackerScript::instance();
    script.record({std::string("init ") + kind, model, frameNumber(frame), landmarks});
    const std::optional<ModelScript> own = script.scriptOf(model);
    if (!own || !own->locksOn)
        return std::nullopt;
    return PrivateData<State>(std::make_unique<State>(model, own->trackFrames));
}

// Shared body of the Track functions. With trackFrames 2, two calls succeed and count framesLeft
// down to 0, and the third returns nothing; -1 never reaches 0 and tracks forever. The state is
// taken by value, so it is handed back only on success.
template <class State>
std::optional<NFT::TrackOutput<State>> scriptedTrack(const FrameData& frame, PrivateData<State> state) {
    TrackerScript& script = TrackerScript::instance();
    script.record({"track", state->model, frameNumber(frame), 0});
    const std::optional<ModelScript> own = script.scriptOf(state->model);
    // Thrown after recording but before framesLeft changes, so the failing call is logged without
    // using up a frame.
    if (own && own->throwOnTrack)
        throw std::runtime_error("scripted tracking failure");
    if (state->framesLeft == 0)
        return std::nullopt;
    if (state->framesLeft > 0)
        --state->framesLeft;
    ++state->tracks;
    // A state can outlive its script, for instance after reset(); it then goes on with a default
    // pose and limited 0.
    const Pose pose = own ? own->pose : Pose();
    const int limited = own ? own->limited : 0;
    return NFT::TrackOutput<State>{pose, limited, std::move(state)};
}

// Shared body of the Detect functions. The detector state must come in non-null and goes back to
// the caller only on a normal return; an exception discards the detections gathered so far. For a
// detect call the landmarks field of the record holds the number of candidate models.
template <class Descriptor>
std::tuple<NFT::NaturalFeaturesDetections, PrivateData<NFT::InternalData<Descriptor>>> scriptedDetect(
    const char* name, const FrameData& frame, const NFT::ModelList& models,
    PrivateData<NFT::InternalData<Descriptor>> data) {
    TrackerScript& script = TrackerScript::instance();
    if (!data)
        throw std::logic_error("detector called without its state");
    ++data->detections;
    script.record({std::string("detect ") + name, nullptr, frameNumber(frame), models.size()});
    // Runs after the call is recorded and with the script's mutex free, so a hook may block here
    // while other threads still read the log or change scripts.
    if (script.onDetect)
        script.onDetect();
    NFT::NaturalFeaturesDetections found;
    for (const auto& model : models) {
        const std::optional<ModelScript> own = script.scriptOf(model.get());
        if (!own)
            continue;
        if (own->throwOnDetect)
            throw std::runtime_error("scripted detection failure");
        // The single landmark makes the list non-empty, so a descriptor-based InitTracking given
        // it records a count of 1.
        if (own->detectAlways || own->detectAt.count(frameNumber(frame)) > 0)
            found.push_back({model, own->pose, NFT::DetectedLandmarks{{Eigen::Vector3f(1, 2, 3)}}});
    }
    // Appended after the listed models and without a script lookup, so it is reported even when
    // the candidate list is empty.
    if (script.strayDetection)
        found.push_back({script.strayDetection, Pose(), {}});
    return {std::move(found), std::move(data)};
}

// Recorded with frame 0, as no frame exists yet, and before the possible throw, so a failed
// initialisation is still in the log.
template <class Descriptor>
PrivateData<NFT::InternalData<Descriptor>> scriptedInitDetection(const char* name) {
    TrackerScript& script = TrackerScript::instance();
    script.record({std::string("init detection ") + name, nullptr, 0, 0});
    if (script.missingVocabulary)
        throw std::runtime_error("Vocabulary tree not found");
    return PrivateData<NFT::InternalData<Descriptor>>(std::make_unique<NFT::InternalData<Descriptor>>());
}

}  // namespace

}  // namespace OE::Testing

namespace OE::NFT {

// The templates above use this type only through their parameter, so it may be defined here, but
// it must be complete before the specialisations below instantiate them.
template <class Descriptor>
struct InternalData {
    int detections = 0;
};

// Each tracker needs its own state type, while the behaviour sits in the base. The inherited
// constructor lets scriptedInit build any of them from a model and a frame count.
struct Direct::InternalState : Testing::ScriptedTrackState {
    using ScriptedTrackState::ScriptedTrackState;
};
struct ImageMapBasedTracking::InternalState : Testing::ScriptedTrackState {
    using ScriptedTrackState::ScriptedTrackState;
};
struct DescriptorBasedTracking::InternalState : Testing::ScriptedTrackState {
    using ScriptedTrackState::ScriptedTrackState;
};
struct ImageBasedTracking::InternalState : Testing::ScriptedTrackState {
    using ScriptedTrackState::ScriptedTrackState;
};

// A missing hook and a null factory give the same error; a hook that returns null gives the second
// one. Callers therefore never receive a null model.
std::shared_ptr<NaturalFeaturesModel> LoadModel(const std::shared_ptr<FileFactory>& files) {
    const auto& load = Testing::TrackerScript::instance().onLoad;
    if (!load || !files)
        throw std::runtime_error("Unknown model type ");
    std::shared_ptr<NaturalFeaturesModel> model = load(*files);
    if (!model)
        throw std::runtime_error("Could not load model info file");
    return model;
}

// Factory and parameters are ignored, so no vocabulary file is needed; only missingVocabulary
// makes this fail.
template <>
PrivateData<InternalData<Localizer::ORBBlurry>> InitDetection<Localizer::ORBBlurry>(FileFactory&,
                                                                                    const DetectParameters&) {
    return Testing::scriptedInitDetection<Localizer::ORBBlurry>("blurry");
}
template <>
PrivateData<InternalData<Localizer::ORBSharp>> InitDetection<Localizer::ORBSharp>(FileFactory&,
                                                                                  const DetectParameters&) {
    return Testing::scriptedInitDetection<Localizer::ORBSharp>("sharp");
}
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBBlurry>>> Detect<Localizer::ORBBlurry>(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Localizer::ORBBlurry>> data) {
    return Testing::scriptedDetect<Localizer::ORBBlurry>("blurry", frame, models, std::move(data));
}
template <>
std::tuple<NaturalFeaturesDetections, PrivateData<InternalData<Localizer::ORBSharp>>> Detect<Localizer::ORBSharp>(
    const FrameData& frame, const ModelList& models, PrivateData<InternalData<Localizer::ORBSharp>> data) {
    return Testing::scriptedDetect<Localizer::ORBSharp>("sharp", frame, models, std::move(data));
}

// The initial pose is ignored here and in the other trackers: what Track later reports comes from
// the script.
std::optional<PrivateData<Direct::InternalState>> Direct::InitTracking(
    const std::shared_ptr<const IntensityMapModel>& model, const FrameData& frame, const Pose&) {
    return Testing::scriptedInit<InternalState>("Direct", model.get(), frame);
}
std::optional<TrackOutput<Direct::InternalState>> Direct::Track(const FrameData& frame,
                                                                PrivateData<InternalState> state) {
    return Testing::scriptedTrack(frame, std::move(state));
}

std::optional<PrivateData<ImageMapBasedTracking::InternalState>> ImageMapBasedTracking::InitTracking(
    const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose&) {
    return Testing::scriptedInit<InternalState>("ImageMapBased", model.get(), frame);
}
std::optional<TrackOutput<ImageMapBasedTracking::InternalState>> ImageMapBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    return Testing::scriptedTrack(frame, std::move(state));
}

std::optional<PrivateData<DescriptorBasedTracking::InternalState>> DescriptorBasedTracking::InitTracking(
    const std::shared_ptr<const MapDescriptorModel>& model, const FrameData& frame, const Pose&,
    const DetectedLandmarks& landmarks) {
    // The only tracker that passes a landmark count; the others record 0.
    return Testing::scriptedInit<InternalState>("DescriptorBased", model.get(), frame, landmarks.points.size());
}
std::optional<TrackOutput<DescriptorBasedTracking::InternalState>> DescriptorBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    return Testing::scriptedTrack(frame, std::move(state));
}

std::optional<PrivateData<ImageBasedTracking::InternalState>> ImageBasedTracking::InitTracking(
    const std::shared_ptr<const ImageModel>& model, const FrameData& frame, const Pose&) {
    return Testing::scriptedInit<InternalState>("ImageBased", model.get(), frame);
}
std::optional<TrackOutput<ImageBasedTracking::InternalState>> ImageBasedTracking::Track(
    const FrameData& frame, PrivateData<InternalState> state) {
    return Testing::scriptedTrack(frame, std::move(state));
}

}  // namespace OE::NFT

namespace OE::Quorcode {

struct InternalState : Testing::ScriptedTrackState {
    using ScriptedTrackState::ScriptedTrackState;
};

std::optional<PrivateData<InternalState>> InitTracking(const std::shared_ptr<const Model>& model,
                                                       const FrameData& frame, const Pose&) {
    return Testing::scriptedInit<InternalState>("Quorcode", model.get(), frame);
}

// This tracker's output carries a flag instead of a number, so any non-zero limited becomes true.
std::optional<TrackOutput> Track(const FrameData& frame, PrivateData<InternalState> state) {
    auto out = Testing::scriptedTrack(frame, std::move(state));
    if (!out)
        return std::nullopt;
    auto& [pose, limited, next] = *out;
    return TrackOutput{pose, limited != 0, std::move(next)};
}

}  // namespace OE::Quorcode
