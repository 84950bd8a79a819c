#pragma once
// What the scene-recognition tracker saw: the predictions of the last frame that
// had any, and the lens's recognition settings for the tracking request.

#include <string>
#include <vector>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"
#include "Src/Tracking/TrackerRecords.h"

namespace BV {

class SceneRecognitionProvider : public ContextProviderBase {
public:
    void updateContext(const TrackingData* data) override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "scenerecognition" 0x40000.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    virtual void setModelDataPath(const std::string& path) { modelDataPath_ = path; }
    virtual void setMinFramesInWindow(int32_t frames) { minFramesInWindow_ = frames; }
    virtual void setNumFramesInWindow(int32_t frames) { framesInWindow_ = frames; }
    virtual void setPastWeight(double weight) { pastWeight_ = float(weight); }
    virtual void setShouldWarpImage(bool warp) { shouldWarpImage_ = warp; }
    // The labels in stored order, joined with ","; scores are left out.
    virtual std::string getPredictionsCsv() const;
    virtual bool hasLabel(const std::string& label) const;
    // The first prediction's score for the label, 0 when there is none.
    virtual float getLabelScore(const std::string& label) const;

    void setEnableCatalystSgemmTuning(bool enable) { enableTuning_ = enable; }
    bool sceneRecognitionDataAvailable() const { return !predictions_.empty(); }
    float getPastWeight() const { return pastWeight_; }
    int32_t getNumFramesInWindow() const { return framesInWindow_; }
    int32_t getMinFramesInWindow() const { return minFramesInWindow_; }

private:
    std::vector<OE::SceneRecognition::Label> predictions_;
    std::string modelDataPath_;
    float pastWeight_ = 0.65f;
    int32_t framesInWindow_ = 15;
    int32_t minFramesInWindow_ = 10;
    bool shouldWarpImage_ = false;
    bool enableTuning_ = false;
};

}  // namespace BV
