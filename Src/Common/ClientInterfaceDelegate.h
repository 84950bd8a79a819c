#pragma once
// The host interface through which a lens drives the host's own controls (the image
// picker among them): a control, an action on it and the values that go with it, for the
// lens that asks.

#include <array>
#include <string>

#include "Src/Common/InterfaceControls.h"

namespace BV {

class ClientInterfaceData;

class ClientInterfaceDelegate {
public:
    virtual ~ClientInterfaceDelegate() = default;
    // A host without the control answers not visible.
    virtual bool isInterfaceControlVisible(const std::string& lensId, InterfaceControl control) {
        (void)lensId, (void)control;
        return false;
    }
    virtual void performAction(const std::string& lensId, InterfaceControl control, InterfaceAction action,
                               const ClientInterfaceData& data) = 0;
    // x, y, width, height of a system element; a host without it answers all zero.
    virtual std::array<float, 4> getSystemInterfaceElementRect(SystemInterfaceElement element) {
        (void)element;
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // A host that never dims its screen ignores it.
    virtual void setScreenDimmingEnabled(const std::string& lensId, bool enabled) { (void)lensId, (void)enabled; }
};

}  // namespace BV
