// The script class "NeuralFaceEffectTextureProvider" and its enums.

#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Resources {

namespace {
using Function = std::shared_ptr<Scripting::ScriptCallback>;

// The script's "FaceTrackingMode" values, read as an enumeration argument.
enum class FaceTrackingMode : std::int32_t {
    // The values are tied to the shared constants, so Precise is 0 and Fast is 1, the same numbers
    // the script scope below registers.
    Precise = NeuralFaceEffectConstants::PRECISE_TRACKING,
    Fast = NeuralFaceEffectConstants::FAST_TRACKING
};

// Null for a missing function, so the operation reports its own message.
template <typename Callback>
std::shared_ptr<Callback> queued(const Function& function) {
    // One template serves both callback types. The Callback argument fixes the signature, so the
    // function is wrapped to receive nothing for Self::Callback and a float vector for
    // Self::LandmarksCallback.
    return Callback::fromScript(Events::holdScriptFunction(function));
}
}  // namespace

// Each scope is closed before the next one opens, and the enums come before the class whose
// properties use their numbers. The lambdas adapt arguments: script functions become typed
// callbacks through queued, and enums are returned as 32-bit integers.
void NeuralFaceEffectTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = NeuralFaceEffectTextureProvider;
    // These literals repeat the values of the C++ enum ProcessingMode. Changing one side alone
    // would make the processingMode property read and write the wrong mode.
    binder.beginScope("ProcessingMode", INTERNAL);
    binder.addEnumValue("Sync", 0, INTERNAL);
    binder.addEnumValue("Async", 1, INTERNAL);
    binder.endScope();
    binder.beginScope("FaceTrackingMode", INTERNAL);
    binder.addEnumValue("Fast", NeuralFaceEffectConstants::FAST_TRACKING, INTERNAL);
    binder.addEnumValue("Precise", NeuralFaceEffectConstants::PRECISE_TRACKING, INTERNAL);
    binder.endScope();
    // Unlimited is 128, the largest count numberOfFacesToTrack accepts, so a script that picks it
    // still works under a fixed ceiling.
    binder.beginScope("FaceCount", INTERNAL);
    binder.addEnumValue("Unlimited", NeuralFaceEffectConstants::MAX_FACES, INTERNAL);
    binder.endScope();

    binder.beginClass<Self, TextureProvider>("NeuralFaceEffectTextureProvider", INTERNAL);
    binder.addProperty(
        "numberOfFacesToTrack", [](Self& self) { return self.getNumberOfFacesToTrack(); },
        [](Self& self, std::int32_t count) { self.setNumberOfFacesToTrack(count); }, INTERNAL);
    // Reading gives the plain number, 0 or 1, so a script can compare it with the ProcessingMode
    // values registered above.
    binder.addProperty(
        "processingMode", [](Self& self) { return static_cast<std::int32_t>(self.getProcessingMode()); },
        [](Self& self, ProcessingMode mode) { self.setProcessingMode(mode); }, INTERNAL);
    // The argument is read as the local enum and then cast, because the class takes
    // Tracking::TrackingMode instead.
    binder.addProperty(
        "faceTrackingMode", [](Self& self) { return static_cast<std::int32_t>(self.getFaceTrackingMode()); },
        [](Self& self, FaceTrackingMode mode) { self.setFaceTrackingMode(static_cast<Tracking::TrackingMode>(mode)); },
        INTERNAL);
    binder.addExternalMethod(
        "trackFaces", [](Self& self, Function f) { self.trackFaces(queued<Self::Callback>(f)); }, INTERNAL);
    binder.addExternalMethod(
        "getTrackedFaceBoundingBoxes", [](Self& self) { return self.getTrackedFaceBoundingBoxes(); }, INTERNAL);
    // The landmarks travel through the callback's float vector and not as a return value, so this
    // method needs LandmarksCallback where trackFaces and process use the plain one.
    binder.addExternalMethod(
        "computeResultingPlainFaceLandmarks",
        [](Self& self, std::int32_t face, Function f) {
            self.computeResultingPlainFaceLandmarks(face, queued<Self::LandmarksCallback>(f));
        },
        INTERNAL);
    binder.addExternalMethod(
        "registerEffect",
        [](Self& self, const std::string& name, std::shared_ptr<Primitives::BinAsset> asset) {
            self.registerEffect(name, asset);
        },
        INTERNAL);
    binder.addExternalMethod(
        "unregisterEffect", [](Self& self, const std::string& name) { self.unregisterEffect(name); }, INTERNAL);
    binder.addExternalMethod(
        "applyEffect", [](Self& self, std::int32_t face, const std::string& name) { self.applyEffect(face, name); },
        INTERNAL);
    binder.addExternalMethod(
        "removeEffect", [](Self& self, std::int32_t face) { self.removeEffect(face); }, INTERNAL);
    binder.addExternalMethod(
        "process", [](Self& self, Function f) { self.process(queued<Self::Callback>(f)); }, INTERNAL);
    binder.addExternalMethod(
        "setInput", [](Self& self, std::shared_ptr<Primitives::Texture> texture) { self.setInput(texture); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
