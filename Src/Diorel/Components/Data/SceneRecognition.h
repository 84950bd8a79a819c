#pragma once
// What the scene-recognition tracker sees in the picture, as scripts read it: the labels
// it reports with their smoothed scores, and the recogniser's settings, handed to the
// tracker with every frame's parameters. Both live in the engine's scene-recognition
// context, which this object owns.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class SceneRecognitionProvider;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Primitives {
class BinAsset;
}

namespace BV::Diorel::Components {

class SceneRecognition : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "SceneRecognition";

    SceneRecognition();
    ~SceneRecognition() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    // The model folder's file name; null clears it (no recognition).
    void setModelDataPath(const std::shared_ptr<Primitives::BinAsset>& asset);
    // Stored as given, unchecked.
    void setMinFramesInWindow(std::int32_t frames);
    void setNumFramesInWindow(std::int32_t frames);
    void setPastWeight(double weight);
    void setShouldWarpImage(bool warp);
    void setEnableCatalystSgemmTuning(bool enable);

    bool sceneRecognitionDataAvailable() const;
    std::string getPredictionsCsv() const;
    bool hasLabel(const std::string& label) const;
    float getLabelScore(const std::string& label) const;

    // A frame with results replaces them; others keep them.
    void update(const TrackingData* data);
    virtual void updateTrackingParameters(TrackingParameters& parameters) const;

    static void bindScript(Scripting::Binder& binder);

private:
    std::unique_ptr<::BV::SceneRecognitionProvider> context_;
};

}  // namespace BV::Diorel::Components
