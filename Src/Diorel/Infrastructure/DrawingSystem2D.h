/*
 * Keeps one shared callback slot for each drawing operation, next to the host's history callable,
 * which carries news the other way. The slots start empty and the script side fills them, so an
 * operation has a callback to reach only after the matching setter has run. No member is a lock,
 * so setters and calls must not overlap across threads.
 */
#pragma once
// The lens side of a host's drawing tool: relays every host call to the drawing script's
// callback at once, and the script's history reports to the host's callable.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/IDrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {
// The forward declaration is enough, because the header only names shared_ptr<Prefab> inside a
// callback signature.
class Prefab;
}

namespace BV::Diorel::Infrastructure {

class DrawingSystem2D final : public ScriptObject, public IDrawingSystem2D, public ISceneSystem {
public:
    // Takes no ownership: the scene must outlive this object.
    explicit DrawingSystem2D(Scene* scene) : scene_(scene) {}
    // The names are compared one by one, so a further script-visible base would have to be added
    // here by hand; the two interfaces are not answered.
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "DrawingSystem2D"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "DrawingSystem2D"; }

    void setColor(const glm::vec4& color) override;
    void setWidth(float width) override;
    int undo() override;
    int deserializeData(const std::string& data) override;
    std::string serializeData() override;
    // The host gives only an asset id, while SelectBrushCallback also takes a prefab, so the call
    // needs one before it can reach the script.
    void selectBrush(const std::string& brushAssetId) override;
    void setUnicodeSymbol(const std::string& symbol) override;
    void setDrawOverlayMode(bool enabled) override;
    void setOnUpdateDrawingHistoryCallback(const HistoryCallback& callback) override { history_ = callback; }

    // The drawing script's callbacks, called synchronously.
    template <typename Result, typename... Args>
    using ScriptCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, Result, Args...>>;
    using ColorCallback = ScriptCallback<void, glm::vec4>;
    using WidthCallback = ScriptCallback<void, float>;
    using UndoCallback = ScriptCallback<int32_t>;
    using DeserializeCallback = ScriptCallback<int32_t, std::string>;
    using SerializeCallback = ScriptCallback<std::string>;
    using SelectBrushCallback = ScriptCallback<void, std::shared_ptr<Primitives::Prefab>, std::string>;
    using UnicodeSymbolCallback = ScriptCallback<void, std::string>;
    using DrawOverlayCallback = ScriptCallback<void, bool>;

    // Script side.
    void setColorCallback(const ColorCallback& f) { color_ = f; }
    // As with the other slots, a later callback replaces the earlier one and a null pointer
    // empties the slot.
    void setWidthCallback(const WidthCallback& f) { width_ = f; }
    void setUndoCallback(const UndoCallback& f) { undo_ = f; }
    void setDeserializeCallback(const DeserializeCallback& f) { deserialize_ = f; }
    void setSerializeCallback(const SerializeCallback& f) { serialize_ = f; }
    void setSelectBrushCallback(const SelectBrushCallback& f) { selectBrush_ = f; }
    void setUnicodeSymbolCallback(const UnicodeSymbolCallback& f) { unicodeSymbol_ = f; }
    void setDrawOverlayCallback(const DrawOverlayCallback& f) { drawOverlay_ = f; }
    // To the host's callable; a warning without one.
    void drawingHistoryUpdated(bool value, int count) const;

    static void bindScript(Scripting::Binder& binder);

private:
    // Shared ownership keeps a script callback alive until its slot is replaced or this object is
    // destroyed.
    ColorCallback color_;
    WidthCallback width_;
    UndoCallback undo_;
    DeserializeCallback deserialize_;
    SerializeCallback serialize_;
    SelectBrushCallback selectBrush_;
    UnicodeSymbolCallback unicodeSymbol_;
    DrawOverlayCallback drawOverlay_;
    Scene* scene_;
    HistoryCallback history_;
};

}  // namespace BV::Diorel::Infrastructure
