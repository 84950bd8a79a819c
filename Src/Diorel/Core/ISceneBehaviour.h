#pragma once
// The lifecycle hooks a component overrides; each does nothing by default.

namespace BV::Diorel {

class ISceneBehaviour {
public:
    virtual ~ISceneBehaviour() = default;
    virtual void onUpdate() {}
    virtual void onLateUpdate() {}
    virtual void onAwake() {}
    virtual void onStart() {}
    virtual void onTimeStart() {}
    virtual void onEnabled() {}
    virtual void onDisabled() {}
    virtual void onDestroy() {}
    virtual void onTurnOn() {}
    virtual void onTurnOff() {}
};

}  // namespace BV::Diorel
