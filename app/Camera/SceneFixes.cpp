/*
 * Adjusts a loaded lens's scene and passes host events and images into it. Each entry point
 * accepts a null effect and does nothing when the scene, event system or image manager it needs is
 * absent. The two calls that hand over host data turn standard exceptions into returned text, so
 * an empty string means no error was raised.
 */
#include "app/Camera/internal/SceneFixes.h"

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Infrastructure/IExternalImageManager.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Effects/ComplexEffect.h"

namespace VCam::SceneFixes {

namespace {

// A post effect that does nothing but grade the picture through a look-up table.
bool isColorCorrection(const BV::Diorel::Components::PostEffectVisual& visual) {
    // The visual is recognised by its shape alone: exactly one material with one pass with one
    // texture, of the look-up table's size. An extra pass or texture rules it out.
    const auto& materials = visual.getMaterials();
    if (materials.size() != 1 || !materials[0])
        return false;
    const auto& passes = materials[0]->getPasses();
    if (passes.size() != 1 || !passes[0])
        return false;
    const auto& textures = passes[0]->getTextures();
    if (textures.size() != 1)
        return false;
    const auto& parameter = textures.begin()->second;
    // A texture slot may be empty, or its parameter may carry no texture; neither counts as a
    // table.
    const auto* texture = parameter ? parameter->texture.get() : nullptr;
    return texture && texture->getWidth() == COLOR_LOOKUP_TABLE_SIDE && texture->getHeight() == COLOR_LOOKUP_TABLE_SIDE;
}

}  // namespace

void apply(BV::ComplexEffect* effect, bool colorCorrectionDisabled) {
    BV::Diorel::Scene* scene = effect ? effect->getDiorelScene() : nullptr;
    if (!scene)
        return;
    // The factor applies to the current value, so a second call on the same scene multiplies
    // again: 100 becomes 1000, then 10000. Components of other types fail the cast and are
    // skipped.
    for (const auto& component : servicesOf(scene)->getComponents())
        if (auto* camera = dynamic_cast<BV::Diorel::Components::Camera*>(component.get()))
            camera->setFar(10.0f * camera->getFar());
    if (!colorCorrectionDisabled)
        return;
    // Any layer, enabled or not; the scripts keep seeing the visual as they set it.
    for (const auto& component : servicesOf(scene)->getComponents())
        if (auto* visual = dynamic_cast<BV::Diorel::Components::PostEffectVisual*>(component.get()))
            if (isColorCorrection(*visual))
                visual->setInternalEnabled(false);
}

std::string triggerExternalEvent(BV::ComplexEffect* effect, const std::string& type, const std::string& data) {
    BV::Diorel::Scene* scene = effect ? effect->getDiorelScene() : nullptr;
    BV::Diorel::Infrastructure::ExternalEventSystem* events =
        scene ? servicesOf(scene)->getSystem<BV::Diorel::Infrastructure::ExternalEventSystem>() : nullptr;
    if (!events)
        return {};
    try {
        events->triggerEvents(type, data);
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the exception object goes away.
        return e.what();
    }
    return {};
}

namespace {
BV::IExternalImageManager* externalImageManagerOf(BV::ComplexEffect* effect) {
    return effect ? effect->getExternalImageManager() : nullptr;
}
}  // namespace

// False also when the effect is null or has no image manager.
bool usesExternalImageApi(BV::ComplexEffect* effect) {
    const auto* manager = externalImageManagerOf(effect);
    return manager && manager->usesExternalImageApi();
}

// Empty also when there is no manager to take the picture, so the result alone does not show that
// it was set.
std::string setExternalImage(BV::ComplexEffect* effect, const std::string& path, const glm::vec4& faceRect) {
    auto* manager = externalImageManagerOf(effect);
    if (!manager)
        return {};
    try {
        manager->setExternalImage(path, faceRect, 0);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace VCam::SceneFixes
