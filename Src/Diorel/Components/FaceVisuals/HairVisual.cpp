/*
 * Turns the spline strands below a scene object into drawn hair, either simulated each frame or
 * built once as a static fallback mesh. onUpdate drives both: simulatedPath() picks the branch,
 * prepareStrands loads, resamples, cuts and links the strands, and the branch then sets up its
 * mesh and, if simulated, its driver. The flags initialized_ and fallbackInitialized_ record which
 * set-up is still valid, and the setters clear them so that the next update repeats the work. Both
 * branches share one provider_, which is dropped when the fallback mode changes. read, write and
 * copy carry the settings, while strands and neighbours are derived again from them.
 */
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/FaceVisuals/HairFallbackGeometry.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/IFaceCounter.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {

namespace Keys {
// These strings are the field names in stored scenes, and read and write both go through them.
// Changing one makes existing data fall back to that field's default.
constexpr Serialization::Key STRANDS_OBJECT("strandsSceneObject");
constexpr Serialization::Key REBUILD_POINT_COUNT("rebuildStrandPointCount");
constexpr Serialization::Key RELATIVE_SCALE("relativeStrandScaleEnabled");
constexpr Serialization::Key STRAND_SCALE("strandScale");
constexpr Serialization::Key COLLIDERS("colliderComponents");
// Key of the reference inside each entry of the collider list, while the key before it names the
// list itself.
constexpr Serialization::Key COLLIDER("colliderComponent");
constexpr Serialization::Key HAIR_MATERIAL("hairMaterial");
constexpr Serialization::Key FALLBACK_MATERIAL("fallbackHairMaterial");
constexpr Serialization::Key STRAND_WIDTH("strandWidth");
constexpr Serialization::Key TIP_CLAMP("strandTipClamp");
constexpr Serialization::Key BUNCH_ABERRATION("strandBunchAberration");
constexpr Serialization::Key SINGLE_RADIUS("singleStrandInterpolationRadius");
constexpr Serialization::Key SINGLE_COUNT("singleStrandInterpolationInstanceCount");
constexpr Serialization::Key MULTI_NOISE("multiStrandInterpolationNoise");
constexpr Serialization::Key MULTI_RADIUS("multiStrandInterpolationRadius");
constexpr Serialization::Key MULTI_LENGTH("multiStrandInterpolationLengthThreshold");
constexpr Serialization::Key MULTI_COS("multiStrandInterpolationCosThreshold");
constexpr Serialization::Key MULTI_COUNT("multiStrandInterpolationInstanceCount");
constexpr Serialization::Key SEARCH_TYPE("strandNeighbourSearchType");
constexpr Serialization::Key STRETCH_STIFF("stretchStiff");
constexpr Serialization::Key BEND_STIFF("bendStiff");
constexpr Serialization::Key TWIST_STIFF("twistStiff");
constexpr Serialization::Key COLLAPSE_STIFF("collapseStiff");
constexpr Serialization::Key PRESERVE_STIFF("preserveStiff");
constexpr Serialization::Key DAMP("damp");
constexpr Serialization::Key FRICTION("friction");
constexpr Serialization::Key GRAVITY("gravity");
constexpr Serialization::Key FRAME_RATE("frameRate");
// Only read, for older scenes: its value is converted into the frame rate, which is what write
// stores.
constexpr Serialization::Key TIME_SUBS("timeSubs");
constexpr Serialization::Key STRETCH_LIMIT("stretchLimitEnable");
constexpr Serialization::Key HEAD_REPULSION("headRepulsionEnable");
constexpr Serialization::Key HEAD_REPULSION_STIFF("headRepulsionStiff");
constexpr Serialization::Key HEAD_REPULSION_OFFSET("headRepulsionOffset");
constexpr Serialization::Key HEAD_REPULSION_FRICTION("headRepulsionFriction");
constexpr Serialization::Key STRAND_COLLISION("strandCollisionEnable");
constexpr Serialization::Key STRAND_COLLISION_STIFF("strandCollisionStiff");
constexpr Serialization::Key STRAND_COLLISION_RADIUS("strandCollisionRadius");
constexpr Serialization::Key STRAND_COLLISION_FRICTION("strandCollisionFriction");
constexpr Serialization::Key WIND("windEnable");
constexpr Serialization::Key WIND_FORCE("windForce");
constexpr Serialization::Key DRAW_FBX("drawFbxStrands");
constexpr Serialization::Key DRAW_SIMULATED("drawSimulatedStrands");
constexpr Serialization::Key DRAW_COLLIDER("drawCollider");
constexpr Serialization::Key FALLBACK_MODE("isFallbackMode");
constexpr Serialization::Key DEBUG_MODE("isDebugMode");
}  // namespace Keys

constexpr const char* STRANDS_GONE = "Strands object should not be empty in hair visual";
constexpr const char* COLLIDER_RANGE = "[HairVisual] collider index out of range";
constexpr const char* DEPRECATED_SEARCH =
    "Old hair strand neighbor search algorithms deprecated. Use TriangleGrids search type instead";
// Core versions from which the scales count, and up to which older fields convert.
constexpr int32_t SCALED_TRANSFORM_VERSION = 99;
// Compared inclusively, so a scene of version 98 is still converted.
constexpr int32_t TIME_SUBS_VERSION = 98;
// Used in two places that belong together: the offset applied to the aberration in read and the
// legacy strand position of the fallback geometry.
constexpr int32_t OLD_ABERRATION_VERSION = 120;
constexpr int32_t DEPRECATION_VERSION = 127;

// The numbers must match the values of HairStrandNeighbourSearchType, because read casts the
// result straight to that enum.
const Serialization::EnumNames& searchTypeNames() {
    static const Serialization::EnumNames NAMES{
        {"enumKeyNearestOnCurrent", 0}, {"enumKeyNearestOnNext", 1}, {"enumKeyTriangleGrids", 2}};
    return NAMES;
}

// The inverse of searchTypeNames, derived from it so that reading and writing cannot drift apart.
// It is built once, on first use.
const Serialization::EnumValueNames& searchTypeValueNames() {
    static const Serialization::EnumValueNames NAMES = [] {
        Serialization::EnumValueNames out;
        for (const auto& [name, value] : searchTypeNames())
            out.emplace(value, name);
        return out;
    }();
    return NAMES;
}

// World values, so that the strands object and the visual can be related to each other wherever
// they sit in the hierarchy.
HairPlacement placementOf(const SceneObject& object) {
    const std::shared_ptr<Transform>& transform = object.getTransform();
    return {transform->getWorldPosition(), transform->getWorldRotation(), transform->getWorldScale()};
}

// The hair template: two vertices per point index, placed along each strand by the plug-in.
std::shared_ptr<Primitives::Mesh> templateMesh() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh->layout.calculateVertexSize();
    // The strip uses the vertices in stored order, which is why hairTemplateVertices lays them out
    // in left and right pairs.
    mesh->indexType = Primitives::IndexType::None;
    mesh->topology = Primitives::Topology::TriangleStrip;
    return mesh;
}

