// The script class "BaseNeuralFaceEffectTextureProvider".

#include "Src/Diorel/Core/Events/QueuedScriptCallback.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

// Exposes the provider to scripts by registering it as a subclass of TextureProvider on the given
// binder. Each entry is a small lambda that forwards to a public method, so a script assignment
// takes the same path as a native call. All members are added between beginClass and endClass at
// INTERNAL visibility. The side inputs and the callback are write-only methods.
void BaseNeuralFaceEffectTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = BaseNeuralFaceEffectTextureProvider;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    using Floats = std::shared_ptr<Duk::DukTypedArray<float>>;
    binder.beginClass<Self, TextureProvider>("BaseNeuralFaceEffectTextureProvider", INTERNAL);
    // Assigning does more than store the asset: setModel loads it, or unloads on null. Its
    // declaration asks for an input, so a script assigns input before model.
    binder.addProperty(
        "model", [](Self& self) { return self.getModel(); },
        [](Self& self, std::shared_ptr<Primitives::BinAsset> model) { self.setModel(model); }, INTERNAL);
    binder.addProperty(
        "input", [](Self& self) { return self.getInput(); },
        [](Self& self, std::shared_ptr<Primitives::Texture> input) { self.setInput(std::move(input)); }, INTERNAL);
    binder.addProperty(
        "paused", [](Self& self) { return self.getPaused(); }, [](Self& self, bool paused) { self.setPaused(paused); },
        INTERNAL);
    binder.addExternalMethod(
        "setTypedArray",
        [](Self& self, const std::string& name, Floats values) {
            // A null array becomes a null pointer with count 0, which removes the named feature.
            // An array of four floats passes its data and 4, giving a 1 x 1 image of four
            // channels.
            self.setTypedArray(name, values ? values->data : nullptr, values ? values->count() : 0);
        },
        INTERNAL);
    binder.addExternalMethod(
        "setTexture",
        [](Self& self, const std::string& name, std::shared_ptr<Primitives::Texture> texture) {
            self.setTexture(name, texture);
        },
        INTERNAL);
    binder.addProperty(
        "asyncLoad", [](Self& self) { return self.getAsyncLoad(); },
        [](Self& self, bool async) { self.setAsyncLoad(async); }, INTERNAL);
    binder.addExternalMethod(
        "setLoadingFinishedCallback",
        [](Self& self, Function f) {
            auto callback = Events::queuedScriptCallback<>(f, self.getScene());
            // An empty callback is turned into a null pointer; wrapped as it is, it would look
            // like a callback that had been set.
            self.setLoadingFinishedCallback(callback ? std::make_shared<Callback>(std::move(callback)) : nullptr);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
