/*
 * Lends out the matting texture of the scene's current tracking frame. load follows the chain from
 * the scene's tracking system through its frame and tracking data to the matting data, and runs
 * again on each tracking update. The texture pointer is shared and the transform copied in the
 * same step, so the two belong to the same frame.
 */
#include "Src/Diorel/Resources/MattingTextureProvider.h"

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Resources {

MattingTextureProvider::MattingTextureProvider(Scene* scene) : TextureProvider(scene) {
    loadStatus_ = LoadStatus::Idle;
    if (scene)
        init(scene);
}

MattingTextureProvider::~MattingTextureProvider() = default;

void MattingTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", typeNameString);
}

void MattingTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void MattingTextureProvider::load(LoadHint) {
    Scene* scene = getScene();
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    const MattingData* matting = data ? data->mattingData.get() : nullptr;
    // A missing link anywhere in the chain ends here, also a matte whose holder has no texture in
    // it. Dropping the pointer keeps acquireInternal from handing out an older frame's matte; a
    // later update can bring the status back to Loaded.
    if (!matting || !matting->texture || !matting->texture->texture) {
        loadStatus_ = LoadStatus::Loading;
        outputTexture_.reset();
        return;
    }
    loadStatus_ = LoadStatus::Loaded;
    outputTexture_ = matting->texture->texture;
    textureTransform_ = matting->texture->transform;
    // Runs on each successful load, so the base's size and format follow when the tracker
    // publishes a different texture.
    TextureProvider::initInternal(outputTexture_->getWidth(), outputTexture_->getHeight(), outputTexture_->getFormat(),
                                  0, 0);
}

void MattingTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<MattingTextureProvider, TextureProvider>("MattingTextureProvider", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
