/*
 * Plays one emitter of the particle library on a scene object. load gets the emitter from the
 * scene's particles system and keeps its id; onUpdate then moves it with the object's transform
 * and advances it by the frame time, as far as playingState allows. The library works on a
 * selected context, so the methods that call it for this visual select the system's context first.
 * Loading happens at start or when the asset reference of a scene file resolves, and loaded_ keeps
 * the two from doing it twice.
 */
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"

#include <algorithm>
#include <map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Resources/ParticlesSystem.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "platform/particlekit/MagicParticles.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key PARTICLES("particles");
constexpr Serialization::Key EMITTER("emitter");
constexpr Serialization::Key STATE("state");
constexpr Serialization::Key FORCE_DEPTH_TEST("forceDepthTest");
constexpr Serialization::Key LOCAL("local");
constexpr Serialization::Key FORCE_LOOPED("forceLooped");
constexpr Serialization::Key COLOR_MASK("colormask");
}  // namespace Keys

// The type name written along with the asset reference.
constexpr std::string_view PARTICLES_TYPE = "Asset.ParticlesAsset";
constexpr float START_INTERVAL_SPEED = 5.0f;

// Built before any scene is read; the writer's table is its inverse, so each name is spelt once.
const std::map<std::string_view, int32_t> STATE_NAMES{{"Stopped", 0}, {"Started", 1}, {"Paused", 2}};

const Serialization::EnumValueNames& stateValueNames() {
    // Made on the first call by turning the table round: the entry from Paused to 2 becomes one
    // from 2 to Paused. A new state only has to be added to STATE_NAMES.
    static const Serialization::EnumValueNames NAMES = [] {
        Serialization::EnumValueNames out;
        for (const auto& [name, value] : STATE_NAMES)
            out.emplace(value, name);
        return out;
    }();
    return NAMES;
}

// Null without a scene, and callers also have to expect a scene that has no particles system.
Infrastructure::ParticlesSystem* particlesOf(const Component& component) {
    Scene* scene = component.getScene();
    return scene ? servicesOf(scene)->getSystem<Infrastructure::ParticlesSystem>() : nullptr;
}
}  // namespace

ParticlesVisual::ParticlesVisual() : BaseMeshVisual(Rendering::VisualHandlerType::ParticlesVisual) {}
ParticlesVisual::ParticlesVisual(const BV::uid& id)
    : BaseMeshVisual(id, Rendering::VisualHandlerType::ParticlesVisual) {}
ParticlesVisual::~ParticlesVisual() = default;

bool ParticlesVisual::isOfType(std::string_view name) const {
    return name == typeNameString || BaseMeshVisual::isOfType(name);
}

void ParticlesVisual::selectContext() const {
    // Without a system nothing is selected and the library keeps whatever context it had.
    if (auto* system = particlesOf(*this))
        Magic_SelectContext(system->getContext());
}

// ---- emitter ----

void ParticlesVisual::resetEmitterToStart(int emitter) {
    // An emitter for which the test fails stays where it is in time. This works on the selected
    // context, so callers select it beforehand.
    if (Magic_IsInterval1(emitter))
        Magic_EmitterToInterval1(emitter, START_INTERVAL_SPEED, nullptr);
}

// Selects no context itself; the caller must have done so. The flag local sets the mode of
// position and direction alike, so the two cannot differ.
void ParticlesVisual::moveEmitter(int emitter, bool local, const glm::vec3& position, const glm::quat& rotation,
                                  float scale) {
    Magic_SetEmitterPositionMode(emitter, local);
    Magic_SetEmitterDirectionMode(emitter, local);
    const MAGIC_POSITION at{position.x, position.y, position.z};
    Magic_SetEmitterPosition(emitter, &at);
    // The quaternion is passed with w last, whereas the constructor of glm::quat takes w first;
    // naming the fields keeps the order right.
    const MAGIC_DIRECTION direction{rotation.x, rotation.y, rotation.z, rotation.w};
    Magic_SetEmitterDirection(emitter, &direction);
    Magic_SetScale(emitter, scale);
}

// Makes an empty, growable mesh whose vertex layout is a position, an optional colour and then the
// texture coordinate sets, in that order.
std::shared_ptr<Resources::MeshRenderObjectProvider> ParticlesVisual::createKitMeshProvider(Scene* scene, bool colour,
                                                                                            int textureSets) {
    // One name for each possible set; a change of MAX_TEXTURE_SETS needs the same change here.
    static const PooledString SET_NAMES[MAX_TEXTURE_SETS] = {
        PooledString("inputTextureCoordinate0"), PooledString("inputTextureCoordinate1"),
        PooledString("inputTextureCoordinate2"), PooledString("inputTextureCoordinate3")};
    // Room for 150 particles to begin with; the uploads grow it.
    constexpr std::size_t START_VERTICES = 600;
    // Each particle is a quad of two triangles, with 4 vertices and 6 indices: 150 * 4 = 600 and
    // 150 * 6 = 900.
    constexpr std::size_t START_INDICES = 900;
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    if (colour)
        mesh->layout.addAttribute(Primitives::unorm8ColorAttribute());
    // A count above the maximum is cut to it, which keeps the index inside SET_NAMES.
    for (int i = 0; i < std::min(textureSets, MAX_TEXTURE_SETS); ++i)
        mesh->layout.addAttribute(Primitives::Attribute(SET_NAMES[i], Primitives::AttributeType::Float, 2, false));
    // Has to follow the last attribute and precede the resize, which multiplies by this size.
    mesh->layout.calculateVertexSize();
    mesh->vertices.resize(START_VERTICES * mesh->layout.getVertexSize());
    // The index buffer is counted in bytes: 900 indices of 2 bytes make 1800.
    mesh->indices.assign(START_INDICES * sizeof(uint16_t), 0);
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(scene, mesh);
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    return provider;
}