// The fallback mesh's own attributes, interned once for the process.
const PooledString& positionNextName() {
    // A function-local static is created on first use, so it does not depend on the order in which
    // globals are initialised.
    static const PooledString NAME("positionNext");
    return NAME;
}
const PooledString& positionPreviousName() {
    static const PooledString NAME("positionPrevious");
    return NAME;
}
const PooledString& strandPropertiesName() {
    static const PooledString NAME("strandProperties");
    return NAME;
}

// Layout for hair expanded on the CPU: each vertex carries its neighbours along the strand and its
// strand properties next to its position.
std::shared_ptr<Primitives::Mesh> fallbackMesh() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    // Three plain, unnormalised floats each, the form that floatAttribute<glm::vec3> demands when
    // the mesh is filled. Another type or width here would make that step throw.
    for (const PooledString* name : {&positionNextName(), &positionPreviousName(), &strandPropertiesName()})
        mesh->layout.addAttribute(*name, Primitives::AttributeType::Float, 3, false);
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.calculateVertexSize();
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    return mesh;
}

// The attribute as plain floats of T's width over every vertex, or null when the layout lacks
// it or stores it otherwise (the provider's mesh is reachable from lens code).
template <typename T>
std::unique_ptr<Primitives::IVertexAttributeAccessor<T>> floatAttribute(Primitives::Mesh& mesh,
                                                                        const Primitives::Attribute* attribute) {
    // The pointer is tested first, so callers can pass the result of a layout lookup directly.
    if (!attribute || attribute->type != Primitives::AttributeType::Float || attribute->normalized ||
        attribute->componentCount != static_cast<uint32_t>(T::length()))
        return nullptr;
    auto accessor = mesh.createVertexAttributeAccessor<T>(*attribute);
    // Callers write one value per vertex without further checks, so an accessor covering fewer
    // vertices than the mesh has is refused here.
    if (!accessor || accessor->size() < mesh.getTotalVertexCount())
        return nullptr;
    return accessor;
}

// The strand groups as read from the strands object, once per simulation set-up.
void logStrandGroups(const HairStrandMap& strands) {
    // Leaves before formatting anything when INFO logging is off.
    if (strands.empty() || !BV_LOG_IS_ON(LogType::INFO))
        return;
    BV_LOG_INFO("________________\n");
    BV_LOG_INFO("Hair group count - %d:\n", static_cast<int>(strands.size()));
    for (const auto& [points, group] : strands)
        BV_LOG_INFO("Hair group strand count - %d, point count - %d\n", static_cast<int>(group.size()),
                    static_cast<int>(points));
}

}  // namespace

HairVisual::HairVisual() : BaseMeshVisual(Rendering::VisualHandlerType::HairVisual) {}
HairVisual::HairVisual(const BV::uid& id) : BaseMeshVisual(id, Rendering::VisualHandlerType::HairVisual) {}
// The driver releases its simulators before the parameters they refer to.
HairVisual::~HairVisual() = default;

