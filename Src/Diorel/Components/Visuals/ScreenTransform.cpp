/*
 * Turns anchors, offsets and a pivot into a rectangle and a local position for the owning scene
 * object, and converts points between screen, world and rectangle coordinates. The work hangs on
 * sync: it syncs the parent's screen transform, takes its rectangle, compares the inputs with the
 * snapshot in synced_ and, on a difference, runs buildSpriteRect and takes a new snapshot. The
 * results stay in transformInfo_ and parentTransformInfo_ for the setters, conversions and outline
 * to read. getRect, getPosition, setRectInternal, recalculatePivot and setPosition do not sync, so
 * they work on the last layout. Rotation and scale live on the object's Transform.
 */
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"

#include <cfloat>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/DebugRenderSystem.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
// Absolute tolerance. Floats between 1 and 2 lie exactly this far apart, so with the >= test a
// change between two edge values of 1 or more is noticed, and only smaller edges can move by less
// than the limit.
constexpr float EDGE_TOLERANCE = FLT_EPSILON;
constexpr float POINT_TOLERANCE = 1e-6f;
// Scenes exported before this core version place by the rectangle's centre.
constexpr int32_t PIVOT_PLACEMENT_VERSION = 90;
// Used when the parent is neither an orthographic camera nor a screen transform. Its half size is
// 1, so anchors then count in the same units as offsets.
const Rect UNIT_RECT{-1.0f, -1.0f, 1.0f, 1.0f};

bool edgesDiffer(const Rect& a, const Rect& b) {
    return std::fabs(a.left - b.left) >= EDGE_TOLERANCE || std::fabs(a.bottom - b.bottom) >= EDGE_TOLERANCE ||
           std::fabs(a.right - b.right) >= EDGE_TOLERANCE || std::fabs(a.top - b.top) >= EDGE_TOLERANCE;
}

// Works on any glm vector, here vec2 pivots and vec3 positions; one component out of tolerance is
// enough.
template <typename V>
bool pointsDiffer(const V& a, const V& b) {
    for (int i = 0; i < V::length(); ++i)
        if (std::fabs(a[i] - b[i]) >= POINT_TOLERANCE)
            return true;
    return false;
}

namespace Keys {
// These strings are the stored scene format, so renaming one cuts off data already written under
// it.
constexpr Serialization::Key ANCHORS("anchors");
constexpr Serialization::Key OFFSETS("offsets");
// The four flat keys from here are only read; write emits the anchors and offsets records instead.
constexpr Serialization::Key ANCHOR_MIN("anchorMin");
constexpr Serialization::Key ANCHOR_MAX("anchorMax");
constexpr Serialization::Key SPRITE_MIN("spriteMin");
constexpr Serialization::Key SPRITE_MAX("spriteMax");
constexpr Serialization::Key ROTATE_QUAT("rotatequat");
constexpr Serialization::Key ROTATE("rotate");
constexpr Serialization::Key SCALE("scale");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key RAW_MODE("rawMode");
constexpr Serialization::Key DEBUG_MODE("debugMode");
constexpr Serialization::Key POSITION_Z("positionZ");
}  // namespace Keys

// Angles are in radians and the rotation about x is applied first, then y, then z. The result is
// built in the order w, x, y, z: (0, 0, pi/2) gives about (0.707, 0, 0, 0.707).
glm::quat fromEuler(const glm::vec3& angles) {
    glm::vec3 c = glm::cos(angles / 2.0f), s = glm::sin(angles / 2.0f);
    return glm::quat(c.x * c.y * c.z + s.x * s.y * s.z, s.x * c.y * c.z - c.x * s.y * s.z,
                     c.x * s.y * c.z + s.x * c.y * s.z, c.x * c.y * s.z - s.x * s.y * c.z);
}

constexpr const char* HIERARCHY_ERROR = "This ScreenTransform is not part of a valid screen hierarchy";

