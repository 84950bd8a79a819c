/*
 * Keeps each node's local position, rotation and scale and works out its world values only when
 * they are asked for. A setter stores the local value and calls setDirty(), which marks the
 * subtree and signals listeners; a getter syncs first, recomputing from the topmost dirty ancestor
 * down. Children that need no visit are skipped by the marking walk and find out later that they
 * are old, by comparing their generation with the parent's. World rotation, world scale and the
 * inverse are put off further, each behind its own flag. BasicTransform is the fixed counterpart,
 * computed once.
 */
#include "Src/Diorel/Core/Transform.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Src/Diorel/Core/SceneObject.h"

namespace BV::Diorel {

namespace {
// How many siblings ahead setDirty() fetches. It affects speed only: with 20 children the fetch is
// made while the index is 0 to 11.
constexpr std::size_t PREFETCH_DISTANCE = 8;
}

namespace TransformMath {
namespace {
// Gives translation * rotation * scale without two matrix products: scaling from the right just
// multiplies the rotation's columns. With no rotation and scale (2, 1, 1) the first column is (2,
// 0, 0, 0).
[[gnu::always_inline]] inline glm::mat4 compose(const glm::vec3& position, const glm::quat& rotation,
                                                const glm::vec3& scale) {
    glm::mat4 rotationMatrix = glm::mat4_cast(rotation);
    glm::mat4 result(1.0f);
    result[0] = rotationMatrix[0] * scale.x;
    result[1] = rotationMatrix[1] * scale.y;
    result[2] = rotationMatrix[2] * scale.z;
    result[3] = glm::vec4(position, 1.0f);
    return result;
}
}  // namespace

glm::mat4 composeLocal(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
    return compose(position, rotation, scale);
}

namespace {
// Column by column in four-wide vectors: glm's scalar form leaves this to the
// vectoriser, which gives up inside the sync.
[[gnu::always_inline]] inline glm::mat4 multiplyColumns(const glm::mat4& a, const glm::mat4& b) {
    using Float4 = float __attribute__((vector_size(16)));
    // Copied with memcpy because a glm matrix need not have the 16-byte alignment of these
    // vectors.
    Float4 columns[4];
    std::memcpy(columns, &a, sizeof columns);
    glm::mat4 result;
    for (int c = 0; c < 4; ++c) {
        // Column c of the product is a's columns weighted by the four numbers of b's column c, so
        // b acts on a point first: with b scaling by 2 and a moving by 5, x = 1 becomes 7.
        const Float4 column = columns[0] * b[c][0] + columns[1] * b[c][1] + columns[2] * b[c][2] + columns[3] * b[c][3];
        std::memcpy(&result[c], &column, sizeof column);
    }
    return result;
}
}  // namespace

glm::mat4 multiply(const glm::mat4& a, const glm::mat4& b) { return multiplyColumns(a, b); }

// glm indexes column first, so the test reads the bottom row. Exactly (0, 0, 0, 1) allows the
// cheaper affine inverse; anything else, such as a projection, needs the general one.
glm::mat4 invert(const glm::mat4& m) {
    if (m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f)
        return glm::affineInverse(m);
    return glm::inverse(m);
}
}  // namespace TransformMath

Transform::Transform(SceneObject* owner) : sceneObject_(owner) {}

// The signal is made on first use, so transforms nobody listens to carry none. Having one can make
// the walk visit this transform, hence the order: note the old state, settle staleness under the
// old rule, set the flag, then correct the parent's count.
Transform::ChangedSignal& Transform::changedSignal() const {
    if (!changedSignal_) {
        changedSignal_ = std::make_shared<ChangedSignal>();
        const bool visitedBefore = visitedByWalk();
        settleStaleness();
        hasSignal_ = true;
        countInParent(visitedBefore);
    }
    return *changedSignal_;
}

// The caller reads visitedByWalk() before changing a flag and passes it here. The count moves only
// when the answer changed: a transform with children that also gains a signal was visited already
// and must not be counted twice.
void Transform::countInParent(bool visitedBefore) const {
    const bool visited = visitedByWalk();
    if (!parent_ || visited == visitedBefore)
        return;
    if (visited)
        ++parent_->visitedChildren_;
    else
        --parent_->visitedChildren_;
}

// Takes this transform out of the old parent's count before the pointer changes and adds it to the
// new one's after, so visitedChildren_ stays equal to the number of visited children on both
// sides.
void Transform::setParentLink(Transform* parent) {
    if (parent_ && visitedByWalk())
        --parent_->visitedChildren_;
    parent_ = parent;
    if (parent_ && visitedByWalk())
        ++parent_->visitedChildren_;
}

void Transform::setHasChildren(bool value) {
    if (value == hasChildren_)
        return;
    const bool visitedBefore = visitedByWalk();
    if (value) {
        // The generation becomes this transform's own.
        settleStaleness();
        hasChildren_ = true;
    } else {
        // From here generation_ stands for the parent's count at the last compute, not for an own
        // count. A clean transform at 7 under a parent at 3 has to take 3, or the comparison would
        // be between unrelated numbers.
        hasChildren_ = false;
        // A transform with children is always visited, so a clean one was
        // computed against its parent as the parent is now.
        if (!dirty_ && parent_)
            generation_ = parent_->generation_;
    }
    countInParent(visitedBefore);
}

// Returns whether the caller must go on to the children. The new generation alone tells the
// unvisited ones that they are old.
bool Transform::markDirty() {
    dirty_ = true;
    invertedDirty_ = true;
    if (!hasChildren_)
        return false;
    generation_ = static_cast<std::uint16_t>(generation_ + 1);
    // At 65535 the next step wraps to 0, and a child last computed long ago could then match by
    // chance. On that step all children are visited and marked directly.
    return visitedChildren_ != 0 || generation_ == 0;
}

// Needs a signal already made by changedSignal(); the pointer is not tested.
void Transform::emitChangedSignal() {
    // Keep the signal alive even if a listener drops the transform.
    auto signal = changedSignal_;
    signal->emit(*this);
}

// Local and inverse matrices live in a separate block, allocated the first time either is wanted.
Transform::DerivedMatrices& Transform::derivedMatrices() const {
    if (!derivedMatrices_)
        derivedMatrices_ = std::make_unique<DerivedMatrices>();
    return *derivedMatrices_;
}

// localDirty_ is apart from dirty_ because a parent's change leaves the local matrix as it was.
inline void Transform::syncLocalMatrix() const {
    if (!localDirty_)
        return;
    derivedMatrices().local = TransformMath::compose(localPosition_, localRotation_, localScale_);
    localDirty_ = false;
}

// A transform without an owner throws the same exception that shared_from_this gives for an object
// no shared_ptr holds, so callers handle one type.
std::shared_ptr<SceneObject> Transform::getSceneObjectRef() const {
    if (!sceneObject_)
        throw std::bad_weak_ptr();
    return std::static_pointer_cast<SceneObject>(sceneObject_->shared_from_this());
}

// The parent must be clean already, since its world matrix is read as it stands. Clearing dirty_
// is left to the caller.
inline void Transform::computeFromParent(const Transform* parent) const {
    // A child the walk skipped never went through markDirty(), so its inverse has to be marked old
    // here as well.
    invertedDirty_ = true;
    // A childless transform notes which parent generation it was computed from; one with children
    // keeps its own count, which its children compare against.
    if (!hasChildren_ && parent)
        generation_ = parent->generation_;
    // Composed afresh rather than read from the derived local matrix, which lies
    // outside the lines the walk touches; the same arithmetic gives the same matrix.
    const glm::mat4 local = TransformMath::compose(localPosition_, localRotation_, localScale_);
    if (!parent) {
        worldMatrix_ = local;
        worldPosition_ = localPosition_;
        worldRotation_ = localRotation_;
        worldRotationDirty_ = false;
        worldScale_ = localScale_;
        worldScaleDirty_ = false;
        return;
    }
    // Read the parent into locals first: the compiler cannot know that the
    // stores below leave the parent alone, and would reload it after each.
    const glm::mat4 parentMatrix = parent->worldMatrix_;
    glm::mat4 world;
    // With compensation the parent's own local scale is cancelled out of this transform's axes,
    // while scale from further up still applies.
    if (!segmentScaleCompensate_) {
        world = TransformMath::multiplyColumns(parentMatrix, local);
    } else {
        const glm::quat parentRotation = parent->resolvedWorldRotation();
        float length = glm::length(parentRotation);
        // A rotation of length zero cannot be normalised, so the identity stands in for it.
        glm::quat w = length > 0.0f ? parentRotation / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        // Undoing the parent's rotation leaves its world scale on the diagonal of s.
        glm::mat3 s = glm::mat3_cast(glm::inverse(w)) * glm::mat3(parentMatrix);
        glm::vec3 axisScale;
        for (int i = 0; i < 3; ++i) {
            float c = parent->localScale_[i];
            // A parent scale within 1e-6 of zero is used as it is instead of being inverted, which
            // avoids a division by zero. Otherwise, with a parent world scale of 6, parent local
            // scale of 2 and own scale of 3, the axis gets 6 * 0.5 * 3 = 9.
            float inverseFactor = std::fabs(c) <= 1e-6f ? c : 1.0f / c;
            axisScale[i] = s[i][i] * inverseFactor * localScale_[i];
        }
        glm::mat3 rotation = glm::mat3_cast(w * localRotation_);
        for (int i = 0; i < 3; ++i)
            world[i] = glm::vec4(rotation[i] * axisScale[i], 0.0f);
        // The position still goes through the full parent matrix, so the parent's scale does move
        // this transform.
        world[3] = parentMatrix * local[3];
    }
    worldMatrix_ = world;
    worldPosition_ = glm::vec3(world[3]);
    // Derived when they are asked for.
    worldRotationDirty_ = true;
    worldScaleDirty_ = true;
}

// Multiplies rotations down the chain instead of extracting one from the matrix, where scale would
// distort it. The transform must be in sync, because localRotation_ and the ancestors are read as
// they are.
const glm::quat& Transform::resolvedWorldRotation() const {
    if (!worldRotationDirty_)
        return worldRotation_;
    if (!parent_ || !parent_->worldRotationDirty_) {
        worldRotation_ = parent_ ? parent_->worldRotation_ * localRotation_ : localRotation_;
        worldRotationDirty_ = false;
        return worldRotation_;
    }
    // The unresolved ancestors form one chain up to a resolved one (or a root);
    // resolve it top-down without recursion.
    std::vector<const Transform*> chain{this};
    for (const Transform* t = parent_; t && t->worldRotationDirty_; t = t->parent_)
        chain.push_back(t);
    // With A resolved and B and C unresolved below it, asking C gives the chain C, B; going
    // backwards fills B from A, then C from B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Transform* t = *it;
        t->worldRotation_ = t->parent_ ? t->parent_->worldRotation_ * t->localRotation_ : t->localRotation_;
        t->worldRotationDirty_ = false;
    }
    return worldRotation_;
}

