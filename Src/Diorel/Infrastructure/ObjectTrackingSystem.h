#pragma once
// Lens scripts' access to the neural 2D object tracker: a model folder carried by the
// lens, start requests from a point or a box, stop requests by id, the model's
// "config.json" read and replaced (through a scratch copy of the folder), and found and
// lost callbacks. One TrackedObject2D stands for each id the tracker reports.

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Tracking/Parameters/ObjectTrackingTrackerParams.h"

namespace BV::Diorel {
class TrackedObject2D;
namespace Primitives {
class BinAsset;
}
namespace Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace Events
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

namespace ObjectTrackingConstants {
constexpr std::uint32_t OBJECT_TRACKING_REQUIREMENT = 0x4000000;
constexpr float DEFAULT_START_BOX_SIZE = 0.25f;
constexpr std::string_view SCRATCH_FOLDER = "ObjectTrackingSystem_Scratch";
constexpr std::string_view CONFIG_FILE_NAME = "config.json";
}  // namespace ObjectTrackingConstants

class ObjectTrackingSystem final : public ScriptObject, public ISceneSystem, public IUseTracking {
public:
    // A script function or a native function, called with one TrackedObject2D.
    using ObjectCallback =
        std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<TrackedObject2D>>>;

    explicit ObjectTrackingSystem(Scene* scene);
    // Removes this system's scratch folder when it made one.
    ~ObjectTrackingSystem() override;
    ObjectTrackingSystem(const ObjectTrackingSystem&) = delete;
    ObjectTrackingSystem& operator=(const ObjectTrackingSystem&) = delete;

    std::string_view systemName() const override { return "ObjectTrackingSystem"; }
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "ObjectTrackingSystem";
    }
    std::string toString() const override { return "ObjectTrackingSystem"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.ObjectTrackingSystem";
    std::string_view getTypeName() const override { return typeNameString; }

    // A loaded asset sets the model's folder and key; anything else clears both.
    void setModelAsset(const std::shared_ptr<Primitives::BinAsset>& asset);
    uint32_t getTrackingRequirement() const override;
    // Hands over a copy of the parameters and clears the one-shot requests.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const ITrackingFrame* frame) override;

    std::vector<std::shared_ptr<TrackedObject2D>> getActiveTrackedObjects() const;
    void setOnObjectFoundCallback(const ObjectCallback& callback);
    const ObjectCallback& getOnObjectFoundCallback() const;
    void setOnObjectLostCallback(const ObjectCallback& callback);
    const ObjectCallback& getOnObjectLostCallback() const;

    // The first text read stays cached. Throws BV::Exception without a model.
    const std::string& getConfig() const;
    // Copies the model folder to this system's scratch folder once, writes the text as its
    // "config.json" and points the model path there, asking the tracker to reload.
    void setConfig(const std::string& text);

    void startTrackingFromPoint(const glm::vec2& point);
    void startTrackingFromPointWithSize(const glm::vec2& point, const glm::vec2& size);
    void stopTrackingObjectId(std::int32_t id);

    // The parameters the next hand-over sends.
    const Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& getTrackerParams() const;
    // This system's scratch folder (chosen on first use of setConfig).
    const std::string& getScratchFolder() const;
    // A folder name not in use under the cache's scratch folder. Throws BV::Exception for
    // an empty or root cache path, which would make the scratch folder a root-level one.
    static std::string makeScratchFolder(const std::string& cachePath);

    static void bindScript(Scripting::Binder& binder);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Diorel::Infrastructure