void ParticlesVisual::load() {
    if (!particles_ || loaded_)
        return;
    // Set before the attempt, so a load that fails is not repeated until a newly resolved asset
    // clears the flag.
    loaded_ = true;
    auto* system = particlesOf(*this);
    // When a new asset replaces an old one, the previous emitter is given back first; its id is
    // overwritten below and would otherwise be lost.
    if (system && emitterId_ != 0)
        system->destroyEmitter(emitterId_);
    emitterId_ = system ? system->loadEmitter(particles_, emitterName_, getScene()) : 0;
    // A failed load leaves the id 0: the kit refuses it and a started visual stops at its first update.
    if (emitterId_ != 0) {
        selectContext();
        resetEmitterToStart(emitterId_);
    }
    // A placeholder of one empty vertex and one degenerate triangle: the particle render
    // handler puts the provider of the emitter's current geometry in its place each frame.
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::unorm8ColorAttribute());
    mesh->layout.addAttribute(
        Primitives::Attribute(PooledString("inputTextureCoordinate0"), Primitives::AttributeType::Float, 2, false));
    mesh->layout.calculateVertexSize();
    mesh->vertices.resize(mesh->layout.getVertexSize());
    // All three indices are 0 and so refer to the one vertex there is.
    mesh->indices.assign(3 * sizeof(uint16_t), 0);
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    meshProvider_ = std::make_shared<Resources::MeshRenderObjectProvider>(getScene(), mesh);
    meshProvider_->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    meshProvider_->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, meshProvider_));
}

// A failed load leaves the id 0, which the kit refuses: the kit calls below then do nothing
// and only the playing state changes.
void ParticlesVisual::play(bool restart) {
    // Without restart only the state changes, so a paused emitter goes on from where it stood.
    // With restart it is rewound and then moved to its start interval.
    if (restart) {
        selectContext();
        Magic_Restart(emitterId_);
        if (emitterId_ != 0) {
            selectContext();
            resetEmitterToStart(emitterId_);
        }
    }
    playingState = PlayingState::Started;
}

void ParticlesVisual::stop() {
    selectContext();
    // Rewinds as well as stopping, so a later play without restart begins from the start.
    Magic_Restart(emitterId_);
    playingState = PlayingState::Stopped;
}

void ParticlesVisual::stopEmitting() {
    selectContext();
    // Leaves playingState alone, so onUpdate goes on advancing the particles already alive; the
    // state turns to Stopped once the library reports the end.
    Magic_SetInterrupt(emitterId_, true);
}

void ParticlesVisual::resumeEmitting() {
    selectContext();
    // Only lifts the interrupt. A visual that has meanwhile reached Stopped also needs play.
    Magic_SetInterrupt(emitterId_, false);
}

// Moves the emitter to its start interval without touching playingState, so it does not begin to
// play by this.
void ParticlesVisual::preRoll() {
    if (emitterId_ == 0)
        return;
    selectContext();
    resetEmitterToStart(emitterId_);
}

int32_t ParticlesVisual::getEmitterMaxParticlesCount() const {
    // Although the method is const, it changes which context the library has selected.
    selectContext();
    return Magic_GetMaxParticlesCount(emitterId_);
}

// ---- lifecycle ----

void ParticlesVisual::onAwake() {
    BaseMeshVisual::onAwake();
    // Registration needs both the scene entity and a scene and is skipped if either is missing.
    if (auto* entity = getSceneEntity(); entity && getScene())
        entity->registerInScene<ParticlesVisual>(getScene(), this);
}

// Does nothing when the reference callback in read has already loaded the emitter.
void ParticlesVisual::onStart() { load(); }

void ParticlesVisual::onUpdate() {
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    // Only a started or paused emitter follows its object; any other state leaves it be.
    if (playingState != PlayingState::Started && playingState != PlayingState::Paused)
        return;
    selectContext();
    const Transform* transform = getTransform();
    // The library takes a single scale factor, so the x component stands for all axes: a world
    // scale of (2, 3, 1) gives 2.
    if (transform)
        moveEmitter(emitterId_, local, transform->getWorldPosition(), transform->getWorldRotation(),
                    transform->getWorldScale().x);
    // A paused emitter has been moved by now but must not advance in time.
    if (playingState != PlayingState::Started)
        return;
    Scene* scene = getScene();
    // The frame time is turned from seconds into milliseconds: 0.016 becomes 16. Without a scene
    // or a clock the step is 0.
    const double milliseconds =
        scene && servicesOf(scene)->getTime() ? double(servicesOf(scene)->getTime()->delta()) * 1000.0 : 0.0;
    // The kit refuses an emitter it does not hold: such an emitter has ended.
    const bool running = Magic_Update(emitterId_, milliseconds) == MAGIC_SUCCESS;
    // With forceLooped the state stays Started even after a reported end, so the updates go on.
    if (!running && !forceLooped)
        playingState = PlayingState::Stopped;
}

