/*
 * Decides for each frame whether to align, gathers matches into a store and runs the rotation
 * search on them. ProcessFrame applies the skip rules and hands over to alignFrame, which
 * collects, searches and publishes the outcome through flags and angles in the shared frame
 * record. One-shot mode gathers matches over frames until there are enough, aligns once and asks
 * for termination; continuous mode keeps refining the previous angles. ProcessFrame must set
 * `commonData` before the other steps run, since they read the frame through it.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"

#include <algorithm>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace AlignmentModuleDefaults;

namespace {

// Logs the found angles when the frame step leaves, by any path.
class FinalAnglesLine {
public:
    // Keeps a reference to the module and reads `commonData` only on destruction, so that pointer
    // must be set by then. Copying is deleted, as a copy would log the line a second time.
    explicit FinalAnglesLine(const ORV_Alignment_Module& module) : m_module(module) {}
    FinalAnglesLine(const FinalAnglesLine&) = delete;
    FinalAnglesLine& operator=(const FinalAnglesLine&) = delete;
    ~FinalAnglesLine() {
        try {
            const float* a = m_module.commonData->m_alignmentModel.eulerAngles;
            STEREO_LOG(logINFO) << "Final: x ang=" << a[0] * DEGREES_PER_RADIAN
                                << " y ang=" << a[1] * DEGREES_PER_RADIAN << " z ang=" << a[2] * DEGREES_PER_RADIAN;
        } catch (...) {
            // A log line must not replace an exception on its way out.
        }
    }

private:
    const ORV_Alignment_Module& m_module;
};

}  // namespace

ORV_Alignment_Module::ORV_Alignment_Module(std::string name, std::string adjFilePath, bool continuousAlignment,
                                           int levelIndex)
    : ORVModule(std::move(name)),
      continuousAlignment(continuousAlignment),
      levelIndex(levelIndex),
      adjFilePath(std::move(adjFilePath)) {
    if (levelIndex < 0 || levelIndex >= FrameRecord::LEVELS)
        throw std::invalid_argument("alignment level index outside 0..2");
    // The collector is given `collection` and not the module, so the level and mode are repeated
    // there.
    collection.levelIndex = levelIndex;
    collection.continuousAlignment = continuousAlignment;
}

bool ORV_Alignment_Module::Initialize() {
    // Drops the matches only; `firstAlignment` keeps its value.
    store.truncate(0);
    return true;
}

// `value` must point to a double, which is narrowed to float. An unknown id returns false before
// `value` is read.
bool ORV_Alignment_Module::SetParam(int id, const void* value) {
    float* field = nullptr;
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::AlignmentBootstrapLenCounter: field = &alignmentBootstrapLenCounter; break;
        case StereoParams::PreferSpeedEnable: field = &preferSpeedEnable; break;
        case StereoParams::AlignmentFrameSkipInFastMode: field = &alignmentFrameSkipInFastMode; break;
        default: return false;
    }
    *field = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, *field);
    return true;
}

ORVAlignmentSearchInputs ORV_Alignment_Module::searchInputs() const {
    const ORVCommonStereoData& d = *commonData;
    const bool setB = d.m_bRightPrimary;
    // Offsets are in bytes: focal length, cx and cy are consecutive floats from here. The baseline
    // below is shared by both camera sets.
    const std::size_t camera = setB ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA;
    ORVAlignmentSearchInputs inputs;
    inputs.focalLength = d.calibrationFloat(camera);
    inputs.cx = d.calibrationFloat(camera + sizeof(float));
    inputs.cy = d.calibrationFloat(camera + 2 * sizeof(float));
    inputs.width =
        static_cast<int>(d.calibrationFloat(setB ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH));
    inputs.height =
        static_cast<int>(d.calibrationFloat(setB ? CalibrationBlock::SET1_HEIGHT : CalibrationBlock::SET0_HEIGHT));
    inputs.baseline = d.calibrationFloat(CalibrationBlock::BASELINE);
    // Needs continuous mode, while `oneShot` is its negation, so a refining search is never a
    // one-shot one.
    inputs.hasPrevious = d.m_bAlignmentBootstrapped && continuousAlignment;
    inputs.adjAnglesValid = d.adjHeaderFloat(AdjHeader::ANGLES_STORED) != 0.0f;
    for (int a = 0; a < 3; ++a)
        inputs.adjAngles[a] = d.adjHeaderFloat(AdjHeader::STORED_ANGLES + static_cast<std::size_t>(a) * sizeof(float));
    inputs.outdoorScene = d.adjHeaderFloat(AdjHeader::OUTDOOR_SCENE) != 0.0f;
    inputs.oneShot = !continuousAlignment;
    inputs.frame = commonData;
    inputs.record = commonData;
    return inputs;
}

void ORV_Alignment_Module::CollectFeatureMatches() {
    collector.CollectFeatureMatches(*commonData, store, collection, firstAlignment);
}

bool ORV_Alignment_Module::ComputeAlignment(ORVAlignmentModel& model) {
    ORVAlignmentSearch searcher(store, search);
    if (!searcher.ComputeAlignment(model, searchInputs(), commonData->m_bufferPool))
        return false;
    // Cleared only on success, so after a failed search the collector is still told that this is
    // the first alignment.
    firstAlignment = false;
    return true;
}

bool ORV_Alignment_Module::ProcessFrame(ORVCommonData* data) {
    if (data == nullptr)
        return true;
    // The cast is unchecked: the caller must pass an ORVCommonStereoData. It comes before
    // `finalLine`, whose destructor reads the pointer on every return below.
    commonData = static_cast<ORVCommonStereoData*>(data);
    m_pCommonData = data;
    const FinalAnglesLine finalLine(*this);
    ORVCommonStereoData& d = *commonData;
    if (d.m_bAlignmentBootstrapped && !continuousAlignment) {
        STEREO_LOG(logDEBUG1) << "Alignment done already. Skipping";
        return true;
    }
    if (!d.m_bKeyFrame && !d.m_bLastFrame) {
        STEREO_LOG(logDEBUG1) << "Not a key frame. Skipping";
        return true;
    }
    if (preferSpeedEnable > 0.5f && d.m_bAlignmentBootstrapped && continuousAlignment) {
        // A period below 1 would divide by zero: every frame is aligned.
        const int n = std::max(static_cast<int>(alignmentFrameSkipInFastMode), 1);
        const int i = d.m_alignmentFrameCount;
        // With a period of 5 and a bootstrap length of 10, counts 0 to 10 pass, 11 to 14 are
        // skipped and 15 passes again.
        if (i % n != 0 && i >= static_cast<int>(alignmentBootstrapLenCounter)) {
            STEREO_LOG(logDEBUG1) << "Skipping alignment";
            return true;
        }
    }
    alignFrame(d);
    return true;
}

void ORV_Alignment_Module::alignFrame(ORVCommonStereoData& d) {
    // Continuous mode cuts the store before collecting, so a limited number of older matches joins
    // the new ones; one-shot mode lets them pile up over frames. A negative keepMatchCount counts
    // as 0.
    if (continuousAlignment)
        store.truncate(static_cast<std::size_t>(std::max(static_cast<int>(keepMatchCount), 0)));
    StereoTimer timer;
    CollectFeatureMatches();
    timer.log("Collecting features");
    STEREO_LOG(logDEBUG1) << "Collected a total of" << store.size() << " features";
    // Cleared before the early returns, so it is true afterwards only if this frame's search
    // succeeded.
    d.m_bAlignmentUpdated = false;

    if (!(static_cast<float>(store.size()) > targetMatchCount || d.m_bLastFrame || continuousAlignment))
        return;
    // With a minimum of 100, exactly 100 matches stop here and 101 go on; the search itself
    // accepts 100 after its outlier test.
    if (static_cast<long>(store.size()) <= static_cast<long>(search.minMatchCount)) {
        STEREO_LOG(logDEBUG1) << "Not enough features collected";
        return;
    }
    timer.restart();
    const bool aligned = ComputeAlignment(d.m_alignmentModel);
    timer.log("Compute alignment");
    if (!aligned) {
        STEREO_LOG(logDEBUG1) << "Alignment failed";
        return;
    }
    d.m_bAlignmentUpdated = true;
    d.m_bAlignmentChanged = true;
    if (!adjFilePath.empty()) {
        // The header is filled before WriteAdj receives the record. The flag also makes
        // searchInputs report valid stored angles, so later continuous searches are drawn towards
        // them.
        d.setAdjHeaderFloat(AdjHeader::ANGLES_STORED, 1.0f);
        for (int a = 0; a < 3; ++a)
            d.setAdjHeaderFloat(AdjHeader::STORED_ANGLES + static_cast<std::size_t>(a) * sizeof(float),
                                d.m_alignmentModel.eulerAngles[a]);
        // A file that cannot be written is logged by WriteAdj; the alignment stands.
        WriteAdj(adjFilePath, d);
    }
    // Set only after success, so a failed frame leaves the next one free to try again. In one-shot
    // mode it makes ProcessFrame skip later frames; in continuous mode it turns the next search
    // into a refinement.
    d.m_bAlignmentBootstrapped = true;
    if (!continuousAlignment) {
        d.m_bTerminate = true;
        STEREO_LOG(logDEBUG1) << "Termination signal sent";
    }
}

}  // namespace ORV_STEREO
