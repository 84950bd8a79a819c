// The script class "NeuralQuorEffectTextureProvider".

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

// Script access goes through the same public setters and getters that C++ callers use, so a script
// gets no path around them. Members registered between beginClass and endClass belong to this
// class.
void NeuralQuorEffectTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = NeuralQuorEffectTextureProvider;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, TextureProvider>("NeuralQuorEffectTextureProvider", INTERNAL);
    binder.addProperty(
        "minSide", [](Self& self) { return self.getMinSide(); },
        [](Self& self, std::uint32_t side) { self.setMinSide(side); }, INTERNAL);
    // Assigning the property runs setModel inside the assignment, so the script continues only
    // once that call has returned, and whatever it throws leaves through this setter.
    binder.addProperty(
        "model", [](Self& self) { return self.getModel(); },
        [](Self& self, std::shared_ptr<Primitives::BinAsset> model) { self.setModel(model); }, INTERNAL);
    binder.addProperty(
        "input", [](Self& self) { return self.getInput(); },
        [](Self& self, std::shared_ptr<Primitives::Texture> input) { self.setInput(std::move(input)); }, INTERNAL);
    // The script function is wrapped into a shared Callback before process sees it, so the
    // provider can keep it beyond this call.
    binder.addExternalMethod(
        "process", [](Self& self, Function f) { self.process(Callback::fromScript(Events::holdScriptFunction(f))); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