// Only a zero size divides by zero: a tiny rectangle still measures points across itself.
bool isDegenerate(const Rect& r) {
    glm::vec2 size = r.getSize();
    return size.x == 0.0f || size.y == 0.0f;
}

// p + 2 l / size, or the pivot itself for a rectangle without area.
glm::vec2 toRectPoint(const glm::vec4& l, const ScreenTransform::TransformInfo& info) {
    if (isDegenerate(info.rect))
        return info.pivot;
    // The point arrives relative to the object's origin, which lies at the pivot. With width 4 and
    // pivot 1, x = -2 gives 1 + 2 * -2 / 4 = 0, the middle of the rectangle.
    return info.pivot + 2.0f * glm::vec2(l) / info.rect.getSize();
}

// The borders count as inside.
bool inUnitSquare(const glm::vec2& l) { return l.x >= -1.0f && l.x <= 1.0f && l.y >= -1.0f && l.y <= 1.0f; }

// The order left, bottom, right, top is shared with toRect and with the half-size vectors (h.x,
// h.y, h.x, h.y) in setRectInternal; change them together.
glm::vec4 toVec4(const Rect& r) { return {r.left, r.bottom, r.right, r.top}; }
Rect toRect(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }
}  // namespace

// Each instance gets its own two edge objects. The pointers are otherwise assigned only in copy,
// again to new objects, which is why the code dereferences them without a null check.
ScreenTransform::ScreenTransform() : anchors_(std::make_shared<Rect>()), offsets_(std::make_shared<Rect>()) {}

ScreenTransform::ScreenTransform(const BV::uid& id)
    : Component(id), anchors_(std::make_shared<Rect>()), offsets_(std::make_shared<Rect>()) {}

// Chooses which point of the rectangle the object's origin sits on: the pivot from version 90 on,
// the centre for 89 and below or while there is no scene.
bool ScreenTransform::placesByPivot() const {
    return getScene() && servicesOf(getScene())->getExporterCoreVersion() >= PIVOT_PLACEMENT_VERSION;
}

// Refreshes parentTransformInfo_. An orthographic camera on the parent wins over a screen
// transform there, and a camera of another type is passed over.
void ScreenTransform::findParentRect() {
    parentTransformInfo_ = {UNIT_RECT, glm::vec2(0.0f)};
    SceneObject* owner = getOwner();
    SceneObject* parent = owner ? owner->getParent() : nullptr;
    if (!parent)
        return;
    auto* camera = dynamic_cast<Camera*>(parent->getComponent(Camera::typeNameString).get());
    if (camera && camera->getCameraType() == CameraType::Orthographic) {
        // The camera size is the full view height: size 20 with aspect 0.5 gives a rectangle from
        // -5 to 5 across and -10 to 10 up.
        float h = camera->getSize(), w = camera->getAspect() * h;
        parentTransformInfo_ = {Rect(-w / 2, -h / 2, w / 2, h / 2), glm::vec2(0.0f)};
        return;
    }
    if (auto* screen = dynamic_cast<ScreenTransform*>(parent->getScreenTransform())) {
        // Recurses up the chain, so ancestors are laid out before their rectangle is copied;
        // without it a child could lay out against a stale parent.
        screen->sync();
        parentTransformInfo_ = screen->transformInfo_;
    }
}

// Compares against the snapshot of the last layout, so it needs parentTransformInfo_ to be fresh.
// The edges are compared by value because holders of the shared Rects can edit them without
// passing through a setter.
bool ScreenTransform::inputsChanged() const {
    if (!synced_.valid)
        return true;
    Transform* transform = getTransform();
    // Without a Transform the position compares equal to itself and cannot force a layout.
    glm::vec3 position = transform ? transform->getLocalPosition() : synced_.localPosition;
    return edgesDiffer(*anchors_, synced_.anchors) || edgesDiffer(*offsets_, synced_.offsets) ||
           edgesDiffer(parentTransformInfo_.rect, synced_.parentRect) || pointsDiffer(pivot_, synced_.pivot) ||
           pointsDiffer(parentTransformInfo_.pivot, synced_.parentPivot) ||
           pointsDiffer(position, synced_.localPosition);
}

