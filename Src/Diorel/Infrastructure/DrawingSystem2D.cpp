/*
 * Forwards drawing requests from the engine to callbacks that a script has registered, and passes
 * history updates the other way, from script to host. A script first sets its callbacks through
 * the bound setters; a request whose callback is not set throws. Most requests call the script at
 * once and hand back its result, but selecting a brush first downloads the asset and reaches the
 * script later. History updates are the lenient case: without a receiver they are logged and
 * dropped.
 */
#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Infrastructure {

namespace {
// The script method that sets one callback: the function, bound to the calling script's scene.
template <typename Callback>
void addSetter(Scripting::Binder& binder, const char* name, void (DrawingSystem2D::*set)(const Callback&)) {
    // Callback is a shared pointer type deduced from the setter, so element_type names the
    // callback class that wraps the script function. The member pointer is captured by value
    // because the parameter is gone once addSetter returns.
    binder.addExternalMethod(
        name,
        [set](DrawingSystem2D& s, std::shared_ptr<Scripting::ScriptCallback> f) {
            (s.*set)(Callback::element_type::fromScript(Events::holdScriptFunction(f)));
        },
        VisibilityLevel::INTERNAL);
}

template <typename Callback>
const Callback& required(const Callback& callback, const char* missing) {
    // Returns the same reference it was given, so the check and the call fit in one expression. An
    // empty callback throws before anything is called.
    if (!callback)
        throw Exception(missing);
    return callback;
}
}  // namespace

void DrawingSystem2D::setColor(const glm::vec4& color) {
    required(color_, "SetColor callback wasn't set")->callNow(color);
}

void DrawingSystem2D::setWidth(float width) { required(width_, "SetWidth callback wasn't set")->callNow(width); }

int DrawingSystem2D::undo() { return required(undo_, "Undo callback wasn't set")->callNow(); }

int DrawingSystem2D::deserializeData(const std::string& data) {
    return required(deserialize_, "Deserialize callback has not been set")->callNow(data);
}

std::string DrawingSystem2D::serializeData() {
    return required(serialize_, "Serialize callback has not been set")->callNow();
}

void DrawingSystem2D::setUnicodeSymbol(const std::string& symbol) {
    required(unicodeSymbol_, "setUnicodeSymbol callback has not been set")->callNow(symbol);
}

void DrawingSystem2D::setDrawOverlayMode(bool enabled) {
    required(drawOverlay_, "drawOverlayModeCallback callback has not been set")->callNow(enabled);
}

void DrawingSystem2D::selectBrush(const std::string& brushAssetId) {
    // Used for its check alone: a missing callback throws here, before a download starts. The
    // callback itself is looked up again when the asset arrives.
    required(selectBrush_, "Select brush callback has not been set");
    // A weak reference, so a pending download does not keep the drawing system alive. It has the
    // interface's type, hence the cast back after locking.
    std::weak_ptr<IDrawingSystem2D> self = shared_from_this();
    AssetSystem* assets = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    // Without a scene or an asset system the request ends silently, and the brush callback is not
    // called.
    if (!assets)
        return;
    assets->downloadAsset(
        brushAssetId, RemoteAssetsDelegate::AssetType::Standard,
        [self](const std::string& id, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            auto owner = std::static_pointer_cast<DrawingSystem2D>(self.lock());
            if (!owner)
                return;
            // Gives null for a null asset as well as for one of another type; both are logged and
            // the script is not called.
            auto prefab = std::dynamic_pointer_cast<Primitives::Prefab>(asset);
            if (!prefab) {
                BV_LOG_ERROR("DrawingSystem2D: Failed to create prefab from asset. Should never happen.\n");
                return;
            }
            // The callback current now, which may have replaced the one of the request.
            const SelectBrushCallback callback = owner->selectBrush_;
            if (!callback)
                return;
            // A callback backed by a script function goes through that function's addCallback
            // instead of being called here. The lambda holds copies of the callback, prefab and
            // id, so they stay valid until it runs, even if another callback is set meanwhile. A
            // callback without a script function is called directly.
            if (const auto& function = callback->scriptFunction())
                function->addCallback([callback, prefab, id]() { callback->callNow(prefab, id); });
            else
                callback->callNow(prefab, id);
        },
        [](const std::string&) { BV_LOG_ERROR("Can't download brush asset. Should never happen.\n"); }, std::string());
}

void DrawingSystem2D::drawingHistoryUpdated(bool value, int count) const {
    // Unlike the requests above, a missing receiver does not throw, so a script can report its
    // history whether or not anyone listens.
    if (!history_) {
        BV_LOG_WARNING("Warning: 'drawingHistoryUpdated' called but 'updateDrawingHistoryCallback' not set.");
        return;
    }
    history_(value, count);
}

void DrawingSystem2D::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using S = DrawingSystem2D;
    binder.beginClass<S, ScriptObject>("DrawingSystem2D", INTERNAL);
    // Takes any setter type, letting addSetter deduce the callback type for each line below. It
    // refers to the binder and is used only within this function.
    const auto setter = [&binder](const char* name, auto set) { addSetter(binder, name, set); };
    setter("setColorCallback", &S::setColorCallback);
    setter("setWidthCallback", &S::setWidthCallback);
    setter("setUndoCallback", &S::setUndoCallback);
    setter("setDeserializeCallback", &S::setDeserializeCallback);
    setter("setSerializeCallback", &S::setSerializeCallback);
    setter("setSelectBrushCallback", &S::setSelectBrushCallback);
    setter("setUnicodeSymbolCallback", &S::setUnicodeSymbolCallback);
    binder.addExternalMethod(
        "drawingHistoryUpdated", [](S& s, bool value, int count) { s.drawingHistoryUpdated(value, count); }, INTERNAL);
    setter("setDrawOverlayCallback", &S::setDrawOverlayCallback);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