void Transform::detachFromParent() {
    // Without the parent a change it made can no longer be seen.
    settleStaleness();
    // A clean transform's pending rotation needs the parent, so it is resolved while the link
    // still exists. Afterwards only the local rotation would be left to derive it from.
    if (!dirty_)
        resolvedWorldRotation();
    setParentLink(nullptr);
}

void Transform::syncDirty() const {
    const Transform* parent = getParent();
    if (!parent || !parent->dirty_) {
        dirty_ = false;
        computeFromParent(parent);
        return;
    }
    // A dirty transform has dirty descendants only, so the dirty ancestors form one chain
    // up to the first clean one; clean it top-down without recursion.
    std::vector<const Transform*> chain{this};
    for (const Transform* parent = getParent(); parent && parent->dirty_; parent = parent->getParent())
        chain.push_back(parent);
    // Top first, because each compute reads the world matrix its parent got one step earlier.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Transform* t = *it;
        t->dirty_ = false;
        t->computeFromParent(t->getParent());
    }
}

const glm::quat& Transform::getWorldRotation() const {
    sync();
    return resolvedWorldRotation();
}
// Taken from the lengths of the matrix columns, so under a parent the result is never negative: a
// column (0, 3, 4) gives 5. A root returns its local scale with its signs.
const glm::vec3& Transform::getWorldScale() const {
    sync();
    if (worldScaleDirty_) {
        worldScale_ = glm::vec3(glm::length(glm::vec3(worldMatrix_[0])), glm::length(glm::vec3(worldMatrix_[1])),
                                glm::length(glm::vec3(worldMatrix_[2])));
        worldScaleDirty_ = false;
    }
    return worldScale_;
}
const glm::mat4& Transform::getLocalMatrix() const {
    sync();
    syncLocalMatrix();
    return derivedMatrices().local;
}
const glm::mat4& Transform::getMatrix() const {
    sync();
    return worldMatrix_;
}
const glm::mat4& Transform::getInvertedMatrix() const {
    sync();
    if (invertedDirty_) {
        derivedMatrices().invertedWorld = TransformMath::invert(worldMatrix_);
        invertedDirty_ = false;
    }
    return derivedMatrices().invertedWorld;
}