// Accepts its own type name first and then every name the base class answers to.
bool HairVisual::isOfType(std::string_view name) const {
    return name == typeNameString || BaseMeshVisual::isOfType(name);
}

// Without a scene or version record the result is 0, which the comparisons in this component treat
// as older than every threshold: scales are ignored and the old-field conversions apply.
int32_t HairVisual::coreVersion() const {
    const Scene* scene = getScene();
    const Infrastructure::CoreVersionChecks* checks = scene ? servicesOf(scene)->getCoreVersionChecks() : nullptr;
    return checks ? checks->coreVersion : 0;
}

// Instanced drawing is the requirement, since one template is reused for many strands. Without a
// scene or graphics object the answer is false.
bool HairVisual::isHardwareSupported() const {
    Scene* scene = getScene();
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    return graphics && graphics->isDrawInstancedSupported() != 0;
}

void HairVisual::initProperties() { simulationParams() = defaultHairSimulationParam(); }

void HairVisual::setStrandsSceneObject(const std::shared_ptr<SceneObject>& object) {
    strandsSceneObject_ = object;
    // The weak reference alone cannot tell an object that was not assigned from one that has since
    // been destroyed. With this flag, onUpdate stays quiet in the first case, and prepareStrands
    // fails in the second.
    strandsObjectUnset_ = object == nullptr;
    initialized_ = false;
    // The fallback mesh is built from the same strands, so a new object invalidates both set-ups.
    fallbackInitialized_ = false;
}

// Counts of 0 to 2 keep the loaded groups, and 3 or more merge them into one. Clearing the flag
// makes the next simulated update reload the strands and replace the simulators.
void HairVisual::setRebuildStrandPointCount(uint32_t count) {
    rebuildStrandPointCount_ = count;
    initialized_ = false;
}

void HairVisual::setRelativeStrandScaleEnabled(bool value) {
    relativeStrandScaleEnabled_ = value;
    initialized_ = false;
}

void HairVisual::setStrandScale(float value) {
    strandScale_ = value;
    initialized_ = false;
}

// Throws for a bad index, but returns null for an entry whose collider has been destroyed, as the
// list holds weak references.
std::shared_ptr<HairSimulationColliderComponent> HairVisual::getCollider(uint32_t index) const {
    if (index >= colliders_.size())
        throw Exception(COLLIDER_RANGE);
    return colliders_[index].lock();
}

// Null and repeated entries are accepted. No set-up is invalidated, because the driver receives
// the current list on every update.
void HairVisual::addCollider(const std::shared_ptr<HairSimulationColliderComponent>& collider) {
    colliders_.emplace_back(collider);
}

void HairVisual::removeColliderByIndex(uint32_t index) {
    if (index >= colliders_.size())
        throw Exception(COLLIDER_RANGE);
    // Later colliders move down by one, so indices a caller kept beyond this one are stale.
    colliders_.erase(colliders_.begin() + index);
}

// The material is kept in either mode but applied only while its path is in use. The other path
// picks up its stored material when it creates its mesh.
void HairVisual::setHairMaterial(const MaterialRef& material) {
    hairMaterial_ = material;
    if (simulatedPath())
        replaceMaterialsWith(material);
}

void HairVisual::setFallbackHairMaterial(const MaterialRef& material) {
    fallbackHairMaterial_ = material;
    if (!simulatedPath())
        replaceMaterialsWith(material);
}

void HairVisual::setFallbackMode(bool on) {
    // Setting the same value again leaves the running set-up alone.
    if (on != fallbackMode_) {
        initialized_ = false;
        fallbackInitialized_ = false;
        // The two paths need different vertex layouts. If the old provider stayed, the fallback
        // set-up would find the template mesh, miss positionNext and throw.
        provider_.reset();
    }
    fallbackMode_ = on;
}

// From core version 127 on, the older types only cause a warning; they are still stored and still
// used by prepareStrands.
void HairVisual::setStrandNeighbourSearchType(HairStrandNeighbourSearchType type) {
    searchType_ = type;
    if (type != HairStrandNeighbourSearchType::TriangleGrids && coreVersion() >= DEPRECATION_VERSION)
        BV_LOG_WARNING("%s", DEPRECATED_SEARCH);
}