void ScreenTransform::sync() {
    // Has to run before the comparison, since the parent's rectangle and pivot are inputs too.
    findParentRect();
    if (!inputsChanged())
        return;
    buildSpriteRect();
    synced_.anchors = *anchors_;
    synced_.offsets = *offsets_;
    synced_.pivot = pivot_;
    synced_.parentRect = parentTransformInfo_.rect;
    synced_.parentPivot = parentTransformInfo_.pivot;
    // Taken after buildSpriteRect, which has just written the position. A later difference
    // therefore means that something else moved the object, and the next sync puts it back.
    synced_.localPosition = getTransform() ? getTransform()->getLocalPosition() : glm::vec3(0.0f);
    synced_.valid = true;
}

// Works from parentTransformInfo_ as it stands. With a parent 4 wide (half 2), anchors -1 and 1
// and offsets 0.5 and -0.5, the rectangle runs from -1.5 to 1.5, measured from the parent's
// centre.
void ScreenTransform::buildSpriteRect() {
    glm::vec2 half = parentTransformInfo_.rect.getSize() / 2.0f;
    const Rect& a = *anchors_;
    const Rect& o = *offsets_;
    Rect rect(o.left + a.left * half.x, o.bottom + a.bottom * half.y, o.right + a.right * half.x,
              o.top + a.top * half.y);
    glm::vec2 point = rect.getCenter();
    if (placesByPivot()) {
        // Maps the pivot from -1..1 to 0..1 for blending the corners: pivot 1 gives the right or
        // top edge, 0 the middle. Values beyond the range extrapolate outside the rectangle.
        glm::vec2 f = (pivot_ + 1.0f) / 2.0f;
        point = (1.0f - f) * glm::vec2(rect.left, rect.bottom) + f * glm::vec2(rect.right, rect.top);
    }
    transformInfo_ = {rect, pivot_};
    // The rectangle is measured from the parent's centre, but a child's local position from the
    // parent's origin, which lies at the parent's pivot; the subtraction changes between the two.
    updateTransform(point - parentTransformInfo_.pivot * half);
}

// The z comes from positionZ_, so a z set directly on the Transform lasts only until the next
// layout.
void ScreenTransform::updateTransform(const glm::vec2& p) {
    if (Transform* transform = getTransform())
        transform->setLocalPosition(glm::vec3(p, positionZ_));
}

// The reference points at the member, so a later sync changes what the caller sees; copy it to
// keep a value.
const ScreenTransform::TransformInfo& ScreenTransform::getTransformInfo() {
    sync();
    return transformInfo_;
}

const ScreenTransform::TransformInfo& ScreenTransform::getParentTransformInfo() {
    sync();
    return parentTransformInfo_;
}

// Half size for trading anchors against offsets. When the whole vector is at most 1e-6 long, 1 is
// used for both axes, which keeps setOffsets from dividing by nothing.
glm::vec2 ScreenTransform::reconcilingHalf() const {
    glm::vec2 h = parentTransformInfo_.rect.getSize() / 2.0f;
    return glm::length(h) <= POINT_TOLERANCE ? glm::vec2(1.0f) : h;
}

void ScreenTransform::setAnchors(const Rect& anchors) {
    // The compensation needs the parent's current size, so the layout is refreshed before any edge
    // changes.
    sync();
    if (!rawMode_) {
        glm::vec2 h = reconcilingHalf();
        Rect& o = *offsets_;
        const Rect& a = *anchors_;
        // Each edge is offset + anchor * half, so the offset gives back what the anchor adds. With
        // half 2, moving the left anchor from -1 to 0 lowers the offset by 2 and the edge stays.
        // The new anchors are stored afterwards because a still refers to the old ones.
        o.left -= (anchors.left - a.left) * h.x;
        o.right -= (anchors.right - a.right) * h.x;
        o.bottom -= (anchors.bottom - a.bottom) * h.y;
        o.top -= (anchors.top - a.top) * h.y;
    }
    *anchors_ = anchors;
}

