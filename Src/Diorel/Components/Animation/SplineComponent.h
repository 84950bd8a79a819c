#pragma once
// An ordered list of points kept in the scene file (the hair visual takes them as strands);
// no per-frame behaviour.

#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class SplineComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.SplineComponent";
    static int32_t getVisibility() { return 25; }

    using Component::Component;

    // Writes the polyline length and count beside the points; reads only the points.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void addPoint(const glm::vec3& point) { points_.push_back(point); }
    // Overwrites from the start; a longer list grows the list.
    void addPoints(const std::vector<glm::vec3>& points);
    void clear() { points_.clear(); }
    const std::vector<glm::vec3>& getPoints() const { return points_; }
    // Sum of the distances between consecutive points, in single precision.
    float getLength() const;

    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<glm::vec3> points_;
};

}  // namespace BV::Diorel::Components
