/*
 * Builds Bullet collision shapes from scene data and writes their parameters back. A shape's
 * read() checks its values and then calls init(), which constructs a fresh Bullet shape and passes
 * it to replaceShape(), where it is owned and, by default, given the stored margin and scaling. A
 * compound first reads its children through the world's ShapeFactory, then links their Bullet
 * shapes by raw pointer, so it has to let go of them before they change. A new value in a public
 * field reaches Bullet only when init() runs again.
 */
#include "Src/Diorel/Physics/CollisionShapes.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Physics/internal/BulletConversions.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components::Physics {

namespace {
constexpr const char* NO_SHAPE = "N\\A";

// A size that Bullet can use: finite and positive, else the default.
float sizeOr(float value, float fallback) { return std::isfinite(value) && value > 0.0f ? value : fallback; }
// Each component falls back on its own: (2, -1, 0.5) with fallback 0.1 gives (2, 0.1, 0.5).
glm::vec3 sizeOr(const glm::vec3& value, float fallback) {
    return {sizeOr(value.x, fallback), sizeOr(value.y, fallback), sizeOr(value.z, fallback)};
}
float readSize(Serialization::IDeserializationContext* context, const char* key, float fallback) {
    float value = context->readFloat(key, fallback);
    float sane = sizeOr(value, fallback);
    // NaN differs from every number, so a NaN input also takes this branch and is reported.
    if (sane != value)
        BV_LOG_WARNING("Shape size \"%s\" %g is not finite and positive: %g used", key, value, sane);
    return sane;
}
glm::vec3 readSizes(Serialization::IDeserializationContext* context, const char* key, float fallback) {
    glm::vec3 value = context->readVec3f(key, glm::vec3(fallback));
    glm::vec3 sane = sizeOr(value, fallback);
    if (sane != value)
        BV_LOG_WARNING("Shape size \"%s\" is not finite and positive: %g used in its place", key, fallback);
    return sane;
}
int32_t readUpAxis(Serialization::IDeserializationContext* context) {
    return context->readInt32("upAxis", ShapeDefaults::UP_AXIS);
}
}  // namespace

BaseShape::BaseShape(Scene* scene) : scene_(scene) {}
BaseShape::~BaseShape() = default;

// Only stores the two values; the derived read() must go on to init() for the Bullet shape to get
// them.
void BaseShape::read(Serialization::IDeserializationContext* context) {
    // Bullet widens every bound by the margin and scales it by the scaling: a NaN or a
    // negative margin would give the broadphase NaN or inverted bounds.
    float margin = context->readFloat("margin", ShapeDefaults::MARGIN);
    margin_ = std::isfinite(margin) && margin >= 0.0f ? margin : ShapeDefaults::MARGIN;
    if (margin_ != margin)
        BV_LOG_WARNING("Shape margin %g is not finite and non-negative: %g used", margin, margin_);
    glm::vec3 scaling = context->readVec3f("localScaling", glm::vec3(1.0f));
    localScaling_ = allFinite(scaling) ? scaling : glm::vec3(1.0f);
    if (!allFinite(scaling))
        BV_LOG_WARNING("Shape local scaling is not finite: (1, 1, 1) used");
}

void BaseShape::write(Serialization::ISerializationContext* context) {
    context->writeFloat("margin", margin_);
    context->writeVec3f("localScaling", localScaling_);
}

// The value is stored before the check, so even when this throws, the next init() that applies
// settings will use it.
void BaseShape::setMargin(float margin) {
    margin_ = margin;
    if (!shape_)
        throw Exception(NO_SHAPE);
    shape_->setMargin(margin);
}

void BaseShape::setLocalScaling(const glm::vec3& scaling) {
    localScaling_ = scaling;
    if (!shape_)
        throw Exception(NO_SHAPE);
    shape_->setLocalScaling(toBullet(scaling));
}

// Inertia grows in proportion to mass, so the result can be multiplied by the real mass. A box
// with half extents of 0.1 has sides of 0.2 and gives (0.04 + 0.04) / 12, about 0.0067, on each
// axis.
glm::vec3 BaseShape::calculateLocalInertia() const {
    if (!shape_)
        throw Exception(NO_SHAPE);
    btVector3 inertia(0, 0, 0);
    shape_->calculateLocalInertia(1.0f, inertia);
    return fromBullet(inertia);
}