void ScreenTransform::setOffsets(const Rect& offsets) {
    sync();
    if (!rawMode_) {
        glm::vec2 h = reconcilingHalf();
        Rect& a = *anchors_;
        const Rect& o = *offsets_;
        // The reverse trade: with half 2, raising the left offset by 1 lowers the left anchor by
        // 0.5. Here too the old offsets must still be in place.
        a.left -= (offsets.left - o.left) / h.x;
        a.right -= (offsets.right - o.right) / h.x;
        a.bottom -= (offsets.bottom - o.bottom) / h.y;
        a.top -= (offsets.top - o.top) / h.y;
    }
    *offsets_ = offsets;
}

glm::vec4 ScreenTransform::getAnchor() const { return toVec4(*anchors_); }
glm::vec4 ScreenTransform::getSpriteAnchor() const { return toVec4(*offsets_); }
// The vec4 setters go through setAnchors and setOffsets, so they sync and compensate in the same
// way.
void ScreenTransform::setAnchor(const glm::vec4& edges) { setAnchors(toRect(edges)); }
void ScreenTransform::setSpriteAnchor(const glm::vec4& edges) { setOffsets(toRect(edges)); }
glm::vec4 ScreenTransform::getRect() const { return toVec4(transformInfo_.rect); }

// Stores the wanted rectangle at once, then solves edge = offset + anchor * half for the pair that
// may change. With half 2, left edge -1 and left anchor -1, the offset becomes 1. The object
// itself moves at the next sync, which sees the changed edges.
void ScreenTransform::setRectInternal(const glm::vec4& rect, bool anchorsAbsorb) {
    transformInfo_.rect = toRect(rect);
    glm::vec2 h = parentTransformInfo_.rect.getSize() / 2.0f;
    if (anchorsAbsorb) {
        // Only a parent side of exactly zero would divide by zero (NaN anchors); a tiny one
        // still divides, so the next layout puts the rectangle back where it was set.
        for (int i = 0; i < 2; ++i)
            if (h[i] == 0.0f)
                h[i] = 1.0f;
        *anchors_ = toRect((rect - toVec4(*offsets_)) / glm::vec4(h.x, h.y, h.x, h.y));
    } else {
        // The true half size: the next layout (anchors x h + offsets) puts the rectangle
        // back where it was set, also over a parent of zero size.
        *offsets_ = toRect(rect - toVec4(*anchors_) * glm::vec4(h.x, h.y, h.x, h.y));
    }
}