// Rebuilds all strand data from the scene. The stages run in a fixed order: load, resample, cut,
// link. Each one reads what the one before it produced.
void HairVisual::prepareStrands() {
    // populateLoadedStrands appends and the pass-through resampling does not replace existing
    // groups, so strands from an earlier run would survive without these clears.
    originalLoadedStrands_.clear();
    loadedStrands_.clear();
    strandNeighbours_.clear();
    driver_.clear();
    const std::shared_ptr<SceneObject> strands = strandsSceneObject_.lock();
    // The object is dereferenced right below, so a destroyed strands object has to end the method
    // here.
    if (!strands)
        fail(STRANDS_GONE);
    HairStrands::populateLoadedStrands(*strands, strands->getTransform()->getMatrix(), originalLoadedStrands_);
    HairStrands::buildStrandsForProcessing(rebuildStrandPointCount_, originalLoadedStrands_, loadedStrands_);
    // Input and output are the same map, which cutStrands allows. It runs before the neighbour
    // search because the length threshold there should compare the cut strands.
    cutStrands(loadedStrands_, loadedStrands_);
    // The same radius setting means opposite things in the two searches: the first takes it as the
    // least distance between roots, the older one as the greatest.
    if (searchType_ == HairStrandNeighbourSearchType::TriangleGrids)
        HairStrandNeighbours::populateStrandNeigbours(loadedStrands_, strandNeighbours_, multiStrandInterpolationRadius,
                                                      multiStrandInterpolationLengthThreshold,
                                                      multiStrandInterpolationCosThreshold);
    else
        HairStrandNeighbours::populateStrandNeigboursOld(searchType_, loadedStrands_, multiStrandInterpolationRadius,
                                                         multiStrandInterpolationCosThreshold, strandNeighbours_);
}

void HairVisual::cutStrands(const HairStrandMap& input, HairStrandMap& output) const {
    HairStrands::cutStrands(input, output, relativeStrandScaleEnabled_, strandScale_);
}

// Recomputed at every call from the current world placements. The returned reference points at the
// member, so the next call overwrites what it shows.
const CoreSimulation::Transform& HairVisual::getUpdatedHairTransform() {
    const std::shared_ptr<SceneObject> strands = strandsSceneObject_.lock();
    if (!strands)
        fail(STRANDS_GONE);
    hairTransform_ =
        hairTransform(placementOf(*strands), placementOf(*getOwner()), coreVersion() >= SCALED_TRANSFORM_VERSION);
    return hairTransform_;
}

// Null means that the caller has to create a mesh, be it because there is no provider yet or
// because the provider has no mesh.
std::shared_ptr<Primitives::Mesh> HairVisual::providerMesh() const {
    if (!provider_ || !provider_->hasMesh())
        return nullptr;
    return provider_->getOrLoadMesh();
}

// Sets up the template mesh for the simulated path. A mesh from an earlier set-up is kept and only
// grown, so repeated initialisation does not replace the render mesh or its materials.
void HairVisual::initHairRuntimeResources() {
    if (!isHardwareSupported()) {
        BV_LOG_WARNING("Hair rendering not supported on current platform\n");
        return;
    }
    std::shared_ptr<Primitives::Mesh> mesh = providerMesh();
    if (!mesh) {
        mesh = templateMesh();
        auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
        provider->setVertexBufferDrawUsage(Rendering::DrawUsage::StaticDraw);
        provider_ = provider;
        setRenderMesh(std::make_shared<Primitives::RenderMesh>(getScene(), provider_));
        replaceMaterialsWith(hairMaterial_);
    }
    // The map is ordered by point count, so its last key is the longest strand and one template is
    // large enough for all groups.
    const uint32_t points = loadedStrands_.empty() ? 0 : loadedStrands_.rbegin()->first;
    // Groups of 8 and 12 points need 24 vertices. A later set-up with 10 points needs 20 and keeps
    // the 24. The 64-bit factor prevents overflow for very large counts.
    if (mesh->getTotalVertexCount() >= 2ull * points)
        return;
    const std::vector<glm::vec3> vertices = hairTemplateVertices(points);
    // Resized before the accessor is made, because floatAttribute checks its size against the
    // mesh's vertex count.
    mesh->resizeVertices(vertices.size());
    auto position =
        floatAttribute<glm::vec3>(*mesh, mesh->layout.getAttribute(Primitives::PredefinedAttribute::Position));
    if (!position)
        throw LensSideException("Position attribute is missing or invalid.");
    for (std::size_t i = 0; i < vertices.size(); ++i)
        position->set(i, vertices[i]);
    // Comes after the last vertex is written, so that a render object made afterwards is based on
    // the complete data.
    provider_->invalidateRenderObject();
}

