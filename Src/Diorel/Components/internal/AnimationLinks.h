#pragma once
// The components that deform a mesh visual's mesh: the skin with its bone objects, the
// blend-shapes component with its own weights, and the vertex cache with its playback.
// Least forms: what the visuals read of them; their animation comes with their own
// subsystem.

#include <map>
#include <memory>
#include <string>

#include "Src/Diorel/Component.h"
#include "Src/Diorel/Components/BlendShapesState.h"

namespace BV::Diorel::Components {

class Skin : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.Skin";
    Skin() = default;
    explicit Skin(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    // Bone name to the scene object that moves it.
    std::map<std::string, std::weak_ptr<SceneObject>> bones;
};

class BlendShapes : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.BlendShapes";
    BlendShapes() = default;
    explicit BlendShapes(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    BlendShapesState& getState() { return state_; }
    const BlendShapesState& getState() const { return state_; }

private:
    BlendShapesState state_;
};

class VertexCache : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.VertexCache";
    VertexCache() = default;
    explicit VertexCache(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    float getCurrentTime() const { return currentTime_; }
    void setCurrentTime(float time) { currentTime_ = time; }
    float getWeight() const { return weight_; }
    void setWeight(float weight) { weight_ = weight; }

private:
    float currentTime_ = 0.0f;
    float weight_ = 1.0f;
};

}  // namespace BV::Diorel::Components