// Already dirty means the subtree was marked and signalled before, so several setters in a row
// cost one walk until something syncs the transform. Without an owner the transform is marked, but
// nothing is walked or signalled.
void Transform::setDirty() {
    if (dirty_)
        return;
    const bool visitChildren = markDirty();
    if (!sceneObject_)
        return;
    if (!visitChildren) {
        emitChanged();
        return;
    }
    // Depth first without recursion (hierarchies come from lens files); each transform
    // signals after its subtree, as the recursive form would. A leaf, or a transform
    // whose children the walk need not visit, is finished where it is met, without
    // a frame of its own.
    struct Frame {
        Transform* transform;
        std::size_t nextChild;
    };
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& children = frame.transform->children_;
        if (frame.nextChild < children.size()) {
            // Wide levels are the common shape: fetch a few siblings ahead.
            if (frame.nextChild + PREFETCH_DISTANCE < children.size())
                __builtin_prefetch(&children[frame.nextChild + PREFETCH_DISTANCE]->parent_, 1);
            Transform* child = children[frame.nextChild++];
            if (!child->dirty_) {
                // The push may move the stack's storage, so frame and children must not be used
                // after it; the loop fetches both again.
                if (child->markDirty())
                    stack.push_back({child, 0});
                else
                    child->emitChanged();
            }
            continue;
        }
        Transform* done = frame.transform;
        stack.pop_back();
        done->emitChanged();
    }
}