// Expands strands and interpolated copies into one static triangle mesh. It needs the strands and
// neighbours left by prepareStrands. Unlike the template path it refills an existing mesh
// completely, since the geometry itself has changed.
void HairVisual::initFallbackHairRuntimeResources() {
    std::shared_ptr<Primitives::Mesh> mesh = providerMesh();
    if (!mesh) {
        mesh = fallbackMesh();
        auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
        provider->setVertexBufferDrawUsage(Rendering::DrawUsage::StaticDraw);
        provider->setIndexBufferDrawUsage(Rendering::DrawUsage::StaticDraw);
        provider_ = provider;
        setRenderMesh(std::make_shared<Primitives::RenderMesh>(getScene(), provider_));
        replaceMaterialsWith(fallbackHairMaterial_);
    }
    // The settings are copied at this moment, so a later change to the interpolation fields shows
    // only after the fallback geometry is built again.
    HairInterpolationSettings settings;
    settings.singleInstanceCount = singleStrandInterpolationInstanceCount;
    settings.multiInstanceCount = multiStrandInterpolationInstanceCount;
    settings.bunchAberration = strandBunchAberration;
    settings.singleRadius = singleStrandInterpolationRadius;
    settings.multiNoise = multiStrandInterpolationNoise;
    // Versions up to and including 120 use the legacy placement, the same range in which read
    // shifts the aberration.
    settings.legacyStrandPosition = coreVersion() <= OLD_ABERRATION_VERSION;
    const HairFallbackGeometry geometry = buildHairFallbackGeometry(loadedStrands_, strandNeighbours_, settings);

    const std::size_t count = geometry.positions.size();
    // Vertices and indices get their final size before any accessor or index writer is created.
    mesh->resizeVertices(count);
    mesh->resizeIndices(geometry.indices.size());
    const Primitives::VertexLayout& layout = mesh->layout;
    auto position = floatAttribute<glm::vec3>(*mesh, layout.getAttribute(Primitives::PredefinedAttribute::Position));
    auto next = floatAttribute<glm::vec3>(*mesh, layout.getAttribute(positionNextName()));
    auto previous = floatAttribute<glm::vec3>(*mesh, layout.getAttribute(positionPreviousName()));
    auto properties = floatAttribute<glm::vec3>(*mesh, layout.getAttribute(strandPropertiesName()));
    auto texture = floatAttribute<glm::vec2>(*mesh, layout.getAttribute(Primitives::PredefinedAttribute::Texture0));
    // All five attributes are checked before the first write, so a mesh with an unsuitable layout
    // is rejected without being partly filled.
    if (!position || !next || !previous || !properties || !texture)
        throw LensSideException("Required attribute is missing or invalid.");
    for (std::size_t i = 0; i < count; ++i) {
        position->set(i, geometry.positions[i]);
        next->set(i, geometry.positionsNext[i]);
        previous->set(i, geometry.positionsPrevious[i]);
        properties->set(i, geometry.strandProperties[i]);
        texture->set(i, geometry.texture0[i]);
    }
    // Through the triangle writer: it stores either index width and refuses an unindexed mesh.
    const Primitives::MeshPrimitivesTriangleConst triangles = mesh->createPrimitivesIndexReader();
    // Triangle t takes three consecutive indices: t = 2 reads entries 6, 7 and 8. The index list
    // must therefore hold at least three entries per triangle.
    for (std::size_t t = 0; t < geometry.triangleCount; ++t)
        for (uint8_t corner = 0; corner < 3; ++corner)
            triangles[static_cast<int32_t>(t)][corner].writeVertexIndex(geometry.indices[3 * t + corner]);
    // Without strands there are no vertices to bound, so the box is left as it is.
    if (count > 0)
        mesh->updateAABBox();
    provider_->invalidateRenderObject();
}

// Runs after prepareStrands, whose cut strands it hands to the driver. The log shows the groups as
// loaded, so its counts can differ from the simulated ones after resampling.
void HairVisual::initSimulation() {
    driver_.initSimulation(loadedStrands_, colliders_, getUpdatedHairTransform());
    logStrandGroups(originalLoadedStrands_);
}

// Restarts with the current colliders and placement and keeps the loaded strands, which makes it
// much lighter than a new set-up.
void HairVisual::resetSimulation() { driver_.resetSimulation(colliders_, getUpdatedHairTransform()); }

// Without a scene or clock the time step is 0. The transform is refreshed first, so the simulation
// follows the visual's movement in the same update.
void HairVisual::updateSimulation() {
    const Time* clock = getScene() ? servicesOf(getScene())->getTime() : nullptr;
    driver_.updateSimulation(colliders_, getUpdatedHairTransform(), clock ? clock->delta() : 0.0f);
}

void HairVisual::onEnabled() {
    // Before the first set-up there is nothing to restart, and the next onUpdate does the whole
    // initialisation.
    if (simulatedPath() && initialized_)
        resetSimulation();
}

// The first simulated update does the set-up and a step in the same call. Later ones only decide
// whether to restart before stepping.
void HairVisual::onUpdate() {
    if (strandsObjectUnset_)
        return;
    const std::shared_ptr<Component> headComponent = getOwner()->getComponent(FaceCounterConstants::HEAD_TYPE_NAME);
    // The cast gives null both when the owner has no such component and when it does not count
    // faces, and the checks below then do without a face count.
    const auto* head = dynamic_cast<const IFaceCounter*>(headComponent.get());
    if (simulatedPath()) {
        const uint32_t frame = getScene() ? static_cast<uint32_t>(servicesOf(getScene())->getTime()->updateFrame()) : 0;
        if (!initialized_) {
            // The order matters: mesh size and simulators both derive from the prepared strands.
            // The flag is set last, so if a step throws, the next update starts the set-up again.
            prepareStrands();
            initHairRuntimeResources();
            initSimulation();
            initialized_ = true;
        } else {
            const uint64_t faces = head ? static_cast<uint64_t>(head->getFacesCount()) : 0;
            // A change in the number of faces restarts the simulation, so that hair does not swing
            // in from the state it had before.
            if (head && faces != lastFacesCount_) {
                resetSimulation();
                lastFacesCount_ = faces;
            } else if (frame - lastUpdateFrame_ >= 2) {
                resetSimulation();
                lastFacesCount_ = faces;
            }
        }
        // Stored on every simulated update, including the one that does the set-up; otherwise the
        // next frame would look like a gap.
        lastUpdateFrame_ = frame;
        updateSimulation();
        return;
    }
    // The fallback hair is static: once built, later updates do no work until a setter or read
    // clears the flag.
    if (!fallbackInitialized_) {
        prepareStrands();
        initFallbackHairRuntimeResources();
        fallbackInitialized_ = true;
    }
}

