#pragma once
// Scripted stand-ins of the feature tracking's detectors and trackers and of
// the code tracker. Each model (natural-features or code, by address) gets a
// script: the frames (FrameData::time) at which detection finds it, whether
// its tracker locks on, how many frames it is then tracked, and where to
// throw. The script also records what was called. Process-wide: scripts
// and calls are guarded for the detection worker; the hooks below are set
// before the jobs that read them are submitted.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/NFT/Models.h"

namespace OE {
class FileFactory;
}

namespace OE::Testing {

struct ModelScript {
    // Frames whose detection finds the model; detectAlways finds it in every one.
    std::set<int> detectAt;
    bool detectAlways = false;
    bool locksOn = true;
    // Frames tracked after initialisation before the model is lost; -1 never.
    int trackFrames = -1;
    int limited = 0;
    Pose pose;
    bool throwOnDetect = false;
    bool throwOnTrack = false;
};

struct ScriptedCall {
    std::string what;  // "detect blurry", "init Direct", "track", ...
    const void* model = nullptr;
    int frame = 0;
    std::size_t landmarks = 0;  // detect: how many candidates; init: landmarks
};

class TrackerScript {
public:
    static TrackerScript& instance();

    void reset();
    void set(const void* model, ModelScript script);
    std::optional<ModelScript> scriptOf(const void* model) const;
    void record(ScriptedCall call);
    std::vector<ScriptedCall> calls() const;
    std::vector<std::string> callNames(const std::string& prefix) const;

    // Called inside each scripted detector, before it answers (on the worker).
    std::function<void()> onDetect;
    // Answers LoadModel (on the loading thread); without it LoadModel throws.
    std::function<std::shared_ptr<NFT::NaturalFeaturesModel>(const FileFactory&)> onLoad;
    // InitDetection throws "Vocabulary tree not found" while set.
    bool missingVocabulary = false;
    // A model the detectors report although they were not given it.
    std::shared_ptr<const NFT::NaturalFeaturesModel> strayDetection;
    // Live tracker states (all kinds) and clones made of them.
    int liveStates() const;
    int clones() const;
    void countState(int live, int cloned);

private:
    mutable std::mutex mutex_;
    std::map<const void*, ModelScript> scripts_;
    std::vector<ScriptedCall> calls_;
    int live_ = 0;
    int clones_ = 0;
};

// A tracker state of any scripted kind.
struct ScriptedTrackState {
    ScriptedTrackState(const void* model, int framesLeft);
    ScriptedTrackState(const ScriptedTrackState& other);
    ~ScriptedTrackState();
    ScriptedTrackState& operator=(const ScriptedTrackState&) = delete;

    const void* model;
    int framesLeft;
    int tracks = 0;
};

}  // namespace OE::Testing