// An unchanged value causes no walk and no signal. The comparison is exact, so a NaN component
// counts as a change.
void Transform::setLocalPosition(const glm::vec3& position) {
    if (position.x == localPosition_.x && position.y == localPosition_.y && position.z == localPosition_.z)
        return;
    // Stored before setDirty(), since listeners run inside that call and may read the new value.
    localPosition_ = position;
    markLocalChanged();
    setDirty();
}

// Compares components, not orientations: q and -q turn alike but still count as a change.
void Transform::setLocalRotation(const glm::quat& rotation) {
    if (rotation.x == localRotation_.x && rotation.y == localRotation_.y && rotation.z == localRotation_.z &&
        rotation.w == localRotation_.w)
        return;
    localRotation_ = rotation;
    markLocalChanged();
    setDirty();
}

// Has no test for equality, so setting the same scale again marks a clean transform dirty.
void Transform::setLocalScale(const glm::vec3& scale) {
    localScale_ = scale;
    markLocalChanged();
    setDirty();
}

// The parent's inverse turns the world point into a local one: under a parent at x = 10 with scale
// 2, world x = 14 becomes local x = 2.
void Transform::setWorldPosition(const glm::vec3& position) {
    if (Transform* parent = getParent())
        localPosition_ = glm::vec3(parent->getInvertedMatrix() * glm::vec4(position, 1.0f));
    else
        localPosition_ = position;
    markLocalChanged();
    setDirty();
}

void Transform::setWorldRotation(const glm::quat& rotation) {
    if (Transform* parent = getParent()) {
        // World rotation is parent * local, so the parent's inverse goes on the left.
        localRotation_ = glm::inverse(parent->getWorldRotation()) * rotation;
    } else {
        localRotation_ = rotation;
    }
    markLocalChanged();
    setDirty();
}

