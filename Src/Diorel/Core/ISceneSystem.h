#pragma once
// A system the scene makes among its systems and owns until it is destroyed. The scene calls
// each step below on all its systems in the order it made them (the system table's); a
// system takes part in a step by overriding it.

#include <cstdint>
#include <string_view>

namespace BV {
struct TrackingParameters;
}

namespace BV::Diorel {

class ScriptObject;

class ISceneSystem {
public:
    virtual ~ISceneSystem() = default;
    virtual std::string_view systemName() const = 0;
    // Non-empty for the stand-in of a system whose library the program does not link: the
    // library a lens that reaches the system needs.
    virtual std::string_view missingLibrary() const { return {}; }
    // The script object a system holds apart from itself (HeldSceneSystem.h), which scripts
    // see in its place; null for the others.
    virtual ScriptObject* heldScriptObject() const { return nullptr; }

    // Once a frame, before the components start and update: hands the frame's tracking data
    // to its consumers.
    virtual void updateSceneTrackingConsumers() {}
    // The tracking the system needs (bits of the tracking requirements) and its part of the
    // trackers' parameters. (Named apart from the tracking consumers' own operations, which
    // some systems also have.)
    virtual uint32_t sceneTrackingRequirements() const { return 0; }
    virtual void updateSceneTrackingParameters(TrackingParameters& /*parameters*/) const {}
    // Before the components turn on.
    virtual void sceneTurningOn() {}
    // Before the components turn off; an error is raised once they are off.
    virtual void sceneTurningOff() {}
    // Once the components are off and the event callbacks ran, stage by stage: the text
    // input's reset, the sessions' turn-off, the store's flush, the asset callbacks'
    // release, the client interface's turn-off (systems of one stage in table order).
    virtual void sceneTurnedOff() {}
    virtual int sceneTurnedOffStage() const { return TURN_OFF_TEXT_INPUT; }

    static constexpr int TURN_OFF_TEXT_INPUT = 0;
    static constexpr int TURN_OFF_SESSIONS = 1;
    static constexpr int TURN_OFF_STORAGE = 2;
    static constexpr int TURN_OFF_ASSETS = 3;
    static constexpr int TURN_OFF_CLIENT_INTERFACE = 4;
};

}  // namespace BV::Diorel
