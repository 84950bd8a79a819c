#pragma once
// Position, rotation and scale of one scene object relative to its parent, with
// world values computed lazily.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Signals/Signal.h"

namespace BV::Diorel {
class SceneObject;
namespace Scripting {
class Binder;
}

// Laid out for the walks over wide hierarchies (see the fields).
class Transform : public ScriptObject {
public:
    using ChangedSignal = Signals::Signal<Transform&>;

    explicit Transform(SceneObject* owner);

    bool isOfType(std::string_view name) const override { return name == "Transform" || name == "ScriptObject"; }
    std::string toString() const override { return "Transform"; }
    std::string_view getTypeName() const override { return "ScriptObject.ScriptObject"; }

    const glm::vec3& getLocalPosition() const { return localPosition_; }
    const glm::quat& getLocalRotation() const { return localRotation_; }
    const glm::vec3& getLocalScale() const { return localScale_; }
    const glm::vec3& getWorldPosition() const {
        sync();
        return worldPosition_;
    }
    const glm::quat& getWorldRotation() const;
    const glm::vec3& getWorldScale() const;
    const glm::mat4& getLocalMatrix() const;
    const glm::mat4& getMatrix() const;
    const glm::mat4& getInvertedMatrix() const;

    void setLocalPosition(const glm::vec3& position);
    void setLocalRotation(const glm::quat& rotation);
    void setLocalScale(const glm::vec3& scale);
    void setWorldPosition(const glm::vec3& position);
    void setWorldRotation(const glm::quat& rotation);
    void setWorldScale(const glm::vec3& scale);
    void setLocalTransform(const glm::mat4& matrix);
    void setWorldTransform(const glm::mat4& matrix);

    // Marks this transform and its subtree dirty; signals fire bottom-up.
    void setDirty();
    void sync() const {
        if (dirty_ || staleFromParent())
            syncDirty();
    }
    bool isDirty() const { return dirty_ || staleFromParent(); }
    Transform* getParent() const { return parent_; }

    glm::vec3 forward() const;
    glm::vec3 back() const;
    glm::vec3 up() const;
    glm::vec3 down() const;
    glm::vec3 left() const;
    glm::vec3 right() const;

    bool getSegmentScaleCompensate() const { return segmentScaleCompensate_; }
    // Set by the scene object's reader; not part of the script interface.
    void setSegmentScaleCompensateDirect(bool value) { segmentScaleCompensate_ = value; }
    // Made on first use: a transform nobody listens to emits nothing.
    ChangedSignal& changedSignal() const;
    SceneObject* getSceneObject() const { return sceneObject_; }
    std::shared_ptr<SceneObject> getSceneObjectRef() const;

    static void bindScript(Scripting::Binder& binder);

private:
    // A leaf without listeners is not visited when its parent turns dirty (a wide
    // level would cost a pass over every child): it sees the change as a parent
    // generation other than the one it last computed against.
    bool staleFromParent() const { return !hasChildren_ && parent_ && parent_->generation_ != generation_; }
    // Turns a change seen only through the generation into the dirty flag, for a
    // transform about to be visited by the walks from now on.
    void settleStaleness() const {
        if (!dirty_ && staleFromParent())
            dirty_ = true;
    }
    bool visitedByWalk() const { return hasChildren_ || hasSignal_; }
    // Keeps the parent's count of children the walk has to visit in step.
    void countInParent(bool visitedBefore) const;
    // For the scene object, which keeps the hierarchy.
    void setParentLink(Transform* parent);
    void setHasChildren(bool value);
    // Sets the flags of a dirty transform; true when its children are to be
    // visited one by one.
    bool markDirty();
    void computeFromParent(const Transform* parent) const;
    // Recomputes the local matrix only after the local values changed.
    void syncLocalMatrix() const;
    void markLocalChanged() { localDirty_ = true; }
    void syncDirty() const;
    // The world rotation of a clean transform, derived on first use after a sync.
    const glm::quat& resolvedWorldRotation() const;
    // Unlinks from a parent that goes away, keeping the world values it gave.
    void detachFromParent();
    void emitChanged() {
        if (hasSignal_)
            emitChangedSignal();
    }
    void emitChangedSignal();
    glm::vec3 rotate(const glm::vec3& axis) const;

