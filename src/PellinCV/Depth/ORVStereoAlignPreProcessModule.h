#pragma once
// Prepares a key frame for an alignment pass: rectifies the pair at full or
// reduced size and makes the level-0 images (and at full size the full-width
// images) that alignment and sky detection read, then either a half-size
// level 1 or cleared level-0 sky masks. In fast mode, once an alignment
// exists, only every n-th frame is prepared.

#include "src/PellinCV/Depth/ORVModule.h"

#include <string>

namespace ORV_STEREO {

class ORVCommonStereoData;

namespace AlignPreProcess {
constexpr int DEV_MODE = 0;
constexpr int NN_INTERP = 1;
constexpr int PREFER_SPEED = 2;
constexpr int FRAME_SKIP = 3;
constexpr int SPARE_COLUMNS = 16;
}  // namespace AlignPreProcess

class ORVStereoAlignPreProcessModule : public ORVModule {
public:
    // A non-zero level index is not supported: std::runtime_error. A scale
    // divisor below 1 counts as 1.
    ORVStereoAlignPreProcessModule(std::string name, bool halfLevel, int levelIndex, int scaleDivisor);

    bool Initialize() override { return true; }
    bool ProcessFrame(ORVCommonData* data) override;
    bool SetParam(int id, const void* value) override;

    // Whether frame `index` is skipped in fast mode with period n (< 1 counts as 1).
    static bool skipsFrame(int index, int period);

    // The steps of the pass. Each works on the record of the last ProcessFrame
    // call; before any call there is none (std::logic_error).
    void convertInput();
    void RectifyFullResImgs();

private:
    ORVCommonStereoData& record() const;

    int m_scaleDivisor;
    int m_levelIndex;
    bool m_bHalfLevel;
};

}  // namespace ORV_STEREO
