/*
 * Holds a node's local position, rotation and scale and derives its matrices and world values
 * lazily. Setters store local values, converting world input through the parent, and then call
 * setDirty(), which marks the subtree and signals listeners. Getters call sync(), which recomputes
 * what is dirty from the topmost dirty ancestor down. All of this rests on one invariant: below a
 * dirty transform everything is dirty, so both walks can stop early. Const getters write to cached
 * members, so concurrent reads need outside locking.
 */
#include "Src/Diorel/Transform.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <cmath>
#include <utility>
#include <vector>

#include "Src/Diorel/SceneObject.h"

namespace BV::Diorel {

namespace TransformMath {
// Builds translation * rotation * scale, so scale acts first, along the object's own axes. GLM
// stores columns: with no rotation, a scale.x of 2 makes the first column (2, 0, 0, 0).
glm::mat4 composeLocal(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
    glm::mat4 rotationMatrix = glm::mat4_cast(rotation);
    glm::mat4 result(1.0f);
    result[0] = rotationMatrix[0] * scale.x;
    result[1] = rotationMatrix[1] * scale.y;
    result[2] = rotationMatrix[2] * scale.z;
    result[3] = glm::vec4(position, 1.0f);
    return result;
}

glm::mat4 invert(const glm::mat4& m) {
    // m[column][3] is the bottom row. When it is exactly 0, 0, 0, 1 the cheaper affine inverse
    // applies; other matrices, such as projections, need the general one. A matrix flattened by a
    // zero scale has no finite inverse either way.
    if (m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f)
        return glm::affineInverse(m);
    return glm::inverse(m);
}
}  // namespace TransformMath

Transform::Transform(SceneObject* owner)
    : sceneObject_(owner), changedSignal_(std::make_shared<ChangedSignal>()) {}

// Null for a transform without an owner as well as for one whose owner has no parent; callers
// treat both as a root.
Transform* Transform::getParent() const {
    if (!sceneObject_ || !sceneObject_->getParent())
        return nullptr;
    return sceneObject_->getParent()->getTransform().get();
}

std::shared_ptr<SceneObject> Transform::getSceneObjectRef() const {
    // Throws the same exception type that shared_from_this() uses for an object no shared_ptr
    // owns, so callers handle one kind of failure.
    if (!sceneObject_)
        throw std::bad_weak_ptr();
    return std::static_pointer_cast<SceneObject>(sceneObject_->shared_from_this());
}

void Transform::sync() const {
    if (!dirty_)
        return;
    const Transform* parent = getParent();
    // Common case of a root or a clean parent: handled without allocating the chain.
    if (!parent || !parent->dirty_) {
        dirty_ = false;
        localMatrix_ = TransformMath::composeLocal(localPosition_, localRotation_, localScale_);
        computeFromParent(parent);
        return;
    }
    // A dirty transform has dirty descendants only, so the dirty ancestors form one chain
    // up to the first clean one; clean it top-down without recursion.
    std::vector<const Transform*> chain{this};
    for (const Transform* parent = getParent(); parent && parent->dirty_; parent = parent->getParent())
        chain.push_back(parent);
    // Ancestors come first because computeFromParent() reads the parent's cached world values
    // without syncing them. For a clean A with dirty B and C below it, syncing C collects {C, B}
    // and computes B, then C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Transform* t = *it;
        t->dirty_ = false;
        t->localMatrix_ = TransformMath::composeLocal(t->localPosition_, t->localRotation_, t->localScale_);
        t->computeFromParent(t->getParent());
    }
}

// Expects localMatrix_ to be fresh and the parent's world values to be clean. A root copies its
// local values, so a negative scale stays negative there; under a parent, world scale is measured
// as column lengths and is never negative.
void Transform::computeFromParent(const Transform* parent) const {
    if (!parent) {
        worldMatrix_ = localMatrix_;
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldScale_ = localScale_;
        return;
    }
    if (!segmentScaleCompensate_) {
        worldMatrix_ = parent->worldMatrix_ * localMatrix_;
    } else {
        // Normalised because the rotation is about to be turned into a matrix; a zero quaternion
        // has no direction and is replaced by the identity.
        glm::quat w = parent->worldRotation_;
        float length = glm::length(w);
        w = length > 0.0f ? w / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        // Removes the parent's rotation from its world matrix, leaving its accumulated scale on
        // the diagonal.
        glm::mat3 s = glm::mat3_cast(glm::inverse(w)) * glm::mat3(parent->worldMatrix_);
        glm::vec3 axisScale;
        for (int i = 0; i < 3; ++i) {
            float c = parent->localScale_[i];
            // Divides out the parent's own local scale but keeps that of higher ancestors. With
            // unrotated nodes, a grandparent scale of 3, a parent scale of 2 and a local scale of
            // 1, this gives 6 * 0.5 * 1 = 3. A factor near zero is used as it is, which avoids
            // dividing by it.
            float inverseFactor = std::fabs(c) <= 1e-6f ? c : 1.0f / c;
            axisScale[i] = s[i][i] * inverseFactor * localScale_[i];
        }
        glm::mat3 rotation = glm::mat3_cast(w * localRotation_);
        for (int i = 0; i < 3; ++i)
            worldMatrix_[i] = glm::vec4(rotation[i] * axisScale[i], 0.0f);
        // Compensation covers the axes only: the child's offset still goes through the parent's
        // full matrix, scale included.
        worldMatrix_[3] = parent->worldMatrix_ * localMatrix_[3];
    }
    worldPosition_ = glm::vec3(worldMatrix_[3]);
    worldRotation_ = parent->worldRotation_ * localRotation_;
    worldScale_ = glm::vec3(glm::length(glm::vec3(worldMatrix_[0])), glm::length(glm::vec3(worldMatrix_[1])),
                            glm::length(glm::vec3(worldMatrix_[2])));
}

