/*
 * Keeps a set of shared handlers and passes a reported action to each of them, in no fixed order.
 */
#include "Src/Common/ClientInterfaceManager.h"

namespace BV {

ClientInterfaceManager::ClientInterfaceManager(const std::string&) { handlers_.max_load_factor(1.0f); }

void ClientInterfaceManager::registerClientInterfaceActionHandler(
    std::shared_ptr<ClientInterfaceActionHandler> handler) {
    // Null is dropped here because the dispatch loop calls through the stored pointers without a
    // check.
    if (handler)
        handlers_.insert(std::move(handler));
}

void ClientInterfaceManager::unregisterClientInterfaceActionHandler(
    const std::shared_ptr<ClientInterfaceActionHandler>& handler) {
    handlers_.erase(handler);
}

void ClientInterfaceManager::handleClientInterfaceAction(InterfaceControl control, InterfaceAction action) const {
    for (const auto& handler : handlers_)
        (void)handler->handleAction(control, action);
}

}  // namespace BV
