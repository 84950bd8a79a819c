#pragma once
// The host interface through which a lens drives the host's own controls (the image
// picker among them): a control, an action on it and the values that go with it, for the
// lens that asks.

#include <string>

namespace BV {

class ClientInterfaceData;

class ClientInterfaceDelegate {
public:
    virtual ~ClientInterfaceDelegate() = default;
    virtual void performAction(const std::string& lensId, int control, int action, const ClientInterfaceData& data) = 0;
};

}  // namespace BV
