#pragma once
// A lens's switchboard for the host's own controls: scene events register
// handlers, and the host's report of an action reaches every one of them. Each
// lens effect owns one; scenes reach it through their delegate set.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "Src/Common/InterfaceControls.h"

namespace BV {

class ClientInterfaceActionHandler {
public:
    virtual ~ClientInterfaceActionHandler() = default;
    // True once the handler has seen the pair it waits for; the manager ignores it.
    virtual bool handleAction(InterfaceControl control, InterfaceAction action) = 0;
};

class ClientInterfaceManager {
public:
    explicit ClientInterfaceManager(const std::string& effectId);

    // The same handler registered again is kept once.
    void registerClientInterfaceActionHandler(std::shared_ptr<ClientInterfaceActionHandler> handler);
    void unregisterClientInterfaceActionHandler(const std::shared_ptr<ClientInterfaceActionHandler>& handler);
    // Handlers must not (un)register from inside handleAction.
    void handleClientInterfaceAction(InterfaceControl control, InterfaceAction action) const;
    std::size_t handlerCount() const { return handlers_.size(); }

private:
    std::unordered_set<std::shared_ptr<ClientInterfaceActionHandler>> handlers_;
};

}  // namespace BV
