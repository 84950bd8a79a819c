// The script classes "FaceTextureProvider" and "FaceImagePickerTextureProvider".

#include <glm/vec4.hpp>

#include "Src/Diorel/Core/Events/QueuedScriptCallback.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceImagePickerTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

// The lambdas forward to the accessors of FaceTextureProvider, so a script write takes the same
// path as a native one. The trailing visibility level belongs to the one entry it closes, which
// lets a PUBLIC class carry INTERNAL properties.
void FaceTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = FaceTextureProvider;
    binder.beginClass<Self, TextureProvider>("FaceTextureProvider", PUBLIC);
    binder.addProperty(
        "inputTexture", [](Self& self) { return self.getInputTexture(); },
        [](Self& self, std::shared_ptr<Primitives::Texture> texture) { self.setInputTexture(std::move(texture)); },
        PUBLIC);
    binder.addProperty(
        "scale", [](Self& self) { return self.getScale(); }, [](Self& self, glm::vec2 v) { self.setScale(v); }, PUBLIC);
    binder.addProperty(
        "offset", [](Self& self) { return self.getOffset(); }, [](Self& self, glm::vec2 v) { self.setOffset(v); },
        INTERNAL);
    binder.addProperty(
        "adjustOffsetMax", [](Self& self) { return self.getAdjustOffsetMax(); },
        [](Self& self, glm::vec2 v) { self.setAdjustOffsetMax(v); }, INTERNAL);
    // Reads hand the script a plain int32 while writes arrive as OffsetAdjustType, so the setter
    // casts back to the integer that the provider stores.
    binder.addProperty(
        "adjustOffset", [](Self& self) { return static_cast<int32_t>(self.getAdjustOffset()); },
        [](Self& self, OffsetAdjustType v) { self.setAdjustOffset(static_cast<int32_t>(v)); }, INTERNAL);
    binder.endClass();
    // Opened only after endClass, so the names form a scope of their own and not members of the
    // class. Reading adjustOffset yields a number, to be compared with these values: 0 or 1.
    binder.beginScope("OffsetAdjustType", INTERNAL);
    binder.addEnumValue("LegacyNoAdjust", 0, INTERNAL);
    binder.addEnumValue("AdjustOffset", 1, INTERNAL);
    binder.endScope();
}

void FaceImagePickerTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = FaceImagePickerTextureProvider;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, ImagePickerTextureProvider>("FaceImagePickerTextureProvider", PUBLIC);
    binder.addProperty(
        "cropToFace", [](Self& self) { return self.getCropToFace(); },
        [](Self& self, bool value) { self.setCropToFace(value); }, PUBLIC);
    // A second name for the flag behind cropToFace, with no state of its own: setting useFace to
    // false makes cropToFace read false as well.
    binder.addProperty(
        "useFace", [](Self& self) { return self.getCropToFace(); },
        [](Self& self, bool value) { self.setCropToFace(value); }, INTERNAL);
    // Assigning null from a script leaves the present face texture in place, since setFaceTexture
    // ignores it.
    binder.addProperty(
        "faceControl", [](Self& self) { return self.getFaceTexture(); },
        [](Self& self, std::shared_ptr<FaceTextureProvider> face) { self.setFaceTexture(face); }, PUBLIC);
    // The lambda returns by value, so the script gets a copy of the rectangle as it is at the
    // call; before any image is picked it is all zeros.
    binder.addExternalMethod(
        "getFaceRect", [](Self& self) { return self.getFaceRect(); }, INTERNAL);
    // The script function is wrapped for the provider's scene before it is handed over, so
    // requestFaceMesh sees a plain callback without arguments and the script code runs from the
    // queue, not inside the provider's own call.
    binder.addExternalMethod(
        "requestFaceMesh",
        [](Self& self, Function f) { self.requestFaceMesh(Events::queuedScriptCallback<>(f, self.getScene())); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