const glm::vec3& Transform::getWorldPosition() const {
    sync();
    return worldPosition_;
}
const glm::quat& Transform::getWorldRotation() const {
    sync();
    return worldRotation_;
}
const glm::vec3& Transform::getWorldScale() const {
    sync();
    return worldScale_;
}
const glm::mat4& Transform::getLocalMatrix() const {
    sync();
    return localMatrix_;
}
const glm::mat4& Transform::getMatrix() const {
    sync();
    return worldMatrix_;
}
const glm::mat4& Transform::getInvertedMatrix() const {
    sync();
    // The inverse has a flag of its own, so transforms whose inverse is never asked for do not pay
    // for it. sync() has to run first, since the inverse is taken from worldMatrix_.
    if (invertedDirty_) {
        invertedWorldMatrix_ = TransformMath::invert(worldMatrix_);
        invertedDirty_ = false;
    }
    return invertedWorldMatrix_;
}

void Transform::setDirty() {
    // Listeners hear of the change from clean to dirty, not of every setter call: until a getter
    // syncs this transform, further changes emit nothing.
    if (dirty_)
        return;
    dirty_ = true;
    invertedDirty_ = true;
    if (!sceneObject_)
        return;
    if (sceneObject_->getChildren().empty()) {
        // The local copy keeps the signal alive while it is emitting, even if a listener destroys
        // this transform.
        auto signal = changedSignal_;
        signal->emit(*this);
        return;
    }
    // Depth first without recursion (hierarchies come from lens files); each transform
    // signals after its subtree, as the recursive form would.
    struct Frame {
        Transform* transform;
        std::size_t nextChild;
    };
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        SceneObject* owner = frame.transform->sceneObject_;
        const auto& children = owner->getChildren();
        if (frame.nextChild < children.size()) {
            // The index advances before the push below, which may reallocate the stack and
            // invalidate frame; frame is not used after that.
            Transform* child = children[frame.nextChild++]->getTransform().get();
            // A dirty child is skipped with its whole subtree, which the invariant says is dirty
            // already.
            if (child && !child->dirty_) {
                child->dirty_ = true;
                child->invertedDirty_ = true;
                if (child->sceneObject_)
                    stack.push_back({child, 0});
            }
            continue;
        }
        Transform* done = frame.transform;
        stack.pop_back();
        // Keep the signal alive even if a listener drops the transform.
        auto signal = done->changedSignal_;
        signal->emit(*done);
    }
}

void Transform::setLocalPosition(const glm::vec3& position) {
    // Exact comparison, so setting the same position neither invalidates the subtree nor signals.
    if (position.x == localPosition_.x && position.y == localPosition_.y && position.z == localPosition_.z)
        return;
    localPosition_ = position;
    setDirty();
}

void Transform::setLocalRotation(const glm::quat& rotation) {
    // Compares components, not orientations: q and -q turn alike but count as a change.
    if (rotation.x == localRotation_.x && rotation.y == localRotation_.y && rotation.z == localRotation_.z &&
        rotation.w == localRotation_.w)
        return;
    localRotation_ = rotation;
    setDirty();
}

void Transform::setLocalScale(const glm::vec3& scale) {
    localScale_ = scale;
    setDirty();
}

void Transform::setWorldPosition(const glm::vec3& position) {
    // Maps the point into the parent's space. With an unrotated parent at (10, 0, 0) of scale 2,
    // world (14, 0, 0) is stored as local (2, 0, 0).
    if (Transform* parent = getParent())
        localPosition_ = glm::vec3(parent->getInvertedMatrix() * glm::vec4(position, 1.0f));
    else
        localPosition_ = position;
    setDirty();
}