// Loads all settings, with a default for each absent field, and converts older scenes to the
// present meaning of a field. Values that affect the strands go through their setters, so the next
// update rebuilds what depends on them.
void HairVisual::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    const int32_t version = coreVersion();
    // The reference callbacks hold the visual weakly: one that runs after the visual is gone does
    // nothing, and none of them keeps it alive.
    std::weak_ptr<SerializableWithUID> self = weak_from_this();
    const auto visual = [self] { return std::dynamic_pointer_cast<HairVisual>(self.lock()); };
    // An object of another type turns into null in the cast, which marks the strands object as
    // unset and keeps onUpdate idle.
    context->readGenericReference(Keys::STRANDS_OBJECT, [visual](std::shared_ptr<SerializableWithUID> object) {
        if (auto v = visual())
            v->setStrandsSceneObject(std::dynamic_pointer_cast<SceneObject>(object));
    });
    setRebuildStrandPointCount(context->readUInt32(Keys::REBUILD_POINT_COUNT, 0));
    setRelativeStrandScaleEnabled(context->readBool(Keys::RELATIVE_SCALE, false));
    setStrandScale(context->readFloat(Keys::STRAND_SCALE, 1.0f));
    // Callbacks append to the list, so reading into a used visual would otherwise add to its
    // former colliders.
    colliders_.clear();
    if (context->hasValue(Keys::COLLIDERS)) {
        context->begin(Keys::COLLIDERS);
        const int32_t count = context->getCount();
        // Each begin needs its end, or the following fields would be read from within the list
        // entry.
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            context->readGenericReference(Keys::COLLIDER, [visual](std::shared_ptr<SerializableWithUID> object) {
                if (auto v = visual())
                    v->addCollider(std::dynamic_pointer_cast<HairSimulationColliderComponent>(object));
            });
            context->end();
        }
        context->end();
    }
    context->readGenericReference(Keys::HAIR_MATERIAL, [visual](std::shared_ptr<SerializableWithUID> object) {
        if (auto v = visual())
            v->setHairMaterial(std::dynamic_pointer_cast<Primitives::Material>(object));
    });
    context->readGenericReference(Keys::FALLBACK_MATERIAL, [visual](std::shared_ptr<SerializableWithUID> object) {
        if (auto v = visual())
            v->setFallbackHairMaterial(std::dynamic_pointer_cast<Primitives::Material>(object));
    });
    strandWidth = context->readFloat(Keys::STRAND_WIDTH, 1.0f);
    strandTipClamp = context->readFloat(Keys::TIP_CLAMP, 0.0f);
    strandBunchAberration = context->readFloat(Keys::BUNCH_ABERRATION, 0.0f);
    // Older scenes stored the aberration one higher: a stored 1 becomes 0. The shift also reaches
    // the default, so an old scene without the field ends up with -1.
    if (version <= OLD_ABERRATION_VERSION)
        strandBunchAberration -= 1.0f;
    singleStrandInterpolationRadius = context->readFloat(Keys::SINGLE_RADIUS, 0.5f);
    singleStrandInterpolationInstanceCount = context->readUInt32(Keys::SINGLE_COUNT, 0);
    multiStrandInterpolationNoise = context->readFloat(Keys::MULTI_NOISE, 0.0f);
    multiStrandInterpolationRadius = context->readFloat(Keys::MULTI_RADIUS, 3.0f);
    multiStrandInterpolationLengthThreshold = context->readFloat(Keys::MULTI_LENGTH, 0.0f);
    multiStrandInterpolationCosThreshold = context->readFloat(Keys::MULTI_COS, 0.5f);
    multiStrandInterpolationInstanceCount = context->readUInt32(Keys::MULTI_COUNT, 0);
    // Absent data selects value 0, NearestOnCurrent, not the TriangleGrids search. From version
    // 127 on the setter then logs its warning.
    setStrandNeighbourSearchType(
        static_cast<HairStrandNeighbourSearchType>(context->readEnum(Keys::SEARCH_TYPE, 0, searchTypeNames())));

    auto& p = simulationParams();
    p.stretchStiff = context->readFloat(Keys::STRETCH_STIFF, 600.0f);
    p.bendStiff = context->readFloat(Keys::BEND_STIFF, 600.0f);
    p.twistStiff = context->readFloat(Keys::TWIST_STIFF, 300.0f);
    p.collapseStiff = context->readFloat(Keys::COLLAPSE_STIFF, 300.0f);
    p.preserveStiff = context->readFloat(Keys::PRESERVE_STIFF, 0.1f);
    p.damp = context->readFloat(Keys::DAMP, 5.0f);
    p.friction = context->readFloat(Keys::FRICTION, 0.2f);
    p.gravity = context->readVec3f(Keys::GRAVITY, glm::vec3(0.0f, -1.0f, 0.0f));
    p.frameRate = context->readInt32(Keys::FRAME_RATE, 30);
    // Older scenes gave substeps instead of a frame rate: 2 substeps become 30 and 3 become 45,
    // replacing the rate read above. Damping doubles with it, so the default 5 becomes 10. This
    // must follow both reads.
    if (version <= TIME_SUBS_VERSION) {
        p.frameRate = 15 * context->readInt32(Keys::TIME_SUBS, 2);
        p.damp *= 2.0f;
    }
    p.stretchLimitEnable = context->readBool(Keys::STRETCH_LIMIT, false);
    p.headRepulsionEnable = context->readBool(Keys::HEAD_REPULSION, true);
    p.headRepulsionStiff = context->readFloat(Keys::HEAD_REPULSION_STIFF, 5.0f);
    p.headRepulsionOffset = context->readFloat(Keys::HEAD_REPULSION_OFFSET, 1.0f);
    p.headRepulsionFriction = context->readFloat(Keys::HEAD_REPULSION_FRICTION, 1.0f);
    p.strandCollisionEnable = context->readBool(Keys::STRAND_COLLISION, false);
    p.strandCollisionStiff = context->readFloat(Keys::STRAND_COLLISION_STIFF, 1.0f);
    p.strandCollisionRadius = context->readFloat(Keys::STRAND_COLLISION_RADIUS, 2.0f);
    p.strandCollisionFriction = context->readFloat(Keys::STRAND_COLLISION_FRICTION, 1.0f);
    p.windEnable = context->readBool(Keys::WIND, false);
    p.windForce = context->readVec3f(Keys::WIND_FORCE, glm::vec3(1.0f, 0.0f, 0.0f));
    drawFbxStrands_ = context->readBool(Keys::DRAW_FBX, false);
    drawSimulatedStrands_ = context->readBool(Keys::DRAW_SIMULATED, false);
    drawCollider_ = context->readBool(Keys::DRAW_COLLIDER, false);
    setFallbackMode(context->readBool(Keys::FALLBACK_MODE, false));
    debugMode_ = context->readBool(Keys::DEBUG_MODE, false);
    // setFallbackMode clears the flag only when the mode changes. Reading new interpolation values
    // into a visual already in fallback mode must rebuild its geometry as well.
    if (!isHardwareSupported() || fallbackMode_)
        fallbackInitialized_ = false;
}