void ParticlesVisual::onDestroy() {
    if (auto* system = particlesOf(*this); system && emitterId_ != 0)
        system->destroyEmitter(emitterId_);
    // Cleared so that a second call does not destroy the emitter again and later library calls get
    // the id 0.
    emitterId_ = 0;
}

// ---- scene file, copies ----

void ParticlesVisual::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    if (context->hasValue(Keys::PARTICLES)) {
        // The callback may run after read has returned. A weak pointer neither keeps the visual
        // alive until then nor dangles if it is gone.
        std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
        context->readGenericReference(
            Keys::PARTICLES, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                auto visual = std::dynamic_pointer_cast<ParticlesVisual>(self.lock());
                if (!visual)
                    return;
                // An object of another type turns into null here, and load then returns at once.
                visual->particles_ = std::dynamic_pointer_cast<Primitives::ParticlesAsset>(object);
                // Lets load run again although an earlier asset was loaded; it then replaces the
                // old emitter.
                visual->loaded_ = false;
                visual->load();
            });
    }
    emitterName_ = context->readString(Keys::EMITTER);
    // Stored as read: a state outside the table neither follows its object nor advances.
    playingState = static_cast<PlayingState>(context->readEnum(Keys::STATE, 0, STATE_NAMES));
    // A missing depth test flag means true, the other two flags mean false, and a missing colour
    // mask keeps the current one.
    forceDepthTest = context->readBool(Keys::FORCE_DEPTH_TEST, true);
    local = context->readBool(Keys::LOCAL, false);
    forceLooped = context->readBool(Keys::FORCE_LOOPED, false);
    colorMask = context->readVec4b(Keys::COLOR_MASK, colorMask);
}

void ParticlesVisual::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->writeReferenceGeneric(
        Keys::PARTICLES, std::static_pointer_cast<Serialization::SerializableWithUID>(particles_), PARTICLES_TYPE);
    context->writeString(Keys::EMITTER, emitterName_);
    // The state is stored by name, through the inverse of the table that read uses.
    context->writeEnum(Keys::STATE, static_cast<int32_t>(playingState), stateValueNames());
    context->writeBool(Keys::FORCE_DEPTH_TEST, forceDepthTest);
    context->writeBool(Keys::LOCAL, local);
    context->writeBool(Keys::FORCE_LOOPED, forceLooped);
    context->writeVec4b(Keys::COLOR_MASK, colorMask);
}

Component* ParticlesVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ParticlesVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    BaseMeshVisual::initializeCopy(copy, context);
    // The emitter id and loaded_ are not copied, so the copy loads an emitter of its own at its
    // start. If the source was started, the copy then plays too, but from the beginning.
    copy->playingState = playingState;
    copy->emitterName_ = emitterName_;
    copy->forceDepthTest = forceDepthTest;
    copy->forceLooped = forceLooped;
    copy->local = local;
    // With a context the reference goes through it, so the context decides which asset the copy
    // ends up with; without one both visuals share the same asset object.
    if (context && particles_)
        context->copyReference(particles_, copy->particles_);
    else
        copy->particles_ = particles_;
    return copy;
}

void ParticlesVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = ParticlesVisual;
    // The playing state has no property of its own; scripts change it through methods such as play
    // and stop.
    binder.beginClass<ParticlesVisual, BaseMeshVisual>("ParticlesVisual", RESTRICTED);
    binder.addMethod("play", &Self::play, RESTRICTED);
    binder.addMethod("stop", &Self::stop, RESTRICTED);
    binder.addMethod("stopEmitting", &Self::stopEmitting, RESTRICTED);
    binder.addMethod("resumeEmitting", &Self::resumeEmitting, RESTRICTED);
    binder.addMethod("pause", &Self::pause, RESTRICTED);
    binder.addProperty(
        "particlesAsset", [](Self& self) { return self.getParticles(); },
        [](Self& self, const ParticlesRef& particles) { self.setParticles(particles); }, RESTRICTED);
    binder.addProperty(
        "emitterName", [](Self& self) { return self.getEmitter(); },
        [](Self& self, const std::string& name) { self.setEmitter(name); }, RESTRICTED);
    binder.addProperty("forceDepthTest", &Self::getForceDepthTest, &Self::setForceDepthTest, RESTRICTED);
    binder.addProperty("local", &Self::getLocal, &Self::setLocal, RESTRICTED);
    binder.addProperty("forceLooped", &Self::getForceLooped, &Self::setForceLooped, RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