void Transform::setWorldRotation(const glm::quat& rotation) {
    if (Transform* parent = getParent()) {
        // Needed because the next line reads the parent's cached rotation directly, not through a
        // getter.
        parent->sync();
        localRotation_ = glm::inverse(parent->worldRotation_) * rotation;
    } else {
        localRotation_ = rotation;
    }
    setDirty();
}

void Transform::setWorldScale(const glm::vec3& scale) {
    if (Transform* parent = getParent()) {
        parent->sync();
        // Divides axis by axis: asking for (2, 2, 2) under a parent scale of (2, 4, 1) stores (1,
        // 0.5, 2).
        localScale_ = scale / parent->worldScale_;
    } else {
        localScale_ = scale;
    }
    setDirty();
}

// Splits a matrix into position, scale and rotation. It expects translation, rotation and
// positive, nonzero scale: column lengths carry no sign, a zero length would be a divisor, and
// shear has no place in the stored parts.
void Transform::setLocalTransform(const glm::mat4& m) {
    localPosition_ = glm::vec3(m[3]);
    glm::vec3 scale(glm::length(m[0]), glm::length(m[1]), glm::length(m[2]));
    glm::mat3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = glm::vec3(m[i]) / scale[i];
    // Each value equals four times the square of one quaternion component, minus 1. Solving for
    // the largest keeps the divisor in mult away from zero. A half turn about x has the diagonal
    // (1, -1, -1), so fourX is 3, big is 1 and the result is w 0, x 1, y 0, z 0.
    float fourW = r[0][0] + r[1][1] + r[2][2];
    float fourX = r[0][0] - r[1][1] - r[2][2];
    float fourY = r[1][1] - r[0][0] - r[2][2];
    float fourZ = r[2][2] - r[0][0] - r[1][1];
    int biggest = 0;
    float largest = fourW;
    if (fourX > largest) { largest = fourX; biggest = 1; }
    if (fourY > largest) { largest = fourY; biggest = 2; }
    if (fourZ > largest) { largest = fourZ; biggest = 3; }
    float big = std::sqrt(largest + 1.0f) * 0.5f;
    float mult = 0.25f / big;
    glm::quat q;
    switch (biggest) {
        // The glm::quat constructor takes w first, so big moves one place to the right from case
        // to case.
        case 0: q = glm::quat(big, (r[1][2] - r[2][1]) * mult, (r[2][0] - r[0][2]) * mult, (r[0][1] - r[1][0]) * mult); break;
        case 1: q = glm::quat((r[1][2] - r[2][1]) * mult, big, (r[0][1] + r[1][0]) * mult, (r[2][0] + r[0][2]) * mult); break;
        case 2: q = glm::quat((r[2][0] - r[0][2]) * mult, (r[0][1] + r[1][0]) * mult, big, (r[1][2] + r[2][1]) * mult); break;
        default: q = glm::quat((r[0][1] - r[1][0]) * mult, (r[2][0] + r[0][2]) * mult, (r[1][2] + r[2][1]) * mult, big); break;
    }
    localScale_ = scale;
    localRotation_ = q;
    setDirty();
}

void Transform::setWorldTransform(const glm::mat4& matrix) {
    // Under a rotated parent with uneven scale the product can contain shear, which the
    // decomposition does not keep, so the resulting world matrix may differ from the one passed
    // in.
    if (Transform* parent = getParent())
        setLocalTransform(parent->getInvertedMatrix() * matrix);
    else
        setLocalTransform(matrix);
}

// Applies the world rotation alone, so scale does not change the length of the direction vectors
// below.
glm::vec3 Transform::rotate(const glm::vec3& axis) const {
    sync();
    return worldRotation_ * axis;
}
glm::vec3 Transform::forward() const { return rotate({0.0f, 0.0f, 1.0f}); }
glm::vec3 Transform::back() const { return rotate({0.0f, 0.0f, -1.0f}); }
glm::vec3 Transform::up() const { return rotate({0.0f, 1.0f, 0.0f}); }
glm::vec3 Transform::down() const { return rotate({0.0f, -1.0f, 0.0f}); }
glm::vec3 Transform::left() const { return rotate({-1.0f, 0.0f, 0.0f}); }
glm::vec3 Transform::right() const { return rotate({1.0f, 0.0f, 0.0f}); }


// Computes both matrices at once and keeps no dirty state. The inverse is built from matrix_, so
// matrix_ must be declared before invertedMatrix_ in the class: members are initialised in
// declaration order, not in the order of this list.
BasicTransform::BasicTransform(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale)
    : position_(position),
      rotation_(rotation),
      scale_(scale),
      matrix_(TransformMath::composeLocal(position, rotation, scale)),
      invertedMatrix_(TransformMath::invert(matrix_)) {}


}  // namespace BV::Diorel
