// The script class "Texture" with the "CompressionQuality" and "Colorspace" objects.

#include <algorithm>
#include <cstddef>

#include "Src/Diorel/Core/Events/QueuedScriptCallback.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel::Primitives {

namespace {
// The callback of a save over a queued script call; none for a script that gave none.
template <typename Callback, typename Native>
std::shared_ptr<Callback> nativeCallback(Native native) {
    // Turns an absent script function into a null pointer, which the save code tests before each
    // callback.
    return native ? Callback::fromNative(std::move(native)) : nullptr;
}
}  // namespace

// Members added between beginClass and endClass belong to "Texture"; the two number scopes follow
// once the class is closed. PUBLIC or INTERNAL on each entry sets its visibility, and file saving,
// markers and destroy are all INTERNAL.
void Texture::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Callback = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Texture, Asset>("Texture", PUBLIC);
    // Reading gives null for a texture without a provider. Assigning null throws from
    // setRefProvider and leaves the current provider in place.
    binder.addProperty(
        "control", [](Texture& self) { return self.getRefProvider(); },
        [](Texture& self, std::shared_ptr<Resources::TextureProvider> provider) {
            self.setRefProvider(std::move(provider));
        },
        PUBLIC);
    binder.addExternalMethod(
        "getWidth", [](Texture& self) { return self.getWidth(); }, PUBLIC);
    binder.addExternalMethod(
        "getHeight", [](Texture& self) { return self.getHeight(); }, PUBLIC);
    // The size is worked out before the copy is made and passed along with it. A 1280 x 720
    // texture of format 3 counts 1280 x 720 x 4 = 3,686,400 bytes; a format for which
    // bytesPerPixel gives 0 counts 921,600. Widening to size_t first matters where size_t has 64
    // bits: 65536 x 65536 would wrap to 0 in 32 bits. Without a provider getColorspace throws, so
    // no copy is attempted.
    binder.addExternalMethod(
        "copyFrame",
        [](Texture& self) {
            // Compressed formats hold under a byte a texel; a copy is charged one at least.
            const std::size_t bytes = std::size_t{self.getWidth()} * self.getHeight() *
                                      std::max(Resources::TextureProvider::bytesPerPixel(self.getColorspace()), 1u);
            return makeForLens(self.getScene(), "Texture.copyFrame", bytes, [&] { return self.copyFrame(); });
        },
        PUBLIC);
    // Returns the bare format number, to be compared with the "Colorspace" values below. Formats
    // without a name there still come back as their number.
    binder.addExternalMethod(
        "getColorspace", [](Texture& self) { return static_cast<int32_t>(self.getColorspace()); }, PUBLIC);
    binder.addExternalMethod(
        "copyFrameToFile", [](Texture& self) { return self.copyFrameToFile(); }, INTERNAL);
    // Both script functions are wrapped for the scene's queue, so they do not run inside the save
    // code that reports the result. Quality is fixed at LowQuality and alpha is dropped.
    binder.addExternalMethod(
        "copyFrameToFileAsync",
        [](Texture& self, Callback onSuccess, Callback onFailure) {
            self.copyFrameToFileAsync(
                nativeCallback<Texture::OnSucceedCallback>(
                    Events::queuedScriptCallback<std::shared_ptr<Texture>>(onSuccess, self.getScene())),
                nativeCallback<Texture::OnFailedCallback>(Events::queuedScriptCallback<>(onFailure, self.getScene())));
        },
        INTERNAL);
    // The quality number is cast straight to QualityLevel, so scripts are expected to pass one of
    // the "CompressionQuality" values, 0 to 4. includeAlpha selects a png file instead of a jpg.
    binder.addExternalMethod(
        "saveFrameToFile",
        [](Texture& self, Callback onSuccess, Callback onFailure, int32_t quality, bool includeAlpha) {
            self.copyFrameToFileWithQualityAsync(
                nativeCallback<Texture::OnSucceedCallback>(
                    Events::queuedScriptCallback<std::shared_ptr<Texture>>(onSuccess, self.getScene())),
                nativeCallback<Texture::OnFailedCallback>(Events::queuedScriptCallback<>(onFailure, self.getScene())),
                static_cast<CompressionQuality::QualityLevel>(quality), includeAlpha);
        },
        INTERNAL);
    binder.addExternalMethod(
        "createMarkerAsset", [](Texture& self) { return self.createMarkerAsset(); }, INTERNAL);
    // The script object and its "control" remain afterwards; only the provider's resource is
    // cleared.
    binder.addExternalMethod(
        "destroy", [](Texture& self) { self.destroy(); }, INTERNAL);
    binder.endClass();

    // These numbers come back through the cast in saveFrameToFile, so they must stay equal to the
    // QualityLevel enumerators.
    binder.beginScope("CompressionQuality", INTERNAL);
    binder.addEnumValue("MaximumCompression", 0, INTERNAL);
    binder.addEnumValue("LowQuality", 1, INTERNAL);
    binder.addEnumValue("IntermediateQuality", 2, INTERNAL);
    binder.addEnumValue("HighQuality", 3, INTERNAL);
    binder.addEnumValue("MaximumQuality", 4, INTERNAL);
    binder.endScope();
    // The values are native format numbers, the same ones that index the bytesPerPixel tables: 3
    // gives 4 bytes a texel, 6 gives 16 and 5 gives 8.
    binder.beginScope("Colorspace", PUBLIC);
    binder.addEnumValue("RGBA", 3, PUBLIC);
    binder.addEnumValue("RGBAFloat", 6, INTERNAL);
    binder.addEnumValue("RG", 2, PUBLIC);
    binder.addEnumValue("RGFloat", 5, INTERNAL);
    binder.addEnumValue("R", 1, PUBLIC);
    // A second name for the value of "R", differing only in visibility.
    binder.addEnumValue("Red", 1, INTERNAL);
    binder.addEnumValue("RedFloat", 4, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