// Writes the same fields as read, under the same keys, so a setting added to one has to be added
// to the other. The type strings given with the references belong to the stored format.
void HairVisual::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->writeReferenceGeneric(Keys::STRANDS_OBJECT,
                                   std::shared_ptr<SerializableWithUID>(strandsSceneObject_.lock()), "SceneObject");
    context->writeUInt32(Keys::REBUILD_POINT_COUNT, rebuildStrandPointCount_);
    context->writeBool(Keys::RELATIVE_SCALE, relativeStrandScaleEnabled_);
    context->writeFloat(Keys::STRAND_SCALE, strandScale_);
    context->begin(Keys::COLLIDERS);
    // A destroyed collider still gets an entry, holding a null reference, so the remaining ones
    // keep their positions in the list.
    for (const auto& collider : colliders_) {
        context->begin();
        context->writeReferenceGeneric(Keys::COLLIDER, std::shared_ptr<SerializableWithUID>(collider.lock()),
                                       "Component.HairSimulationColliderComponent");
        context->end();
    }
    context->end();
    context->writeReferenceGeneric(Keys::HAIR_MATERIAL, std::shared_ptr<SerializableWithUID>(hairMaterial_),
                                   "Asset.Material");
    context->writeReferenceGeneric(Keys::FALLBACK_MATERIAL, std::shared_ptr<SerializableWithUID>(fallbackHairMaterial_),
                                   "Asset.Material");
    context->writeFloat(Keys::STRAND_WIDTH, strandWidth);
    context->writeFloat(Keys::TIP_CLAMP, strandTipClamp);
    context->writeFloat(Keys::BUNCH_ABERRATION, strandBunchAberration);
    context->writeFloat(Keys::SINGLE_RADIUS, singleStrandInterpolationRadius);
    context->writeUInt32(Keys::SINGLE_COUNT, singleStrandInterpolationInstanceCount);
    context->writeFloat(Keys::MULTI_NOISE, multiStrandInterpolationNoise);
    context->writeFloat(Keys::MULTI_RADIUS, multiStrandInterpolationRadius);
    context->writeFloat(Keys::MULTI_LENGTH, multiStrandInterpolationLengthThreshold);
    context->writeFloat(Keys::MULTI_COS, multiStrandInterpolationCosThreshold);
    context->writeUInt32(Keys::MULTI_COUNT, multiStrandInterpolationInstanceCount);
    // Stored by name and not by number, so the search type needs an entry in searchTypeNames.
    context->writeEnum(Keys::SEARCH_TYPE, static_cast<int32_t>(searchType_), searchTypeValueNames());
    const auto& p = simulationParams();
    context->writeFloat(Keys::STRETCH_STIFF, p.stretchStiff);
    context->writeFloat(Keys::BEND_STIFF, p.bendStiff);
    context->writeFloat(Keys::TWIST_STIFF, p.twistStiff);
    context->writeFloat(Keys::COLLAPSE_STIFF, p.collapseStiff);
    context->writeFloat(Keys::PRESERVE_STIFF, p.preserveStiff);
    context->writeFloat(Keys::DAMP, p.damp);
    context->writeFloat(Keys::FRICTION, p.friction);
    context->writeVec3f(Keys::GRAVITY, p.gravity);
    context->writeInt32(Keys::FRAME_RATE, p.frameRate);
    context->writeBool(Keys::STRETCH_LIMIT, p.stretchLimitEnable);
    context->writeBool(Keys::HEAD_REPULSION, p.headRepulsionEnable);
    context->writeFloat(Keys::HEAD_REPULSION_STIFF, p.headRepulsionStiff);
    context->writeFloat(Keys::HEAD_REPULSION_OFFSET, p.headRepulsionOffset);
    context->writeFloat(Keys::HEAD_REPULSION_FRICTION, p.headRepulsionFriction);
    context->writeBool(Keys::STRAND_COLLISION, p.strandCollisionEnable);
    context->writeFloat(Keys::STRAND_COLLISION_STIFF, p.strandCollisionStiff);
    context->writeFloat(Keys::STRAND_COLLISION_RADIUS, p.strandCollisionRadius);
    context->writeFloat(Keys::STRAND_COLLISION_FRICTION, p.strandCollisionFriction);
    context->writeBool(Keys::WIND, p.windEnable);
    context->writeVec3f(Keys::WIND_FORCE, p.windForce);
    context->writeBool(Keys::DRAW_FBX, drawFbxStrands_);
    context->writeBool(Keys::DRAW_SIMULATED, drawSimulatedStrands_);
    context->writeBool(Keys::DRAW_COLLIDER, drawCollider_);
    context->writeBool(Keys::FALLBACK_MODE, fallbackMode_);
    context->writeBool(Keys::DEBUG_MODE, debugMode_);
}