// Frees the previous Bullet shape when a new one is given, so pointers taken earlier from
// getInnerRepresentation() are then dead. A null shape keeps the old one and still refreshes its
// settings. With a null shape and no old one, applyToShape() throws: a capsule whose first read
// has upAxis 5 ends there.
void BaseShape::replaceShape(std::unique_ptr<btCollisionShape> shape, bool applySettings) {
    if (shape)
        shape_ = std::move(shape);
    if (applySettings)
        applyToShape();
}

void BaseShape::applyToShape() {
    if (!shape_)
        throw Exception(NO_SHAPE);
    shape_->setMargin(margin_);
    shape_->setLocalScaling(toBullet(localScaling_));
}

void BoxShape::read(Serialization::IDeserializationContext* context) {
    BaseShape::read(context);
    halfExtends = readSizes(context, "halfExtends", ShapeDefaults::SIZE);
    init();
}

void BoxShape::write(Serialization::ISerializationContext* context) {
    BaseShape::write(context);
    context->writeVec3f("halfExtends", halfExtends);
}

// Bullet's box also takes half extents, so 0.1 makes a box 0.2 wide. Its margin lies inside that
// size.
void BoxShape::init() { replaceShape(std::make_unique<btBoxShape>(toBullet(halfExtends))); }

// BaseShape::read() is not called, so init() applies whatever margin and scaling the object
// already holds, which are the defaults on a new sphere.
void SphereShape::read(Serialization::IDeserializationContext* context) {
    float value = context->readFloat("radius");
    radius = sizeOr(value, ShapeDefaults::SIZE);
    if (radius != value)
        BV_LOG_WARNING("Sphere \"radius\" %g is not finite and positive: %g used", value, radius);
    init();
}

void SphereShape::write(Serialization::ISerializationContext* context) { context->writeFloat("radius", radius); }

void SphereShape::init() { replaceShape(std::make_unique<btSphereShape>(radius)); }

void AxialShape::read(Serialization::IDeserializationContext* context) {
    BaseShape::read(context);
    radius = readSize(context, "radius", ShapeDefaults::SIZE);
    height = readSize(context, "height", ShapeDefaults::SIZE);
    upAxis = readUpAxis(context);
    init();
}

void AxialShape::write(Serialization::ISerializationContext* context) {
    BaseShape::write(context);
    context->writeFloat("radius", radius);
    context->writeFloat("height", height);
    context->writeInt32("upAxis", upAxis);
}

// An axis outside 0..2 keeps the shape it had.
void AxialShape::init() { replaceShape(upAxis >= 0 && upAxis <= 2 ? make(upAxis) : nullptr); }

// Bullet's capsule height is the distance between the centres of its end caps, so the full length
// is height + 2 * radius: the defaults give 0.1 + 0.2 = 0.3. The last return serves axis 1, since
// init() lets through only 0 to 2.
std::unique_ptr<btCollisionShape> CapsuleShape::make(int32_t axis) const {
    if (axis == 0)
        return std::make_unique<btCapsuleShapeX>(radius, height);
    if (axis == 2)
        return std::make_unique<btCapsuleShapeZ>(radius, height);
    return std::make_unique<btCapsuleShape>(radius, height);
}

// Unlike the capsule, the cone's height is its full length from base to tip.
std::unique_ptr<btCollisionShape> ConeShape::make(int32_t axis) const {
    if (axis == 0)
        return std::make_unique<btConeShapeX>(radius, height);
    if (axis == 2)
        return std::make_unique<btConeShapeZ>(radius, height);
    return std::make_unique<btConeShape>(radius, height);
}

void CylinderShape::read(Serialization::IDeserializationContext* context) {
    BaseShape::read(context);
    halfExtends = readSizes(context, "halfExtends", ShapeDefaults::SIZE);
    upAxis = readUpAxis(context);
    init();
}

void CylinderShape::write(Serialization::ISerializationContext* context) {
    BaseShape::write(context);
    context->writeVec3f("halfExtends", halfExtends);
    context->writeInt32("upAxis", upAxis);
}

// The extents stay in x, y, z order whatever the axis; the axis only decides which of them is the
// half height. With (1, 2, 1) and upAxis 1 the cylinder has radius 1 and height 4. Another axis
// value leaves the pointer null, and replaceShape() then keeps the former shape.
void CylinderShape::init() {
    std::unique_ptr<btCollisionShape> shape;
    btVector3 extents = toBullet(halfExtends);
    if (upAxis == 0)
        shape = std::make_unique<btCylinderShapeX>(extents);
    else if (upAxis == 1)
        shape = std::make_unique<btCylinderShape>(extents);
    else if (upAxis == 2)
        shape = std::make_unique<btCylinderShapeZ>(extents);
    replaceShape(std::move(shape));
}

