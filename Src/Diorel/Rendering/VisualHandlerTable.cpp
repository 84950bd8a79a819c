// The visual handler table. Every record starts empty: the packages that draw visuals plug
// in the kinds they know (PluggedTypes.h), and a kind nobody plugged is not drawn.

#include "Src/Diorel/Core/PluggedTypes.h"
#include "Src/Diorel/Rendering/FlatScene.h"

namespace BV::Diorel::Rendering {

namespace {

// Constant-initialised: no start-up order reaches an unmade table, and the registrations that
// plug kinds in write into one already made.
constinit std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT> handlers{};

}  // namespace

constinit const std::array<VisualHandler, VISUAL_HANDLER_TYPE_COUNT>& kVisualHandlers = handlers;

}  // namespace BV::Diorel::Rendering

namespace BV::Diorel {

void registerVisualHandler(Rendering::VisualHandlerType type, const Rendering::VisualHandler& handler) {
    Rendering::handlers[static_cast<std::size_t>(type)] = handler;
}

}  // namespace BV::Diorel
