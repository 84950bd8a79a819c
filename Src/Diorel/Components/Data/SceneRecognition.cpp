/*
 * Passes script calls to the engine's scene-recognition context and keeps no state beside it.
 * Setters change the settings there, updateTrackingParameters writes them into the frame's
 * parameters, and update brings the tracker's results back for the label queries. A setting
 * therefore reaches the tracker with the next parameters written, not at the moment it is set.
 */
#include "Src/Diorel/Components/Data/SceneRecognition.h"

#include "Src/CoreManager/ContextProviders/SceneRecognitionProvider.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

SceneRecognition::SceneRecognition() : context_(std::make_unique<::BV::SceneRecognitionProvider>()) {}
// Out of line so that the context's class is complete where unique_ptr deletes it.
SceneRecognition::~SceneRecognition() = default;

void SceneRecognition::setModelDataPath(const std::shared_ptr<Primitives::BinAsset>& asset) {
    // A null asset skips acquire. The acquired file is held just for this call; what goes to the
    // context is its name, not the file.
    const std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    // A missing asset and an asset that yields no file take the same fallback, so neither is
    // reported as an error here.
    context_->setModelDataPath(file ? file->getFileName() : std::string());
}

void SceneRecognition::setMinFramesInWindow(std::int32_t frames) { context_->setMinFramesInWindow(frames); }
void SceneRecognition::setNumFramesInWindow(std::int32_t frames) { context_->setNumFramesInWindow(frames); }
void SceneRecognition::setPastWeight(double weight) { context_->setPastWeight(weight); }
void SceneRecognition::setShouldWarpImage(bool warp) { context_->setShouldWarpImage(warp); }
// Left out of bindScript, so scripts don't get this setting.
void SceneRecognition::setEnableCatalystSgemmTuning(bool enable) { context_->setEnableCatalystSgemmTuning(enable); }

bool SceneRecognition::sceneRecognitionDataAvailable() const { return context_->sceneRecognitionDataAvailable(); }
std::string SceneRecognition::getPredictionsCsv() const { return context_->getPredictionsCsv(); }
bool SceneRecognition::hasLabel(const std::string& label) const { return context_->hasLabel(label); }
float SceneRecognition::getLabelScore(const std::string& label) const { return context_->getLabelScore(label); }

void SceneRecognition::update(const TrackingData* data) { context_->updateContext(data); }
void SceneRecognition::updateTrackingParameters(TrackingParameters& parameters) const {
    context_->updateTrackingParameters(parameters);
}

void SceneRecognition::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = SceneRecognition;
    binder.beginClass<Self, AbstractData>("SceneRecognition", INTERNAL);
    // The asset arrives already typed as BinAsset, so no cast is needed before the call.
    binder.addExternalMethod(
        "setModelDataPath", [](Self& r, std::shared_ptr<Primitives::BinAsset> asset) { r.setModelDataPath(asset); },
        INTERNAL);
    binder.addExternalMethod(
        "setMinFramesInWindow", [](Self& r, std::int32_t frames) { r.setMinFramesInWindow(frames); }, INTERNAL);
    binder.addExternalMethod(
        "setNumFramesInWindow", [](Self& r, std::int32_t frames) { r.setNumFramesInWindow(frames); }, INTERNAL);
    binder.addExternalMethod(
        "setPastWeight", [](Self& r, double weight) { r.setPastWeight(weight); }, INTERNAL);
    binder.addExternalMethod(
        "setShouldWarpImage", [](Self& r, bool warp) { r.setShouldWarpImage(warp); }, INTERNAL);
    binder.addExternalMethod(
        "sceneRecognitionDataAvailable", [](Self& r) { return r.sceneRecognitionDataAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getPredictionsCsv", [](Self& r) { return r.getPredictionsCsv(); }, INTERNAL);
    // The label is taken by value, so the lambda has its own string for the length of the lookup.
    binder.addExternalMethod(
        "hasLabel", [](Self& r, std::string label) { return r.hasLabel(label); }, INTERNAL);
    binder.addExternalMethod(
        "getLabelScore", [](Self& r, std::string label) { return r.getLabelScore(label); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
