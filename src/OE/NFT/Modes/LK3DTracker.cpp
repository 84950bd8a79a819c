/*
 * Builds the tracker from a model folder, then runs a small state machine once per frame.
 * Initialise sets state 1 and calls Update, which leaves it at 2 (good), 3 (poor) or 0 (lost). In
 * state 0 Update returns at once, so tracking resumes only through Initialise. The pose seeds
 * tracker3D before each alignment and is written back only when the cost stays below the poor
 * threshold; tracker2D carries image templates from one such frame to the next.
 */
#include "src/OE/NFT/Modes/LK3DTracker.h"

#include <cmath>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

#include "OE/Multiview/patch3d.pb.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/MapLoader.h"

namespace OE::NFT {

namespace {

constexpr const char* SOURCE = "src/OE/NFT/LK3DTracker";

void logError(int line, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, "LK3DTracker", static_cast<std::uint32_t>(line), text);
}

}  // namespace

LK3DTracker::LK3DTracker(FileFactory& files) {
    std::unique_ptr<File> info = files.CreateFile("info.json");
    if (!info || !info->Exists())
        logError(__LINE__, "Could not load model info file\n");
    // Read even when missing: the file layer says which file it could not open. A factory
    // whose files throw instead reads as empty, so the failure stays the parser's.
    std::string text;
    try {
        if (info)
            text = info->ReadString();
    } catch (const std::exception&) {
        text.clear();
    }
    const nlohmann::json description = nlohmann::json::parse(text);
    const std::string modelFile = description.value("model_file", std::string(LK3DDefaults::MODEL_FILE));

    io_varora_multiview::PatchHierarchy hierarchy;
    std::unique_ptr<File> file = files.CreateFile(modelFile);
    if (!file || !file->Exists())
        logError(__LINE__, "Model file does not exist.\n");
    std::unique_ptr<std::istream> stream;
    try {
        if (file)
            stream = file->OpenStream();
    } catch (const std::exception&) {
        stream.reset();  // construction goes on without a model, as for a stream that failed
    }
    // Both failures are only logged: usable stays true and construction goes on to LoadModel and
    // the settings.
    if (!stream || stream->fail())
        logError(__LINE__, "Model file could not be opened.\n");
    else if (!hierarchy.ParseFromIstream(stream.get()))
        logError(__LINE__, "Failed to parse the content of the map file.\n");
    bool usable = true;
    // A hierarchy without a transform keeps the identity defaults, modelScale 1.0 included.
    if (hierarchy.has_transform()) {
        const double scale = hierarchy.transform().scale();
        // The last test catches a scale so small that its reciprocal overflows: 1e-310 is finite
        // and not zero, yet 1 / 1e-310 is infinite.
        if (!std::isfinite(scale) || scale == 0.0 || !std::isfinite(1.0 / scale)) {
            logError(__LINE__, "Model file has an unusable transform scale.\n");
            usable = false;
        } else {
            modelPose = FromProto(hierarchy.transform().pose());
            modelScale = 1.0 / scale;
        }
    }
    if (usable)
        tracker3D.LoadModel(hierarchy);
    tracker3D.SetParameters(description);
    tracker2D.SetParameters(description);
    // Each member's current value is passed as the fallback, so a key absent from the description
    // keeps the default from the class.
    goodTrackingCostThresh = description.value("goodTrackingCostThresh", goodTrackingCostThresh);
    poorTrackingCostThresh = description.value("poorTrackingCostThresh", poorTrackingCostThresh);
    f2fTrackingCostThresh = description.value("f2fTrackingCostThresh", f2fTrackingCostThresh);
    minNumTrackedPatches = description.value("minNumTrackedPatches", minNumTrackedPatches);
    maxLostFrames = description.value("maxLostFrames", maxLostFrames);
}

// A poor first alignment (state 3) is rejected like a lost one. It has already changed pose and
// raised lostFrameCount, hence the saved copies. tracker3D needs no restoring of its pose, because
// Update sets it from pose each time.
void LK3DTracker::Initialise(const FrameData& frame, const Pose& start) {
    const Pose previousPose = pose;
    const std::int32_t previousCount = lostFrameCount;
    const std::int32_t previousState = state;
    pose = start;
    state = 1;
    Update(frame);
    if (state == 2)
        return;
    pose = previousPose;
    lostFrameCount = previousCount;
    state = previousState;
    tracker2D.Clear();
}

void LK3DTracker::Update(const FrameData& frame) {
    if (state == 0)
        return;
    tracker3D.pose = pose.transform;
    if (tracker2D.HasTemplates()) {
        Eigen::Matrix3f h = Eigen::Matrix3f::Identity();
        const double cost2D = tracker2D.Track(frame, h);
        // A weak 2D match is ignored, and the 3D alignment then starts from the last pose
        // unchanged.
        if (cost2D < f2fTrackingCostThresh)
            tracker3D.UpdatePose(h);
    }
    const int tracked = tracker3D.Track(frame);
    if (tracked < minNumTrackedPatches) {
        state = 0;
        tracker2D.Clear();
        return;
    }
    const double meanCost = tracker3D.levelStats[0].endCost / static_cast<double>(tracker3D.residuals.size());
    // Written as a negated comparison so that a NaN mean, such as 0 / 0 with no residuals, counts
    // as lost.
    if (!(meanCost < poorTrackingCostThresh)) {
        state = 0;
        tracker2D.Clear();
        return;
    }
    // Poor frames also move the pose and renew the templates, so the next prediction starts from
    // the latest image.
    pose = Pose(tracker3D.pose);
    tracker2D.Init(frame, tracker3D.GetRegion(), nullptr);
    if (meanCost < goodTrackingCostThresh) {
        state = 2;
        lostFrameCount = 0;
        return;
    }
    // The count before the increment decides. With maxLostFrames 50, the 50th poor frame in a row
    // reads 49 and coasts; the 51st reads 50 and is lost. A good frame resets the count.
    const std::int32_t poorBefore = lostFrameCount++;
    if (poorBefore < maxLostFrames) {
        state = 3;
    } else {
        state = 0;
        tracker2D.Clear();
    }
}

// The scale applies after the composition, so it also covers the translation that modelPose
// contributes.
Pose LK3DTracker::GetPose() const {
    Pose result = pose * modelPose;
    result.SetTranslation(result.Translation() * modelScale);
    return result;
}

}  // namespace OE::NFT