// Shifts both offsets on an axis by the same amount, so the rectangle keeps its size. In raw mode
// only the pivot is stored and the content moves with it.
void ScreenTransform::recalculatePivot(const glm::vec2& from, const glm::vec2& to) {
    if (rawMode_) {
        pivot_ = to;
        return;
    }
    // Distance between the two pivots in rectangle units: going from 0 to 1 on a width of 4 gives
    // 2.
    glm::vec2 d = (to - from) * transformInfo_.rect.getSize() / 2.0f;
    glm::quat q = getTransform() ? getTransform()->getLocalRotation() : glm::quat(1, 0, 0, 0);
    // Only the rotation about z is extracted, since the layout is flat.
    float theta = std::atan2(2.0f * (q.x * q.y + q.w * q.z), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    glm::vec2 r(d.x * std::cos(theta) - d.y * std::sin(theta), d.x * std::sin(theta) + d.y * std::cos(theta));
    // Pivot placement will move the origin by the unrotated d anyway, so only the rest goes into
    // the offsets. With d = (2, 0) and a quarter turn, r is (0, 2) and the offsets shift by (-2,
    // 2); without rotation nothing is left to shift.
    if (placesByPivot())
        r -= d;
    offsets_->left += r.x;
    offsets_->right += r.x;
    offsets_->bottom += r.y;
    offsets_->top += r.y;
    pivot_ = to;
}

// Answers in the parent object's space when placing by pivot, and otherwise gives the rectangle's
// centre, measured from the parent's centre.
glm::vec3 ScreenTransform::getPosition() const {
    if (placesByPivot() && getTransform())
        return getTransform()->getLocalPosition();
    return glm::vec3(transformInfo_.rect.getCenter(), positionZ_);
}

void ScreenTransform::setPosition(const glm::vec3& p) {
    Transform* transform = getTransform();
    glm::vec3 local = transform ? transform->getLocalPosition() : glm::vec3(0.0f);
    // Must be the same reference point getPosition reports, since the offsets move by the
    // difference. From x = 3 to 5, left and right both grow by 2 and the width stays.
    glm::vec2 a = placesByPivot() ? glm::vec2(local) : transformInfo_.rect.getCenter();
    positionZ_ = p.z;
    if (transform)
        transform->setLocalPosition(glm::vec3(local.x, local.y, p.z));
    offsets_->left += p.x - a.x;
    offsets_->right += p.x - a.x;
    offsets_->bottom += p.y - a.y;
    offsets_->top += p.y - a.y;
    // Lays out immediately against the last known parent rectangle. The snapshot is left alone, so
    // the next sync may lay out again from the same offsets.
    buildSpriteRect();
}

std::pair<glm::vec3, glm::vec3> ScreenTransform::calculateInternalScaleTranslation(const glm::vec2& rectSize,
                                                                                   const glm::vec2& pivot,
                                                                                   const ScreenTransformConfig& config,
                                                                                   glm::vec3 contentSize, float aspect,
                                                                                   bool useAspect) {
    // A flat or empty axis counts as size 1, because the sizes are divisors below; a sprite with
    // no depth gets there with z = 0.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(contentSize[i]) <= 1e-6f)
            contentSize[i] = 1.0f;
    // Proportions relative to the height: content 4 by 2 gives x = 2. The caller's aspect replaces
    // only the x value.
    glm::vec3 aspects(contentSize.x / contentSize.y, 1.0f, contentSize.z / contentSize.y);
    if (useAspect)
        aspects.x = aspect;
    glm::vec3 rect(rectSize.x, rectSize.y, 1.0f);
    glm::vec3 stretched = BaseMeshVisual::calculateStretchedRect(config.stretchMode, rect, aspects);
    glm::vec3 offset =
        BaseMeshVisual::calculateAlignmentOffset(config.horizontalAlignment, config.verticalAlignment, rect, stretched);
    glm::vec3 scale = stretched / contentSize;
    // The object's origin lies at the pivot, so the content moves back by the pivot's distance
    // from the centre: pivot 1 on a width of 4 shifts it by -2, before alignment is added.
    glm::vec3 translation(offset.x - pivot.x * rectSize.x / 2.0f, offset.y - pivot.y * rectSize.y / 2.0f, offset.z);
    return {scale, translation};
}

void ScreenTransform::processMesh(const TransformInfo& info, BaseMeshVisual& visual, const glm::vec3& meshSize,
                                  float aspect, bool useAspect) {
    ScreenTransformConfig config{visual.getStretchMode(), visual.getHorizontalAlignment(),
                                 visual.getVerticalAlignment()};
    auto [scale, translation] =
        calculateInternalScaleTranslation(info.rect.getSize(), info.pivot, config, meshSize, aspect, useAspect);
    visual.setUseInternaltransform(true);
    Transform* internal = visual.getInternalTransform();
    internal->setLocalScale(scale);
    internal->setLocalPosition(translation);
}

glm::quat ScreenTransform::getRotation() const {
    return getTransform() ? getTransform()->getLocalRotation() : glm::quat(1, 0, 0, 0);
}

// Without a Transform the value is dropped, and getRotation then answers the identity; scale
// behaves alike, with 1 as its answer.
void ScreenTransform::setRotation(const glm::quat& rotation) {
    if (getTransform())
        getTransform()->setLocalRotation(rotation);
}

glm::vec3 ScreenTransform::getScale() const {
    return getTransform() ? getTransform()->getLocalScale() : glm::vec3(1.0f);
}

void ScreenTransform::setScale(const glm::vec3& scale) {
    if (getTransform())
        getTransform()->setLocalScale(scale);
}

void ScreenTransform::onLateUpdate() {
    if (debugMode_)
        runDebugRender();
}

void ScreenTransform::runDebugRender() {
    Infrastructure::DebugRenderSystem* system =
        getScene() ? servicesOf(getScene())->getSystem<Infrastructure::DebugRenderSystem>() : nullptr;
    Transform* transform = getTransform();
    if (!system || !transform)
        return;
    const Rect& r = transformInfo_.rect;
    // This is the pivot point of the rectangle. Subtracting it makes the corners relative to the
    // object's origin, as the world matrix expects.
    glm::vec2 shift = r.getCenter() + pivot_ * r.getSize() / 2.0f;
    const glm::mat4 world = transform->getMatrix();
    auto corner = [&](float x, float y) { return glm::vec3(world * glm::vec4(glm::vec2(x, y) - shift, 0.0f, 1.0f)); };
    const glm::vec3 c0 = corner(r.left, r.bottom), c1 = corner(r.right, r.bottom), c2 = corner(r.right, r.top),
                    c3 = corner(r.left, r.top);
    const glm::vec4 red(1.0f, 0.0f, 0.0f, 1.0f);
    Primitives::DebugRender& debug = *system->getDebugRender();
    debug.drawLine(c2, c1, red);
    debug.drawLine(c2, c3, red);
    debug.drawLine(c0, c1, red);
    debug.drawLine(c0, c3, red);
}

// Fills the existing Rects in place, so pointers handed out earlier see the loaded edges.
void ScreenTransform::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    if (context->hasValue(Keys::ANCHOR_MIN)) {
        glm::vec2 anchorMin = context->readVec2f(Keys::ANCHOR_MIN), anchorMax = context->readVec2f(Keys::ANCHOR_MAX);
        glm::vec2 spriteMin = context->readVec2f(Keys::SPRITE_MIN), spriteMax = context->readVec2f(Keys::SPRITE_MAX);
        *anchors_ = Rect(anchorMin.x, anchorMin.y, anchorMax.x, anchorMax.y);
        *offsets_ = Rect(spriteMin.x, spriteMin.y, spriteMax.x, spriteMax.y);
    } else {
        context->readSerializable(Keys::ANCHORS, anchors_.get());
        context->readSerializable(Keys::OFFSETS, offsets_.get());
    }
    // The quaternion wins when both forms are stored; with neither, the Transform keeps its
    // rotation.
    if (context->hasValue(Keys::ROTATE_QUAT))
        setRotation(context->readQuaternion(Keys::ROTATE_QUAT));
    else if (context->hasValue(Keys::ROTATE))
        setRotation(fromEuler(context->readVec3f(Keys::ROTATE)));
    if (context->hasValue(Keys::SCALE))
        setScale(context->readVec3f(Keys::SCALE));
    pivot_ = context->readVec2f(Keys::PIVOT);
    rawMode_ = context->readBool(Keys::RAW_MODE);
    debugMode_ = context->readBool(Keys::DEBUG_MODE);
    // Data without this key keeps the object's present z, which the next layout would otherwise
    // overwrite.
    positionZ_ = context->readFloat(Keys::POSITION_Z, getTransform() ? getTransform()->getLocalPosition().z : 0.0f);
}