// Duplicates the settings but not the loaded strands, neighbours or simulators; the copy builds
// its own at its first update. A setting added to the class has to be added here too.
Component* HairVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new HairVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    // Both visuals refer to the same strands object. The unset flag is copied directly, so a
    // source whose object was destroyed gives a copy that reports this as well.
    copy->strandsSceneObject_ = strandsSceneObject_;
    copy->strandsObjectUnset_ = strandsObjectUnset_;
    copy->setRebuildStrandPointCount(rebuildStrandPointCount_);
    copy->setRelativeStrandScaleEnabled(relativeStrandScaleEnabled_);
    copy->setStrandScale(strandScale_);
    copy->setHairMaterial(hairMaterial_);
    copy->setFallbackHairMaterial(fallbackHairMaterial_);
    copy->strandWidth = strandWidth;
    copy->strandTipClamp = strandTipClamp;
    copy->strandBunchAberration = strandBunchAberration;
    copy->singleStrandInterpolationRadius = singleStrandInterpolationRadius;
    copy->singleStrandInterpolationInstanceCount = singleStrandInterpolationInstanceCount;
    copy->multiStrandInterpolationNoise = multiStrandInterpolationNoise;
    copy->multiStrandInterpolationRadius = multiStrandInterpolationRadius;
    copy->multiStrandInterpolationLengthThreshold = multiStrandInterpolationLengthThreshold;
    copy->multiStrandInterpolationCosThreshold = multiStrandInterpolationCosThreshold;
    copy->multiStrandInterpolationInstanceCount = multiStrandInterpolationInstanceCount;
    copy->setStrandNeighbourSearchType(searchType_);
    // Copied by value: changing the simulation parameters of one visual later leaves the other
    // untouched.
    copy->simulationParams() = simulationParams();
    copy->drawFbxStrands_ = drawFbxStrands_;
    copy->drawSimulatedStrands_ = drawSimulatedStrands_;
    copy->drawCollider_ = drawCollider_;
    copy->setFallbackMode(fallbackMode_);
    copy->debugMode_ = debugMode_;
    // The copy starts without colliders.
    return copy;
}

}  // namespace BV::Diorel::Components