// Must run in this body: children_ is destroyed before the base class frees the compound, which
// would otherwise outlive the shapes it points to.
CompoundShape::~CompoundShape() { releaseChildren(); }

void CompoundShape::releaseChildren() {
    // The cast holds because init() is the one place that gives this class a Bullet shape, and it
    // gives a btCompoundShape. Before the first init() the pointer is null.
    auto* compound = static_cast<btCompoundShape*>(getInnerRepresentation());
    if (!compound)
        return;
    // Bullet fills a removed slot with the last child, so going from the end down keeps the
    // remaining indices valid.
    for (int i = compound->getNumChildShapes() - 1; i >= 0; --i)
        compound->removeChildShapeByIndex(i);
}

void CompoundShape::read(Serialization::IDeserializationContext* context) {
    BaseShape::read(context);
    enableDynamicAabbTree = context->readBool("enableDynamicAabbTree", false);
    // Has to come before the resize and the child replacement below, both of which can free Bullet
    // shapes that the old compound still points to.
    releaseChildren();
    context->begin("childShapes");
    int32_t count = context->getCount();
    // A negative count is taken as no children.
    children_.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
    for (std::size_t i = 0; i < children_.size(); ++i) {
        context->begin(static_cast<int32_t>(i));
        readChildShape(context, children_[i]);
        context->end();
    }
    context->end();
    init();
}

// The child's own keys sit beside its type and place in the same element. Its read() also builds
// its Bullet shape, which the parent's init() needs afterwards. A child may itself be a compound,
// so this can recurse.
void CompoundShape::readChildShape(Serialization::IDeserializationContext* context, ChildShape& entry) {
    std::string type = context->readString("shapeType");
    entry.position = context->readVec3f("position", glm::vec3(0.0f));
    entry.rotation = context->readQuaternion("rotation", glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    auto* world = context->getScene() ? servicesOf(context->getScene())->getPhysicsWorld() : nullptr;
    if (!world)
        throw Exception("A compound shape needs the scene's physics world");
    entry.child = world->getShapeFactory().create(type);
    entry.child->read(context);
}

void CompoundShape::write(Serialization::ISerializationContext* context) {
    BaseShape::write(context);
    context->writeBool("enableDynamicAabbTree", enableDynamicAabbTree);
    context->begin("childShapes");
    for (const ChildShape& entry : children_) {
        context->begin();
        writeChildShape(context, entry);
        context->end();
    }
    context->end();
}

// An entry without a child is still written, with an empty type, so the number of elements matches
// children_.
void CompoundShape::writeChildShape(Serialization::ISerializationContext* context, const ChildShape& entry) {
    context->writeString("shapeType", entry.child ? entry.child->getShapeTypeName() : std::string());
    context->writeVec3f("position", entry.position);
    context->writeQuaternion("rotation", entry.rotation);
    if (entry.child)
        entry.child->write(context);
}

// Makes a new compound from the children as they stand. Changing a child's Bullet shape by calling
// the child's init() leaves this compound with a dead pointer until it is rebuilt.
void CompoundShape::init() {
    releaseChildren();
    auto compound = std::make_unique<btCompoundShape>(enableDynamicAabbTree, 0);
    compound->setUserPointer(this);
    // Children that have no Bullet shape yet are skipped, so Bullet's child indices need not match
    // those of children_.
    for (const ChildShape& entry : children_)
        if (entry.child && entry.child->getInnerRepresentation())
            compound->addChildShape(btTransform(toBullet(entry.rotation), toBullet(entry.position)),
                                    entry.child->getInnerRepresentation());
    // Bullet's compound passes a scaling on to its children: a scaling of 3 would turn a child's
    // own 2 into 6.
    replaceShape(std::move(compound), false);
}

ShapeFactory::ShapeFactory(Scene* scene) : FactoryTemplate<BaseShape>(scene) { initImpl(); }

// The names registered here are the ones getShapeTypeName() returns and write() stores as
// "shapeType" for children, so changing one breaks scene files that use it.
void ShapeFactory::initImpl() {
    addCreator<BoxShape>(BoxShape::typeNameString);
    addCreator<SphereShape>(SphereShape::typeNameString);
    addCreator<CylinderShape>(CylinderShape::typeNameString);
    addCreator<CapsuleShape>(CapsuleShape::typeNameString);
    addCreator<ConeShape>(ConeShape::typeNameString);
    addCreator<CompoundShape>(CompoundShape::typeNameString);
}

}  // namespace BV::Diorel::Components::Physics