// Writes rotation only as a quaternion, so the Euler key matters just for reading.
void ScreenTransform::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeSerializable(Keys::ANCHORS, anchors_.get());
    context->writeSerializable(Keys::OFFSETS, offsets_.get());
    context->writeQuaternion(Keys::ROTATE_QUAT, getRotation());
    context->writeVec3f(Keys::SCALE, getScale());
    context->writeVec2f(Keys::PIVOT, pivot_);
    context->writeBool(Keys::RAW_MODE, rawMode_);
    context->writeBool(Keys::DEBUG_MODE, debugMode_);
    context->writeFloat(Keys::POSITION_Z, positionZ_);
}

Component* ScreenTransform::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ScreenTransform(copyUid(context));
    registerCopy(target, copy);
    // New Rects keep the copy independent; sharing them would let an edit on one move both. The
    // copy's snapshot starts invalid, so its first sync lays out.
    copy->anchors_ = std::make_shared<Rect>(*anchors_);
    copy->offsets_ = std::make_shared<Rect>(*offsets_);
    copy->pivot_ = pivot_;
    copy->rawMode_ = rawMode_;
    // Rotation and scale go to the copy's own Transform and are dropped while it has none, so
    // these calls belong after registerCopy.
    copy->setRotation(getRotation());
    copy->setScale(getScale());
    return copy;
}

