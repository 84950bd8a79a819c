#pragma once
// One object of the 2D object tracker as scripts see it: a fixed id and label with the
// tracker's latest record of it, given by its owner every frame. Without a record every
// property reads its default.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Tracking/TrackerRecords.h"

namespace BV::Diorel {

namespace TrackedObject2DConstants {
constexpr float UNTRACKED_DEPTH = -1.0f;
// Root-relative landmarks are stored in metres and read in centimetres.
constexpr float ROOT_RELATIVE_SCALE = 100.0f;
}  // namespace TrackedObject2DConstants

class TrackedObject2D final : public ScriptObject {
public:
    using Record = Tracking::ObjectTracking::TrackerData::Object;
    using Events = std::unordered_map<std::string, Tracking::ObjectTracking::TrackerData::Event>;

    TrackedObject2D() = default;
    TrackedObject2D(std::int32_t id, std::string label);
    // A copy gets a record of its own, never the other's.
    TrackedObject2D(const TrackedObject2D& other);
    TrackedObject2D& operator=(const TrackedObject2D&) = delete;
    ~TrackedObject2D() override;

    void setId(std::int32_t id) { id_ = id; }
    void setLabel(const std::string& label) { label_ = label; }
    std::int32_t getId() const { return id_; }
    const std::string& getLabel() const { return label_; }

    bool isTracking() const { return record_ != nullptr; }
    // An empty record ends tracking.
    void updateTrackingSystemObject(const std::shared_ptr<Record>& record) { record_ = record; }
    const std::shared_ptr<Record>& getTrackingSystemObject() const { return record_; }

    // The record's events; without one, an empty map shared by every untracked object.
    const Events& getEvents() const;
    glm::vec2 getBoundingBoxCenter() const;
    glm::vec2 getBoundingBoxSize() const;
    float getScale() const;
    float getDepth() const;
    glm::quat getBoundingBoxRotation() const;
    // Zero without a record; with one, a name the record lacks throws BV::Exception.
    glm::vec2 getLandmark(const std::string& name) const;
    glm::vec3 getRootRelative3dLandmark(const std::string& name) const;
    glm::vec3 getRotationVector(const std::string& name) const;

    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "TrackedObject2D"; }
    std::string toString() const override { return "TrackedObject2D"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedObject2D";
    std::string_view getTypeName() const override { return typeNameString; }
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Record> record_;
    std::int32_t id_ = 0;
    std::string label_;
};

}  // namespace BV::Diorel
