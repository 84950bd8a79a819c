#pragma once
// The lens side of a host's drawing tool: relays every host call to the drawing script's
// callback at once, and the script's history reports to the host's callable.

#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/IDrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class DrawingSystem2D final : public ScriptObject, public IDrawingSystem2D, public ISceneSystem {
public:
    explicit DrawingSystem2D(Scene* scene) : scene_(scene) {}
    bool isOfType(const std::string& name) const override {
        return name == "ScriptObject" || name == "DrawingSystem2D";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "DrawingSystem2D"; }

    void setColor(const glm::vec4& color) override;
    void setWidth(float width) override;
    int undo() override;
    int deserializeData(const std::string& data) override;
    std::string serializeData() override;
    void selectBrush(const std::string& brushAssetId) override;
    void setUnicodeSymbol(const std::string& symbol) override;
    void setDrawOverlayMode(bool enabled) override;
    void setOnUpdateDrawingHistoryCallback(const HistoryCallback& callback) override { history_ = callback; }

    // Script side.
    void setColorCallback(const Events::ScriptFunction& f) { color_ = f; }
    void setWidthCallback(const Events::ScriptFunction& f) { width_ = f; }
    void setUndoCallback(const Events::ScriptFunction& f) { undo_ = f; }
    void setDeserializeCallback(const Events::ScriptFunction& f) { deserialize_ = f; }
    void setSerializeCallback(const Events::ScriptFunction& f) { serialize_ = f; }
    void setSelectBrushCallback(const Events::ScriptFunction& f) { selectBrush_ = f; }
    void setUnicodeSymbolCallback(const Events::ScriptFunction& f) { unicodeSymbol_ = f; }
    void setDrawOverlayCallback(const Events::ScriptFunction& f) { drawOverlay_ = f; }
    // To the host's callable; a warning without one.
    void drawingHistoryUpdated(bool value, int count) const;

    static void bindScript(Scripting::Binder& binder);

private:
    Events::ScriptFunction color_;
    Events::ScriptFunction width_;
    Events::ScriptFunction undo_;
    Events::ScriptFunction deserialize_;
    Events::ScriptFunction serialize_;
    Events::ScriptFunction selectBrush_;
    Events::ScriptFunction unicodeSymbol_;
    Events::ScriptFunction drawOverlay_;
    Scene* scene_;
    HistoryCallback history_;
};

}  // namespace BV::Diorel::Infrastructure