void ScreenTransform::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using S = ScreenTransform;
    binder.beginClass<S, Component>("ScreenTransform", PUBLIC);
    // Scripts receive the shared Rect itself. Editing its fields skips the compensation, while
    // assigning the property goes through setAnchors.
    binder.addProperty("anchors", &S::getAnchors, &S::setAnchorsFromScript, PUBLIC);
    binder.addProperty("offsets", &S::getOffsets, &S::setOffsetsFromScript, PUBLIC);
    binder.addProperty("pivot", &S::getSpritePivot, &S::setSpritePivot, PUBLIC);
    binder.addProperty("scale", &S::getScale, &S::setScale, PUBLIC);
    binder.addProperty("position", &S::getPosition, &S::setPosition, PUBLIC);
    binder.addProperty("rotation", &S::getRotation, &S::setRotation, PUBLIC);
    binder.addProperty("anchor", &S::getAnchor, &S::setAnchor, INTERNAL);
    // Reads and writes the offsets as a vec4, as anchor does for the anchors.
    binder.addProperty("rectAnchor", &S::getSpriteAnchor, &S::setSpriteAnchor, INTERNAL);
    binder.addProperty("rect", &S::getRect, &S::setRect, INTERNAL);
    binder.addProperty("enableDebugRendering", &S::getDebugMode, &S::setDebugMode, INTERNAL);
    binder.addMethod("isInScreenHierarchy", &S::isInScreenHierarchy, PUBLIC);
    binder.addMethod("worldPointToParentPoint", &S::worldPointToParentPoint, PUBLIC);
    binder.addMethod("worldPointToLocalPoint", &S::worldPointToLocalPoint, PUBLIC);
    binder.addMethod("screenPointToParentPoint", &S::screenPointToParentPoint, PUBLIC);
    binder.addMethod("screenPointToLocalPoint", &S::screenPointToLocalPoint, PUBLIC);
    binder.addMethod("localPointToScreenPoint", &S::localPointToScreenPoint, PUBLIC);
    binder.addMethod("localPointToWorldPoint", &S::localPointToWorldPoint, PUBLIC);
    binder.addMethod("containsScreenPoint", &S::containsScreenPoint, PUBLIC);
    binder.addMethod("containsWorldPoint", &S::containsWorldPoint, PUBLIC);
    binder.endClass();
}

