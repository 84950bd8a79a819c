// The script class "ImagePickerTextureProvider".

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

void ImagePickerTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = ImagePickerTextureProvider;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, TextureProvider>("ImagePickerTextureProvider", PUBLIC);
    binder.addExternalMethod(
        "setImageChangedCallback",
        [](Self& self, Function f) {
            // Callback is a shared pointer alias, so element_type names the callback class whose
            // fromScript builds the typed callback around the held script function. Each call
            // replaces the callback stored earlier.
            self.setOnUpdateEvent(Callback::element_type::fromScript(Events::holdScriptFunction(f)));
        },
        PUBLIC);
    binder.addExternalMethod(
        "showImagePicker", [](Self& self) { self.showImagePicker(); }, PUBLIC);
    binder.addExternalMethod(
        "hideImagePicker", [](Self& self) { self.hideImagePicker(); }, PUBLIC);
    // Reading or writing this property touches a stored flag and nothing else: setting it to true
    // does not open the picker by itself, which is what showImagePicker() is bound for.
    binder.addProperty(
        "autoShowImagePicker", [](Self& self) { return self.getAutoShowImagePicker(); },
        [](Self& self, bool value) { self.setAutoShowImagePicker(value); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