void Transform::setWorldScale(const glm::vec3& scale) {
    if (Transform* parent = getParent()) {
        localScale_ = scale / parent->getWorldScale();
    } else {
        localScale_ = scale;
    }
    markLocalChanged();
    setDirty();
}

// Splits a matrix into position, scale and rotation. Column lengths give the scale, and dividing
// by them leaves a rotation matrix, so no column may have length zero.
void Transform::setLocalTransform(const glm::mat4& m) {
    localPosition_ = glm::vec3(m[3]);
    glm::vec3 scale(glm::length(m[0]), glm::length(m[1]), glm::length(m[2]));
    glm::mat3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = glm::vec3(m[i]) / scale[i];
    // Each of these is 4 times the square of one quaternion component, minus 1. Starting from the
    // largest keeps the divisor below well away from zero.
    float fourW = r[0][0] + r[1][1] + r[2][2];
    float fourX = r[0][0] - r[1][1] - r[2][2];
    float fourY = r[1][1] - r[0][0] - r[2][2];
    float fourZ = r[2][2] - r[0][0] - r[1][1];
    int biggest = 0;
    float largest = fourW;
    if (fourX > largest) {
        largest = fourX;
        biggest = 1;
    }
    if (fourY > largest) {
        largest = fourY;
        biggest = 2;
    }
    if (fourZ > largest) {
        largest = fourZ;
        biggest = 3;
    }
    // For the identity fourW is 3, so big is sqrt(4) * 0.5 = 1 and mult 0.25. A half turn about x
    // gives fourW = -1 and fourX = 3, so x becomes 1 and the rest 0.
    float big = std::sqrt(largest + 1.0f) * 0.5f;
    float mult = 0.25f / big;
    glm::quat q;
    switch (biggest) {
        case 0:
            q = glm::quat(big, (r[1][2] - r[2][1]) * mult, (r[2][0] - r[0][2]) * mult, (r[0][1] - r[1][0]) * mult);
            break;
        case 1:
            q = glm::quat((r[1][2] - r[2][1]) * mult, big, (r[0][1] + r[1][0]) * mult, (r[2][0] + r[0][2]) * mult);
            break;
        case 2:
            q = glm::quat((r[2][0] - r[0][2]) * mult, (r[0][1] + r[1][0]) * mult, big, (r[1][2] + r[2][1]) * mult);
            break;
        default:
            q = glm::quat((r[0][1] - r[1][0]) * mult, (r[2][0] + r[0][2]) * mult, (r[1][2] + r[2][1]) * mult, big);
            break;
    }
    localScale_ = scale;
    localRotation_ = q;
    markLocalChanged();
    setDirty();
}

// Shear left after removing the parent is lost, as position, rotation and three scales cannot hold
// it.
void Transform::setWorldTransform(const glm::mat4& matrix) {
    if (Transform* parent = getParent())
        setLocalTransform(parent->getInvertedMatrix() * matrix);
    else
        setLocalTransform(matrix);
}

// Uses the rotation alone, so scale does not change the length of the direction.
glm::vec3 Transform::rotate(const glm::vec3& axis) const {
    sync();
    return resolvedWorldRotation() * axis;
}
// The axes follow the convention +Z forward, +Y up and +X right.
glm::vec3 Transform::forward() const { return rotate({0.0f, 0.0f, 1.0f}); }
glm::vec3 Transform::back() const { return rotate({0.0f, 0.0f, -1.0f}); }
glm::vec3 Transform::up() const { return rotate({0.0f, 1.0f, 0.0f}); }
glm::vec3 Transform::down() const { return rotate({0.0f, -1.0f, 0.0f}); }
glm::vec3 Transform::left() const { return rotate({-1.0f, 0.0f, 0.0f}); }
glm::vec3 Transform::right() const { return rotate({1.0f, 0.0f, 0.0f}); }

// invertedMatrix_ is built from matrix_, and members are initialised in the order they are
// declared, so matrix_ has to be declared first.
BasicTransform::BasicTransform(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale)
    : position_(position),
      rotation_(rotation),
      scale_(scale),
      matrix_(TransformMath::composeLocal(position, rotation, scale)),
      invertedMatrix_(TransformMath::invert(matrix_)) {}

}  // namespace BV::Diorel