// Tests the parent's camera before its screen transform, the same precedence as findParentRect;
// keep the two in step. A parent with neither ends the walk with null.
Camera* ScreenTransform::getRootCamera() const {
    const ScreenTransform* current = this;
    while (current) {
        SceneObject* owner = current->getOwner();
        SceneObject* parent = owner ? owner->getParent() : nullptr;
        if (!parent)
            return nullptr;
        auto* camera = dynamic_cast<Camera*>(parent->getComponent(Camera::typeNameString).get());
        if (camera && camera->getCameraType() == CameraType::Orthographic)
            return camera;
        current = dynamic_cast<ScreenTransform*>(parent->getScreenTransform());
    }
    return nullptr;
}

Camera& ScreenTransform::requireRootCamera() const {
    Camera* camera = getRootCamera();
    if (!camera)
        throw Exception(HIERARCHY_ERROR);
    return *camera;
}

glm::vec3 ScreenTransform::screenToWorld(const glm::vec2& screen) const {
    Camera& camera = requireRootCamera();
    // A screen point has no depth of its own, so it is placed at this object's world z.
    float depth = getTransform() ? getTransform()->getWorldPosition().z : 0.0f;
    return camera.screenToWorld(screen, depth);
}

glm::vec2 ScreenTransform::worldPointToLocalPoint(const glm::vec3& world) {
    // The sync may move the object, so it has to come before the matrix is read.
    sync();
    glm::mat4 toLocal = getTransform() ? getTransform()->getInvertedMatrix() : glm::mat4(1.0f);
    return toRectPoint(toLocal * glm::vec4(world, 1.0f), transformInfo_);
}

glm::vec2 ScreenTransform::worldPointToParentPoint(const glm::vec3& world) {
    sync();
    SceneObject* owner = getOwner();
    SceneObject* parent = owner ? owner->getParent() : nullptr;
    if (!parent)
        throw Exception(HIERARCHY_ERROR);
    // Needs a parent but no camera. Under a plain parent the unit rectangle applies (size 2, pivot
    // 0), so the result is simply the parent's local x and y.
    return toRectPoint(parent->getTransform()->getInvertedMatrix() * glm::vec4(world, 1.0f), parentTransformInfo_);
}

glm::vec2 ScreenTransform::screenPointToLocalPoint(const glm::vec2& screen) {
    return worldPointToLocalPoint(screenToWorld(screen));
}

glm::vec2 ScreenTransform::screenPointToParentPoint(const glm::vec2& screen) {
    return worldPointToParentPoint(screenToWorld(screen));
}

glm::vec3 ScreenTransform::localPointToWorldPoint(const glm::vec2& local) {
    sync();
    // Undoes toRectPoint for x and y: with width 4 and pivot 1, local 0 becomes -2.
    glm::vec2 v = (local - transformInfo_.pivot) * transformInfo_.rect.getSize() / 2.0f;
    glm::mat4 toWorld = getTransform() ? getTransform()->getMatrix() : glm::mat4(1.0f);
    return glm::vec3(toWorld * glm::vec4(v, 1.0f, 1.0f));
}

glm::vec2 ScreenTransform::localPointToScreenPoint(const glm::vec2& local) {
    // Fetched first, so an object outside a screen hierarchy throws before any layout runs.
    Camera& camera = requireRootCamera();
    return camera.worldToScreen(localPointToWorldPoint(local));
}

bool ScreenTransform::containsScreenPoint(const glm::vec2& screen) {
    glm::vec2 local = screenPointToLocalPoint(screen);
    // The conversion above has synced, so this tests the current rectangle. The explicit check is
    // needed because a rectangle without area converts points to its pivot, which can lie inside
    // the square.
    return !isDegenerate(transformInfo_.rect) && inUnitSquare(local);
}

bool ScreenTransform::containsWorldPoint(const glm::vec3& world) {
    glm::vec2 local = worldPointToLocalPoint(world);
    return !isDegenerate(transformInfo_.rect) && inUnitSquare(local);
}

}  // namespace BV::Diorel::Components
