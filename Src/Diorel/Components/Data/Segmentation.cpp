/*
 * Registers segmentation systems by name and gives scripts one mask object for each. Two stores
 * run side by side: systems_ owns the mask objects, and registry_ keeps the engine's systems they
 * point to, so registering, unregistering and clearing must touch both. Frames and tracking
 * parameters pass through the registry alone.
 */
#include "Src/Diorel/Components/Data/Segmentation.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/SegmentationProvider.h"
#include "Src/Diorel/Components/Data/SegmentationMask.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Components {

Segmentation::Segmentation(Scene* scene) : scene_(scene), registry_(std::make_unique<BV::SegmentationProvider>()) {}

Segmentation::~Segmentation() = default;

bool Segmentation::isSegmentationSupported() const { return registry_->isSegmentationSupported(); }

std::weak_ptr<SegmentationMask> Segmentation::registerSystem(const std::string& name,
                                                             const std::shared_ptr<Primitives::BinAsset>& model) {
    // Tested before the lookup, so a null model throws even for a name already registered.
    if (!model)
        throw Exception("Segmentation asset cannot be null");
    const auto found = systems_.find(name);
    // A second call for a name returns the first mask and never acquires the new model; changing
    // models means unregistering first.
    if (found != systems_.end())
        return found->second;
    const auto file = model->acquire();
    const std::string path = file ? file->getFileName() : std::string();
    auto mask = std::make_shared<SegmentationMask>(scene_, registry_->registerSystem(name, path));
    systems_.emplace(name, mask);
    return mask;
}

std::weak_ptr<SegmentationMask> Segmentation::getMaskProvider(const std::string& name) const {
    const auto found = systems_.find(name);
    if (found == systems_.end())
        throw Exception("N\\A");
    return found->second;
}

void Segmentation::unregisterSystem(const std::string& name) {
    // The mask object goes before the engine's system because it holds a raw pointer to it.
    // Dropping the map's reference also lets the scripts' weak ones expire; an unknown name erases
    // nothing.
    systems_.erase(name);
    registry_->unregisterSystem(name);
}

void Segmentation::clear() {
    // Same order as in unregisterSystem, for the same reason.
    systems_.clear();
    registry_->clear();
}

void Segmentation::update(const TrackingData* data) { registry_->updateContext(data); }

void Segmentation::updateTrackingParameters(TrackingParameters& parameters) const {
    registry_->updateTrackingParameters(parameters);
}

void Segmentation::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = Segmentation;
    SegmentationMask::bindScript(binder);
    binder.beginClass<Self, AbstractData>("Segmentation", INTERNAL);
    binder.addExternalMethod(
        "isSegmentationSupported", [](Self& s) { return s.isSegmentationSupported(); }, INTERNAL);
    binder.addExternalMethod(
        "clear", [](Self& s) { s.clear(); }, INTERNAL);
    binder.addExternalMethod(
        "registerSystem",
        [](Self& s, std::string name, std::shared_ptr<ScriptObject> model) {
            // An object of another type casts to null and meets the null-model exception.
            return s.registerSystem(name, std::dynamic_pointer_cast<Primitives::BinAsset>(model));
        },
        INTERNAL);
    binder.addExternalMethod(
        "getMaskProvider", [](Self& s, std::string name) { return s.getMaskProvider(name); }, INTERNAL);
    binder.addExternalMethod(
        "unregisterSystem", [](Self& s, std::string name) { s.unregisterSystem(name); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