    // The scene object keeps parent_ and children_ in step with its own
    // hierarchy, so that the sync walks transforms without visiting objects.
    friend class SceneObject;

    // Matrices only some consumers ask for, made on first use: kept inline they
    // would double the transform's size, and a wide walk's misses grow with the
    // span of memory its transforms cover, not just with the lines it touches.
    struct DerivedMatrices {
        glm::mat4 local{1.0f};
        glm::mat4 invertedWorld{1.0f};
    };
    DerivedMatrices& derivedMatrices() const;

    // Before the hot pair below: what only the owner's own walks and the
    // rarer queries read. With it the transform fills four cache lines.
    SceneObject* sceneObject_;
    std::vector<Transform*> children_;
    mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::vec3 worldScale_{1.0f};
    mutable std::shared_ptr<ChangedSignal> changedSignal_;
    mutable std::unique_ptr<DerivedMatrices> derivedMatrices_;
    // Children that have children or listeners.
    std::uint32_t visitedChildren_ = 0;
    // One 128-byte aligned pair of cache lines, which the hardware fetches
    // together, holds all that setDirty and a child's sync touch: the link up,
    // the flags and generation, the local values (the sync composes the local
    // matrix from them) and the world position and matrix.
    alignas(128) Transform* parent_ = nullptr;
    mutable bool dirty_ : 1 = true;
    mutable bool invertedDirty_ : 1 = true;
    mutable bool localDirty_ : 1 = true;
    mutable bool worldScaleDirty_ : 1 = true;
    mutable bool worldRotationDirty_ : 1 = true;
    mutable bool hasSignal_ : 1 = false;
    bool segmentScaleCompensate_ : 1 = false;
    // children_ is not empty; kept by the scene object with the list.
    bool hasChildren_ : 1 = false;
    // With children: advanced each time this transform turns dirty. A leaf: the
    // parent's value when the leaf's world values were last computed. It wraps,
    // so the walk marks every child when it comes round to 0 again. Apart from
    // the flags' byte: a wide load after a narrow store to the same word stalls.
    mutable std::uint16_t generation_ = 0;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    mutable glm::vec3 worldPosition_{0.0f};
    mutable glm::mat4 worldMatrix_{1.0f};
};

// An immutable pose handed to scripts.
class BasicTransform : public ScriptObject {
public:
    BasicTransform(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale);
    bool isOfType(std::string_view name) const override { return name == "BasicTransform" || name == "ScriptObject"; }
    std::string toString() const override { return "BasicTransform"; }
    std::string_view getTypeName() const override { return "ScriptObject.ScriptObject"; }
    const glm::vec3& getPosition() const { return position_; }
    const glm::quat& getRotation() const { return rotation_; }
    const glm::vec3& getScale() const { return scale_; }
    const glm::mat4& getMatrix() const { return matrix_; }
    const glm::mat4& getInvertedMatrix() const { return invertedMatrix_; }
    static void bindScript(Scripting::Binder& binder);

private:
    glm::vec3 position_;
    glm::quat rotation_;
    glm::vec3 scale_;
    glm::mat4 matrix_;
    glm::mat4 invertedMatrix_;
};

namespace TransformMath {
glm::mat4 composeLocal(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale);
// a * b, as glm computes it.
glm::mat4 multiply(const glm::mat4& a, const glm::mat4& b);
// Affine inverse when the fourth row is exactly (0, 0, 0, 1), the general inverse otherwise.
glm::mat4 invert(const glm::mat4& matrix);
}  // namespace TransformMath

}  // namespace BV::Diorel
