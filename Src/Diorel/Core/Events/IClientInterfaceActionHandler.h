#pragma once
// Called with each action the host reports on one of its own controls (control and
// action numbers as the host's client interface names them: "playbutton" 6, "trigger" 2).
// The client interface system keeps the handlers; the host events implement them.

#include <cstdint>

namespace BV::Diorel::Events {

class IClientInterfaceActionHandler {
public:
    virtual ~IClientInterfaceActionHandler() = default;
    virtual void handleAction(int32_t control, int32_t action) = 0;
};

}  // namespace BV::Diorel::Events
