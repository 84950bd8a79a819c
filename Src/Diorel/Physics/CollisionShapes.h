#pragma once
// Collision shapes of rigid components: each keeps its parameters, builds and owns its
// Bullet shape, and is made by name through the world's ShapeFactory.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Physics/FactoryTemplate.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

class btCollisionShape;

namespace BV::Diorel::Components::Physics {

namespace ShapeDefaults {
constexpr float MARGIN = 0.01f;
constexpr float SIZE = 0.1f;
constexpr int32_t UP_AXIS = 1;
}  // namespace ShapeDefaults

class BaseShape : public Serialization::ISerializable {
public:
    explicit BaseShape(Scene* scene);
    ~BaseShape() override;

    // Margin and local scaling.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Store the value, then hand it to the Bullet shape (throws without one).
    virtual void setMargin(float margin);
    virtual void setLocalScaling(const glm::vec3& scaling);
    virtual float getMargin() const { return margin_; }
    virtual const glm::vec3& getLocalScaling() const { return localScaling_; }
    virtual std::string getShapeTypeName() const = 0;
    // The Bullet shape's inertia for unit mass.
    virtual glm::vec3 calculateLocalInertia() const;
    // Builds the Bullet shape from the current fields.
    virtual void init() = 0;
    btCollisionShape* getInnerRepresentation() const { return shape_.get(); }

protected:
    // Replaces the Bullet shape and, unless told not to, gives it margin and scaling.
    void replaceShape(std::unique_ptr<btCollisionShape> shape, bool applySettings = true);
    // The current shape (kept when `shape` is null), with margin and scaling; throws
    // when there is none at all.
    void applyToShape();
    Scene* getScene() const { return scene_; }

private:
    Scene* scene_;
    float margin_ = ShapeDefaults::MARGIN;
    glm::vec3 localScaling_{1.0f};
    std::unique_ptr<btCollisionShape> shape_;
};

class BoxShape final : public BaseShape {
public:
    static constexpr std::string_view typeNameString = "BoxShape";
    using BaseShape::BaseShape;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }
    void init() override;
    glm::vec3 halfExtends{ShapeDefaults::SIZE};
};

// Reads and writes no margin or scaling.
class SphereShape final : public BaseShape {
public:
    static constexpr std::string_view typeNameString = "SphereShape";
    using BaseShape::BaseShape;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }
    void init() override;
    float radius = ShapeDefaults::SIZE;
};

// Capsule and cone: a radius, a height and the axis they stand on (0 x, 1 y, 2 z).
class AxialShape : public BaseShape {
public:
    using BaseShape::BaseShape;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void init() override;
    float radius = ShapeDefaults::SIZE;
    float height = ShapeDefaults::SIZE;
    int32_t upAxis = ShapeDefaults::UP_AXIS;

protected:
    virtual std::unique_ptr<btCollisionShape> make(int32_t axis) const = 0;
};

class CapsuleShape final : public AxialShape {
public:
    static constexpr std::string_view typeNameString = "CapsuleShape";
    using AxialShape::AxialShape;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }

private:
    std::unique_ptr<btCollisionShape> make(int32_t axis) const override;
};

class ConeShape final : public AxialShape {
public:
    static constexpr std::string_view typeNameString = "ConeShape";
    using AxialShape::AxialShape;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }

private:
    std::unique_ptr<btCollisionShape> make(int32_t axis) const override;
};

class CylinderShape final : public BaseShape {
public:
    static constexpr std::string_view typeNameString = "CylinderShape";
    using BaseShape::BaseShape;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }
    void init() override;
    glm::vec3 halfExtends{ShapeDefaults::SIZE};
    int32_t upAxis = ShapeDefaults::UP_AXIS;
};

// Children placed by position and rotation; the children keep their Bullet shapes.
class CompoundShape final : public BaseShape {
public:
    static constexpr std::string_view typeNameString = "CompoundShape";
    struct ChildShape {
        std::unique_ptr<BaseShape> child;
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    using BaseShape::BaseShape;
    ~CompoundShape() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string getShapeTypeName() const override { return std::string(typeNameString); }
    // Margin and scaling are not applied to the Bullet compound here.
    void init() override;
    const std::vector<ChildShape>& getChildren() const { return children_; }

    bool enableDynamicAabbTree = false;

private:
    // The Bullet compound lets go of every child before the children change.
    void releaseChildren();
    // One element of "childShapes": its type, place and the child's own keys.
    static void readChildShape(Serialization::IDeserializationContext* context, ChildShape& entry);
    static void writeChildShape(Serialization::ISerializationContext* context, const ChildShape& entry);

    std::vector<ChildShape> children_;
};

class ShapeFactory final : public FactoryTemplate<BaseShape> {
public:
    explicit ShapeFactory(Scene* scene);

private:
    // Registers the six shape kinds.
    void initImpl();
};

}  // namespace BV::Diorel::Components::Physics
