#pragma once
// What a host's two-dimensional drawing tool calls of a lens: each call goes to the
// callback the lens's drawing script registered for it.

#include <memory>
#include <string>

#include <glm/vec4.hpp>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Base/NonCopyable.h"

namespace BV::Diorel::Infrastructure {

class IDrawingSystem2D : public NonCopyable, public std::enable_shared_from_this<IDrawingSystem2D> {
public:
    using HistoryCallback = Common::Callable<void(bool, int)>;

    // Each throws BV::Exception when the script has not set its callback; script errors
    // reach the caller. Called on the thread that runs the scene's scripts.
    virtual void setColor(const glm::vec4& color) = 0;
    virtual void setWidth(float width) = 0;
    virtual int undo() = 0;
    virtual int deserializeData(const std::string& data) = 0;
    virtual std::string serializeData() = 0;
    // Downloads the brush; the script hears of it at its next callback run.
    virtual void selectBrush(const std::string& brushAssetId) = 0;
    virtual void setUnicodeSymbol(const std::string& symbol) = 0;
    virtual void setDrawOverlayMode(bool enabled) = 0;
    // What the script reports of its drawing history.
    virtual void setOnUpdateDrawingHistoryCallback(const HistoryCallback& callback) = 0;
    virtual ~IDrawingSystem2D() = default;
};

}  // namespace BV::Diorel::Infrastructure
