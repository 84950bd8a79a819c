/*
 * Creates the shared drawing helpers on first request and returns the same instances afterwards.
 * Every accessor goes through effects(), which creates the common holder, and then fills its own
 * slot if that is empty. Callers get references or raw pointers, while ownership stays with the
 * holder.
 */
#include "Src/Diorel/Rendering/Effects/internal/SharedEffects.h"

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"
#include "Src/Diorel/Rendering/Effects/GrayscaleConverter.h"
#include "Src/Diorel/Rendering/ScreenTextureEffect.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"

namespace BV::Diorel::Rendering {

// Constructor and destructor are defined here, where the headers of the effect classes are
// included, because destroying a unique_ptr needs the complete type.
SharedEffects::SharedEffects() = default;
SharedEffects::~SharedEffects() = default;

}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Infrastructure {

Rendering::SharedEffects& SharedResources::effects() {
    if (!effects_)
        effects_ = std::make_unique<Rendering::SharedEffects>();
    return *effects_;
}

// The strip is held by shared_ptr but returned raw; the caller must not delete it.
Resources::RenderObjectProvider* SharedResources::screenRectangle() {
    auto& rectangle = effects().screenRectangle;
    if (!rectangle)
        rectangle =
            std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, Primitives::Mesh::createFullscreenStrip());
    return rectangle.get();
}

Rendering::ScreenTextureEffect& SharedResources::flatTextureEffect() {
    auto& effect = effects().flatTextureEffect;
    if (!effect)
        effect = std::make_unique<Rendering::ScreenTextureEffect>();
    return *effect;
}

Rendering::GaussianBlurEffect& SharedResources::gaussianBlurEffect() {
    auto& effect = effects().gaussianBlurEffect;
    if (!effect)
        effect = std::make_unique<Rendering::GaussianBlurEffect>();
    return *effect;
}

Rendering::FXAAMaskedEffect& SharedResources::fxaaMaskedEffect() {
    auto& effect = effects().fxaaMaskedEffect;
    if (!effect)
        effect = std::make_unique<Rendering::FXAAMaskedEffect>();
    return *effect;
}

Rendering::GrayscaleConverter& SharedResources::grayscaleConverter() {
    auto& converter = effects().grayscaleConverter;
    if (!converter) {
        // Called for its side effect: it fills the screenRectangle slot, which would otherwise be
        // passed to the converter as a null pointer on first use.
        screenRectangle();
        converter = std::make_unique<Rendering::GrayscaleConverter>(effects().screenRectangle);
    }
    return *converter;
}

}  // namespace BV::Diorel::Infrastructure
