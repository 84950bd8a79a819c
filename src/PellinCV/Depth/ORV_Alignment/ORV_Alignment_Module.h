#pragma once
// The pipeline step that measures how the two cameras are turned against
// each other: key frames add matches to the store, and once enough are there
// (one-shot) or on every aligned key frame (continuous) the rotation search
// writes the angles into the record's alignment model and, with a path, the
// `.adj` file. A one-shot success asks the pipeline to stop.

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentFeatures.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"

namespace ORV_STEREO {

struct ORVAlignmentModel;
class ORVCommonStereoData;

namespace AlignmentModuleDefaults {
constexpr float BOOTSTRAP_LENGTH = 2.0f;
constexpr float FRAME_SKIP = 1.0f;
constexpr float TARGET_MATCH_COUNT = 50000.0f;
constexpr float DEGREES_PER_RADIAN = 57.29578f;
}  // namespace AlignmentModuleDefaults

class ORV_Alignment_Module : public ORVModule {
public:
    // `levelIndex` outside 0..2: std::invalid_argument.
    ORV_Alignment_Module(std::string name, std::string adjFilePath, bool continuousAlignment, int levelIndex);

    // Empties the match store, keeping its capacity.
    bool Initialize() override;
    // The frame step; true on every path. The "Final:" line is logged on
    // every path, exceptions of the collection included, which pass through.
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, AlignmentBootstrapLenCounter, PreferSpeedEnable and
    // AlignmentFrameSkipInFastMode; false for any other id.
    bool SetParam(int id, const void* value) override;

    void CollectFeatureMatches();
    // The search on the store over the record's camera, flags and `.adj`
    // block; clears firstAlignment on success.
    bool ComputeAlignment(ORVAlignmentModel& model);
    // What the search reads of the current record.
    ORVAlignmentSearchInputs searchInputs() const;

    float devModeEnable = 0.0f;
    float alignmentBootstrapLenCounter = AlignmentModuleDefaults::BOOTSTRAP_LENGTH;
    float preferSpeedEnable = 0.0f;
    float alignmentFrameSkipInFastMode = AlignmentModuleDefaults::FRAME_SKIP;
    float keepMatchCount = 0.0f;
    float targetMatchCount = AlignmentModuleDefaults::TARGET_MATCH_COUNT;

    ORVAlignmentSearchSettings search;
    ORVFeatureCollectionSettings collection;
    ORVAlignmentMatchStore store;
    ORVAlignmentFeatureCollector collector;
    ORVCommonStereoData* commonData = nullptr;
    bool firstAlignment = true;
    const bool continuousAlignment;
    const int levelIndex;
    const std::string adjFilePath;

private:
    void alignFrame(ORVCommonStereoData& d);
};

}  // namespace ORV_STEREO
