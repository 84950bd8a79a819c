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
const Events::ScriptFunction& required(const Events::ScriptFunction& callback, const char* missing) {
    if (!callback)
        throw Exception(missing);
    return callback;
}

template <typename T>
Events::PushArguments pushing(T value) {
    return [value = std::move(value)](duk_hthread* ctx) {
        dukglue::detail::PusherFor<T>::push(ctx, value);
        return 1;
    };
}

// Calls the script now and answers its result read as T (T's default when its state went).
template <typename T>
T callFor(const Events::ScriptFunction& callback, Events::PushArguments push) {
    T result{};
    Events::ReadResult read = [&result](duk_hthread* ctx) { result = dukglue::detail::ArgReader<T>::read(ctx, -1, 0); };
    Events::callScriptNow(callback, push, read);
    return result;
}

Events::PushArguments nothing() {
    return [](duk_hthread*) { return 0; };
}
}  // namespace

void DrawingSystem2D::setColor(const glm::vec4& color) {
    auto push = pushing(color);
    Events::callScriptNow(required(color_, "SetColor callback wasn't set"), push);
}

void DrawingSystem2D::setWidth(float width) {
    auto push = pushing(width);
    Events::callScriptNow(required(width_, "SetWidth callback wasn't set"), push);
}

int DrawingSystem2D::undo() { return callFor<int>(required(undo_, "Undo callback wasn't set"), nothing()); }

int DrawingSystem2D::deserializeData(const std::string& data) {
    return callFor<int>(required(deserialize_, "Deserialize callback has not been set"), pushing(data));
}

std::string DrawingSystem2D::serializeData() {
    return callFor<std::string>(required(serialize_, "Serialize callback has not been set"), nothing());
}

void DrawingSystem2D::setUnicodeSymbol(const std::string& symbol) {
    auto push = pushing(symbol);
    Events::callScriptNow(required(unicodeSymbol_, "setUnicodeSymbol callback has not been set"), push);
}

void DrawingSystem2D::setDrawOverlayMode(bool enabled) {
    auto push = pushing(enabled);
    Events::callScriptNow(required(drawOverlay_, "drawOverlayModeCallback callback has not been set"), push);
}

void DrawingSystem2D::selectBrush(const std::string& brushAssetId) {
    required(selectBrush_, "Select brush callback has not been set");
    std::weak_ptr<IDrawingSystem2D> self = shared_from_this();
    AssetSystem* assets = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets)
        return;
    assets->downloadAsset(
        brushAssetId, RemoteAssetsDelegate::AssetType::Standard,
        [self](const std::string& id, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            auto owner = std::static_pointer_cast<DrawingSystem2D>(self.lock());
            if (!owner)
                return;
            auto prefab = std::dynamic_pointer_cast<Primitives::Prefab>(asset);
            if (!prefab) {
                BV_LOG_ERROR("DrawingSystem2D: Failed to create prefab from asset. Should never happen.\n");
                return;
            }
            // The callback current now, which may have replaced the one of the request.
            const Events::ScriptFunction callback = owner->selectBrush_;
            if (!callback)
                return;
            callback->addCallback([callback, prefab, id]() {
                Events::PushArguments push = [prefab, id](duk_hthread* ctx) {
                    dukglue::detail::PusherFor<std::shared_ptr<Primitives::Prefab>>::push(ctx, prefab);
                    dukglue::detail::PusherFor<std::string>::push(ctx, id);
                    return 2;
                };
                Events::callScriptNow(callback, push);
            });
        },
        [](const std::string&) { BV_LOG_ERROR("Can't download brush asset. Should never happen.\n"); }, std::string());
}

void DrawingSystem2D::drawingHistoryUpdated(bool value, int count) const {
    if (!history_) {
        BV_LOG_WARNING("Warning: 'drawingHistoryUpdated' called but 'updateDrawingHistoryCallback' not set.");
        return;
    }
    history_(value, count);
}

void DrawingSystem2D::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using S = DrawingSystem2D;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    using Setter = void (S::*)(const Events::ScriptFunction&);
    binder.beginClass<S, ScriptObject>("DrawingSystem2D", INTERNAL);
    const auto setter = [&binder](const char* name, Setter set) {
        binder.addExternalMethod(
            name, [set](S& s, Function f) { (s.*set)(Events::holdScriptFunction(f)); }, INTERNAL);
    };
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
