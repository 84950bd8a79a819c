/*
 * Blends the animation layers found below the mixer's object and writes the result to transforms,
 * visibility, blend shapes and vertex caches. collectAnimations walks the subtree once and groups
 * layers of the same name into runtimeLayers_; a clip refers to such a group by name and brings
 * its own time, weight and modes. onUpdate records the state of the clips in clipStates_, and the
 * three update steps then work from that list. The targets are held weakly and locked in each
 * frame, and changes in the subtree go unseen until resetAnimations.
 */
#include "Src/Diorel/Components/Animation/AnimationMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Components/Animation/Animation.h"
#include "Src/Diorel/Components/Animation/BlendShapes.h"
#include "Src/Diorel/Components/Animation/VertexCache.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key AUTOPLAY("autoplay");
const Serialization::Key MIX_TYPE("mixtype");
const Serialization::Key CLIPS("clips");

constexpr float EPSILON = std::numeric_limits<float>::epsilon();
// Scenes from this exporter version on leave a nested mixer's subtree to that mixer.
constexpr int32_t NESTED_MIXER_VERSION = 108;
// Scenes from this exporter version on carry their clips into copies.
constexpr int32_t COPIED_CLIPS_VERSION = 101;

// Both write and read use this table, so a renamed entry would no longer match scenes already
// stored.
const std::map<std::string_view, AnimationMixer::MixBehaviorVersion>& versionNames() {
    static const std::map<std::string_view, AnimationMixer::MixBehaviorVersion> NAMES{
        {"Legacy", AnimationMixer::MixBehaviorVersion::Legacy}, {"FBX", AnimationMixer::MixBehaviorVersion::FBX}};
    return NAMES;
}

// Turns from p to r by the share w along the shorter arc. For 0.5 and an angle theta of 60 degrees
// both factors are sin 30 / sin 60, about 0.577, which gives a unit quaternion halfway.
glm::quat slerp(const glm::quat& p, glm::quat r, float w) {
    float c = glm::dot(p, r);
    // A quaternion and its negative are the same rotation, so a negative dot product means the
    // other sign of r is nearer.
    if (c < 0.0f) {
        r = -r;
        c = -c;
    }
    // For nearly equal inputs sin(theta) approaches 0 and the division below would break down, and
    // a dot product rounded above 1 would make acos return NaN. A straight line is close enough
    // here.
    if (c > 1.0f - EPSILON)
        return p + w * (r - p);
    const float theta = std::acos(c);
    return (std::sin((1.0f - w) * theta) * p + std::sin(w * theta) * r) / std::sin(theta);
}

// How one clip's values combine with what the clips before it gave; each evaluates its
// track once.
using Vec3Track = Primitives::TypedAnimationTrack<glm::vec3>;
using QuatTrack = Primitives::TypedAnimationTrack<glm::quat>;

// A plain weighted sum from zero: x values 2 and 4 at weight 0.5 each give 1 + 2 = 3.
glm::vec3 addPosition(float w, const glm::vec3& a, float time, Vec3Track& track) {
    return a + w * track.getValueForTime(time);
}
// Each clip pulls the result so far towards its own value, so clip order counts. From zero, x
// values 2 and 4 at weight 0.5 each give 1 and then 2.5, where addPosition gives 3.
glm::vec3 lerpPosition(float w, const glm::vec3& a, float time, Vec3Track& track) {
    return w * track.getValueForTime(time) + (1.0f - w) * a;
}
// The three invalid processors are what updateProcessors starts from. They throw only when a layer
// really has a track of that kind.
glm::vec3 invalidPosition(float, const glm::vec3&, float, Vec3Track&) { throw Exception("Invalid position processor"); }

// Scales the clip's rotation by sliding it from identity, then applies it after the rotation so
// far: a quarter turn at weight 0.5 adds 45 degrees.
glm::quat additiveRotation(float w, const glm::quat& a, float time, QuatTrack& track) {
    return slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), track.getValueForTime(time), w) * a;
}
glm::quat slerpRotation(float w, const glm::quat& a, float time, QuatTrack& track) {
    return slerp(a, track.getValueForTime(time), w);
}
glm::quat invalidRotation(float, const glm::quat&, float, QuatTrack&) { throw Exception("Invalid rotation processor"); }

// The scale processors share one signature so that they fit one member; only multiplyScale looks
// at the flag.
glm::vec3 addScale(float w, bool, const glm::vec3& a, float time, Vec3Track& track) {
    return a + w * track.getValueForTime(time);
}
glm::vec3 lerpScale(float w, bool, const glm::vec3& a, float time, Vec3Track& track) {
    return w * track.getValueForTime(time) + (1.0f - w) * a;
}
// The first scale replaces the start value, because in Legacy that is 0 and a product would stay
// 0. Scale 2 at weight 1 and then 3 at weight 0.5 give 2 * 1.5 = 3.
glm::vec3 multiplyScale(float w, bool scaleSet, const glm::vec3& a, float time, Vec3Track& track) {
    const glm::vec3 weighted = w * track.getValueForTime(time);
    return scaleSet ? a * weighted : weighted;
}
glm::vec3 powerScale(float w, bool, const glm::vec3& a, float time, Vec3Track& track) {
    return a * glm::pow(track.getValueForTime(time), glm::vec3(w));
}
// The multiplying counterpart of lerpScale: from 1, a track value of 4 at weight 0.5 gives 1 * 2 =
// 2. The two exponents add up to 1, so equal inputs come out unchanged.
glm::vec3 geometricScale(float w, bool, const glm::vec3& a, float time, Vec3Track& track) {
    return glm::pow(a, glm::vec3(1.0f - w)) * glm::pow(track.getValueForTime(time), glm::vec3(w));
}
glm::vec3 invalidScale(float, bool, const glm::vec3&, float, Vec3Track&) { throw Exception("Invalid scale processor"); }

// A disabled component counts as not live, so it is skipped and keeps the values last written to
// it.
template <typename T>
bool isLive(const std::shared_ptr<T>& component) {
    return component && !component->isDestroyed() && component->isEnabled();
}

std::string fixed(float value) { return NumberText::fixed(value); }
}  // namespace

AnimationMixer::AnimationMixer() = default;
AnimationMixer::AnimationMixer(const BV::uid& id) : Component(id) {}
AnimationMixer::~AnimationMixer() = default;

// Weak because the mixer owns its clips through shared pointers; a strong pointer back would be a
// cycle that frees neither.
std::weak_ptr<AnimationMixer> AnimationMixer::self() {
    // Throws std::bad_weak_ptr when the mixer is not held by a shared pointer.
    return std::static_pointer_cast<AnimationMixer>(shared_from_this());
}

// Relies on self(), so it cannot be called from a constructor or before an owner holds the mixer.
AnimationMixer::Clip AnimationMixer::makeClip() { return std::make_shared<Primitives::AnimationMixerLayer>(self()); }

// ---- collection ----

void AnimationMixer::collectAnimations() {
    if (collected_)
        return;
    // Set before the work, so later calls return at once until resetAnimations lowers the flag.
    collected_ = true;
    animations_.clear();
    blendShapeTargets_.clear();
    vertexCaches_.clear();
    // clips_ is left out on purpose of keeping state: existing clips survive a reset with their
    // settings and find their layer again by name.
    runtimeLayers_.clear();
    if (SceneObject* owner = getOwner()) {
        // Depth first, parents before children, without recursion: hierarchies come from
        // files and may be any depth.
        std::vector<SceneObject*> pending;
        // Children are pushed last to first because the stack pops from the back: A, B, C go in as
        // C, B, A and come out in their own order.
        const auto pushChildren = [&pending](SceneObject& parent) {
            const auto& children = parent.getChildren();
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                if (*child)
                    pending.push_back(*child);
        };
        // The walk starts at the children, so an Animation on the mixer's own object is not
        // collected.
        pushChildren(*owner);
        while (!pending.empty()) {
            SceneObject* node = pending.back();
            pending.pop_back();
            if (collectNode(*node))
                pushChildren(*node);
        }
    }
    // Clips that were read, copied or created take precedence; default clips are made only when
    // there are none.
    if (!clips_.empty() || runtimeLayers_.empty())
        return;
    for (const auto& [name, data] : runtimeLayers_) {
        Clip clip = makeClip();
        clip->setName(name);
        clip->setLayer(name);
        clip->setFrom(0.0f);
        clip->setTo(data->duration);
        // A default clip covers its whole layer but has weight 0, and onUpdate skips such clips,
        // so it shows nothing until a weight is set.
        clip->setWeight(0.0f);
        clip->setBlendMode(data->blendMode);
        clip->setScaleMode(data->scaleMode);
        clips_.push_back(std::move(clip));
    }
}

// The result tells the caller whether to go on to the node's children. From NESTED_MIXER_VERSION
// on, a node with a mixer of its own returns false and cuts off its whole subtree; in older
// scenes, or without a scene, its layers are collected here as well.
bool AnimationMixer::collectNode(SceneObject& node) {
    Scene* scene = getScene();
    if (scene && servicesOf(scene)->getExporterCoreVersion() >= NESTED_MIXER_VERSION &&
        node.getComponent(typeNameString))
        return false;
    const auto animations = node.getComponents(Animation::typeNameString);
    if (!animations.empty()) {
        // Blend shapes and the vertex cache are looked up on the same node as the Animation, so a
        // layer cannot drive those of another object.
        auto blendShapes = std::dynamic_pointer_cast<BlendShapes>(node.getComponent(BlendShapes::typeNameString));
        auto vertexCache = std::dynamic_pointer_cast<VertexCache>(node.getComponent(VertexCache::typeNameString));
        for (const auto& component : animations) {
            auto animation = std::dynamic_pointer_cast<Animation>(component);
            if (!animation)
                continue;
            animations_.push_back(animation);
            for (const auto& [name, layer] : animation->getAnimationLayers()) {
                if (!layer)
                    continue;
                // Layers of one name on different nodes share one entry, which lets a single clip
                // drive the whole hierarchy.
                auto& data = runtimeLayers_[name];
                if (!data)
                    data = std::make_shared<RuntimeLayerData>();
                data->animations[animation] = layer;
                if (blendShapes) {
                    for (const auto& [shape, track] : layer->getBlendShapeAnimations()) {
                        if (!track)
                            continue;
                        // Two layers that animate the same shape add the target twice. That does
                        // not double the value, as updateBlendShapes builds the full sum afresh
                        // for each target and sets it.
                        blendShapeTargets_.push_back({blendShapes, shape});
                        data->blendShapes[blendShapes] = layer;
                    }
                }
                if (vertexCache) {
                    vertexCaches_.push_back(vertexCache);
                    data->vertexCaches[vertexCache] = layer;
                }
                // The longest layer sets the duration, so 2 and 3 give 3. The modes are simply
                // those of the layer visited last.
                data->duration = std::max(data->duration, layer->getAnimationDuration());
                data->blendMode = layer->getBlendMode();
                data->scaleMode = layer->getScaleMode();
            }
        }
    }
    return true;
}

void AnimationMixer::resetAnimations() {
    collected_ = false;
    collectAnimations();
}

const AnimationMixer::Clips& AnimationMixer::getLayers() {
    collectAnimations();
    return clips_;
}

AnimationMixer::Clip AnimationMixer::getLayer(const std::string& name) {
    collectAnimations();
    return getLayerNoCollect(name);
}

// An empty name yields the first clip, whereas forEachMatching takes it to mean all clips. Null
// means there is no match.
AnimationMixer::Clip AnimationMixer::getLayerNoCollect(const std::string& name) const {
    for (const auto& clip : clips_)
        if (name.empty() || clip->getName() == name)
            return clip;
    return nullptr;
}

// Being const, this cannot collect, so the list is empty until something else has.
std::vector<std::string> AnimationMixer::getAnimationLayerNames() const {
    std::vector<std::string> names;
    names.reserve(runtimeLayers_.size());
    for (const auto& [name, data] : runtimeLayers_)
        names.push_back(name);
    return names;
}

std::shared_ptr<AnimationMixer::RuntimeLayerData> AnimationMixer::getRuntimeLayerData(const std::string& name) const {
    auto found = runtimeLayers_.find(name);
    return found == runtimeLayers_.end() ? nullptr : found->second;
}

// ---- clip control ----

template <typename Action>
void AnimationMixer::forEachMatching(const std::string& name, Action&& action) {
    // Several clips may carry the same name and each of them gets the action. The loop walks
    // clips_ itself, so an action must not add or remove clips.
    for (const auto& clip : clips_)
        if (name.empty() || clip->getName() == name)
            action(*clip);
}

// Both arguments are checked before stop, so a rejected call leaves running clips untouched.
void AnimationMixer::start(const std::string& name, float offset, int32_t cycles) {
    collectAnimations();
    if (offset < 0.0f)
        throw Exception("start: offset couldn't be less then 0");
    if (cycles < -1)
        throw Exception("start: cycles couldn't be less then -1");
    stop(name);
    forEachMatching(name, [&](Primitives::AnimationMixerLayer& clip) { clip.start(offset, cycles); });
}

void AnimationMixer::startWithCallback(const std::string& name, float offset, int32_t cycles,
                                       AnimationFinishCallback callback) {
    collectAnimations();
    if (offset < 0.0f)
        throw Exception("startWithCallback: offset couldn't be less then 0");
    if (cycles < -1)
        throw Exception("startWithCallback: cycles couldn't be less then -1");
    stop(name);
    // Each matching clip is given the callback, so an empty name passes it to all clips.
    forEachMatching(name,
                    [&](Primitives::AnimationMixerLayer& clip) { clip.startWithCallback(offset, cycles, callback); });
}

void AnimationMixer::stop(const std::string& name) {
    collectAnimations();
    forEachMatching(name, [](Primitives::AnimationMixerLayer& clip) { clip.stop(); });
}

void AnimationMixer::pause(const std::string& name) {
    collectAnimations();
    forEachMatching(name, [](Primitives::AnimationMixerLayer& clip) { clip.pause(); });
}

void AnimationMixer::resume(const std::string& name) {
    collectAnimations();
    forEachMatching(name, [](Primitives::AnimationMixerLayer& clip) { clip.resume(); });
}

void AnimationMixer::setWeight(const std::string& name, float weight) {
    collectAnimations();
    // Only the first match is changed, unlike in start or stop; an empty name sets the weight of
    // the first clip alone.
    if (Clip clip = getLayerNoCollect(name))
        clip->setWeight(weight);
}

float AnimationMixer::getAnimationLayerTime(const std::string& name) {
    collectAnimations();
    Clip clip = getLayerNoCollect(name);
    return clip ? clip->getTime() : -1.0f;
}

void AnimationMixer::setSpeedRatio(float ratio) {
    // Written as a negation so that NaN, which fails both comparisons, is rejected too. 0 and 1000
    // are themselves out of range.
    if (!(ratio > 0.0f && ratio < 1000.0f))
        throw Exception("setSpeedRatio: can't set speed ratio");
    speedRatio_ = ratio;
    // Handing each clip its own ratio keeps that value but runs its setter again, now that
    // speedRatio_ holds the new one.
    for (const auto& clip : clips_)
        clip->setSpeedRatio(clip->getSpeedRatio());
}

AnimationMixer::Clip AnimationMixer::cloneLayer(const std::string& sourceName, const std::string& newName) {
    collectAnimations();
    Clip source = getLayerNoCollect(sourceName);
    if (!source)
        throw Exception("cloneLayer: failed to find source layer");
    Clip clip = makeClip();
    // The new name is not compared with existing ones. If it is taken, lookups by name still find
    // the earlier clip, since the clone goes to the end.
    clip->initFrom(*source, newName, false);
    clips_.push_back(clip);
    return clip;
}

AnimationMixer::Clip AnimationMixer::createClip(const std::string& name) {
    collectAnimations();
    // An empty name matches any first clip, so it is accepted only while the mixer has no clips.
    if (getLayerNoCollect(name))
        throw Exception("Clip already exist");
    Clip clip = makeClip();
    clip->setName(name);
    clips_.push_back(clip);
    return clip;
}

// Maps a clip's play time to a time in its layer, starting at the offset and wrapping at the end
// of the range. With a range from 1 s to 5 s, offset 3 s and time 2 s, the length is 4, 3 + 2 = 5
// wraps to 1, and the result is 2 s.
float AnimationMixer::getClipTimeRuntime(const Clip& clip) {
    const float length = clip->toSeconds(clip->getTo() - clip->getFrom());
    const float offset = clip->toSeconds(clip->getOffset());
    if (offset > length)
        throw Exception("Offset is out of range");
    const float t = std::min(length, std::max(0.0f, clip->getTime()));
    float s = offset + t;
    // Offset and time are each at most the length, so one subtraction is enough. A sum equal to
    // the length is kept, which shows the last frame instead of the first.
    if (s > length)
        s -= length;
    return clip->toSeconds(clip->getFrom()) + s;
}

// This does not collect, so on start it reaches the clips already present and makes no default
// ones.
void AnimationMixer::playDefaultAnimation() {
    for (const auto& clip : clips_)
        clip->startWithOffset(0.0f);
}

void AnimationMixer::onStart() {
    if (autoplay_)
        playDefaultAnimation();
}

// ---- the frame ----

void AnimationMixer::onUpdate() {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    collectAnimations();
    clipStates_.resize(clips_.size());
    for (std::size_t i = 0; i < clips_.size(); ++i) {
        ClipState& state = clipStates_[i];
        // Resetting the entry first means a clip that is disabled, stopped or without weight
        // brings nothing over from the last frame.
        state = ClipState{};
        state.clip = clips_[i];
        if (state.clip->getDisabled())
            continue;
        state.weight = state.clip->getWeight();
        if (state.weight > 0.0f && state.clip->isPlaying()) {
            state.active = true;
            // Null when the clip names a layer that was not collected; the update steps skip such
            // a state.
            state.data = getRuntimeLayerData(state.clip->getLayer());
            // Computed once per clip, so transforms, blend shapes and vertex caches sample the
            // same moment.
            state.time = getClipTimeRuntime(state.clip);
        }
    }
    updateTransforms();
    updateBlendShapes();
    updateVertexCaches();
}

// Selects the three processors for one clip. Legacy adds positions and rotations whatever the
// blend mode and ignores the scale mode; FBX chooses by both. The local constants stand for the
// enum values of the clip's modes and must stay equal to them.
void AnimationMixer::updateProcessors(const Primitives::AnimationMixerLayer& clip) {
    constexpr int32_t DEFAULT = 1, ADDITIVE_BLEND = 2, MULTIPLY = 0, ADDITIVE_SCALE = 1;
    // Starting from the throwing processors makes a combination that no branch handles fail loudly
    // instead of reusing the choice of the previous clip.
    positionProcessor_ = invalidPosition;
    rotationProcessor_ = invalidRotation;
    scaleProcessor_ = invalidScale;
    const auto blend = static_cast<int32_t>(clip.getBlendMode());
    const auto scaleMode = static_cast<int32_t>(clip.getScaleMode());
    if (version_ == MixBehaviorVersion::Legacy) {
        positionProcessor_ = addPosition;
        rotationProcessor_ = additiveRotation;
        if (blend == DEFAULT)
            scaleProcessor_ = addScale;
        else if (blend == ADDITIVE_BLEND)
            scaleProcessor_ = multiplyScale;
        return;
    }
    if (version_ != MixBehaviorVersion::FBX)
        return;
    // Additive clips go on top of the result so far. With the multiplying scale mode that means a
    // factor raised to the weight, not a weighted sum.
    if (blend == ADDITIVE_BLEND) {
        positionProcessor_ = addPosition;
        rotationProcessor_ = additiveRotation;
        if (scaleMode == ADDITIVE_SCALE)
            scaleProcessor_ = addScale;
        else if (scaleMode == MULTIPLY)
            scaleProcessor_ = powerScale;
    } else if (blend == DEFAULT) {
        // Default clips replace part of the result so far, so a weight of 1 hides the clips before
        // it.
        positionProcessor_ = lerpPosition;
        rotationProcessor_ = slerpRotation;
        if (scaleMode == ADDITIVE_SCALE)
            scaleProcessor_ = lerpScale;
        else if (scaleMode == MULTIPLY)
            scaleProcessor_ = geometricScale;
    }
}

void AnimationMixer::updateTransforms() {
    const bool fbx = version_ == MixBehaviorVersion::FBX;
    // Results are gathered per Animation component. Two of them on one object are not blended with
    // each other: the later one overwrites what it also animates.
    for (const auto& weak : animations_) {
        auto animation = weak.lock();
        if (!animation || animation->isDestroyed() || !animation->isEnabled())
            continue;
        glm::vec3 accumulatedPosition(0.0f);
        glm::quat accumulatedRotation(1.0f, 0.0f, 0.0f, 0.0f);
        // The FBX scale processors include products, which need 1 as a neutral start; the Legacy
        // sum starts from 0, so there two clips of scale 1 at weight 0.5 give 1.
        glm::vec3 accumulatedScale(fbx ? 1.0f : 0.0f);
        bool visible = true;
        // These flags keep a property without any track from being overwritten with the start
        // values above.
        bool positionSet = false, rotationSet = false, scaleSet = false, visibilitySet = false;
        for (const ClipState& state : clipStates_) {
            if (!state.active || !state.data)
                continue;
            auto found = state.data->animations.find(weak);
            if (found == state.data->animations.end())
                continue;
            auto layer = found->second.lock();
            if (!layer)
                continue;
            // Chosen anew for each clip, since clips with different modes can meet on the same
            // object.
            updateProcessors(*state.clip);
            if (const auto& track = layer->getAnimationPos()) {
                accumulatedPosition = positionProcessor_(state.weight, accumulatedPosition, state.time, *track);
                positionSet = true;
            }
            if (const auto& track = layer->getAnimationRot()) {
                accumulatedRotation = rotationProcessor_(state.weight, accumulatedRotation, state.time, *track);
                rotationSet = true;
            }
            if (const auto& track = layer->getAnimationScale()) {
                accumulatedScale = scaleProcessor_(state.weight, scaleSet, accumulatedScale, state.time, *track);
                scaleSet = true;
            }
            // Visibility cannot be blended, so the last clip with such a track decides.
            if (const auto& track = layer->getAnimationVisibility(); track && state.clip->getWeight() > EPSILON) {
                visible = track->getValueForTime(state.time) != 0;
                visibilitySet = true;
            }
        }
        SceneObject* object = animation->getOwner();
        if (!object)
            continue;
        if (Transform* transform = object->getTransform().get()) {
            if (positionSet)
                transform->setLocalPosition(accumulatedPosition);
            if (rotationSet)
                transform->setLocalRotation(accumulatedRotation);
            if (scaleSet)
                transform->setLocalScale(accumulatedScale);
        }
        if (visibilitySet)
            object->setUserEnabled(visible);
    }
}

void AnimationMixer::updateBlendShapes() {
    for (const auto& target : blendShapeTargets_) {
        auto blendShapes = target.component.lock();
        if (!isLive(blendShapes))
            continue;
        // A weighted sum that is not normalised: values 1 and 0.5 at weights 0.25 and 0.5 give
        // 0.25 + 0.25 = 0.5.
        float sum = 0.0f;
        bool contributed = false;
        for (const ClipState& state : clipStates_) {
            if (!state.active || !state.data)
                continue;
            auto found = state.data->blendShapes.find(target.component);
            if (found == state.data->blendShapes.end())
                continue;
            auto layer = found->second.lock();
            if (!layer)
                continue;
            auto track = layer->getBlendShapeAnimation(target.name);
            if (track && track->getAnimationDuration() > 0.0f) {
                sum += track->getValueForTime(state.time) * state.clip->getWeight();
                contributed = true;
            }
        }
        // With no contributing clip the shape keeps its current value instead of dropping to 0.
        if (contributed)
            blendShapes->setBlendShape(target.name, sum);
    }
}

void AnimationMixer::updateVertexCaches() {
    for (const auto& weak : vertexCaches_) {
        auto cache = weak.lock();
        if (!isLive(cache))
            continue;
        // Caches are not blended either: each matching clip overwrites time and weight, so the
        // last one in clip order wins.
        for (const ClipState& state : clipStates_) {
            if (!state.active || !state.data)
                continue;
            auto found = state.data->vertexCaches.find(weak);
            if (found == state.data->vertexCaches.end())
                continue;
            auto layer = found->second.lock();
            if (!layer || !(layer->getAnimationDuration() > 0.0f))
                continue;
            const auto& track = layer->getVertexCacheAnimation();
            // Reached when a layer with a duration sits beside a vertex cache but has no track for
            // it.
            if (!track)
                throw Exception(
                    "updateVertexCache: vertex cache on track is empty. Possible reason - user added vertex cache "
                    "component manually by Script. It may be loaded from file only.");
            cache->setCurrentTime(track->getValueForTime(state.time));
            cache->setWeight(state.clip->getWeight());
        }
    }
}

// ---- stored form and copies ----

void AnimationMixer::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeBool(AUTOPLAY, autoplay_);
    context->writeTypedEnum(MIX_TYPE, version_, versionNames());
    context->begin(CLIPS);
    for (const auto& clip : clips_) {
        context->begin();
        clip->write(context);
        context->end();
    }
    context->end();
}

void AnimationMixer::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    autoplay_ = context->readBool(AUTOPLAY, false);
    version_ = Primitives::readTypedEnum(context, MIX_TYPE, MixBehaviorVersion::Legacy, versionNames());
    // Without stored clips the list stays as it is, and if it is empty collectAnimations makes the
    // default ones.
    if (!context->hasValue(CLIPS))
        return;
    context->begin(CLIPS);
    const int32_t count = context->getCount();
    clips_.resize(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // makeClip needs the mixer to be held by a shared pointer already, so reading cannot come
        // before that.
        Clip clip = makeClip();
        clips_[static_cast<std::size_t>(i)] = clip;
        context->begin(i);
        clip->read(context);
        context->end();
    }
    context->end();
}

Component* AnimationMixer::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    // The new owner holds it by a shared pointer from here on, as its clips need.
    auto* copy = new AnimationMixer(copyUid(context));
    registerCopy(newOwner, copy);
    copy->autoplay_ = autoplay_;
    copy->speedRatio_ = speedRatio_;
    Scene* scene = getScene();
    // In older scenes the copy starts without clips and gets default ones, with weight 0, at its
    // first collection.
    if (scene && servicesOf(scene)->getExporterCoreVersion() < COPIED_CLIPS_VERSION)
        return copy;
    copy->clips_.resize(clips_.size());
    for (std::size_t i = 0; i < clips_.size(); ++i) {
        // Made by the copy, not by this mixer, so that the clip refers back to its new owner.
        Clip clip = copy->makeClip();
        clip->initFrom(*clips_[i], clips_[i]->getName(), true);
        clip->setWeight(clips_[i]->getWeight());
        copy->clips_[i] = std::move(clip);
    }
    return copy;
}

std::string AnimationMixer::toString() const {
    std::string names;
    // Lists what has been collected so far, so the names are missing before the first collection.
    for (const auto& [name, data] : runtimeLayers_) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return Component::toString() + ", speedRatio: " + fixed(speedRatio_) + ", all layers names: " + names;
}

void AnimationMixer::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = AnimationMixer;
    binder.beginClass<AnimationMixer, Component>("AnimationMixer", PUBLIC);
    binder.addMethod("resetAnimations", &Self::resetAnimations, PUBLIC);
    binder.addMethod("start", &Self::start, PUBLIC);
    // Needs a wrapper because the script function must first be turned into the callback type that
    // clips take.
    binder.addExternalMethod(
        "startWithCallback",
        [](Self& self, const std::string& name, float offset, int32_t cycles,
           std::shared_ptr<Scripting::ScriptCallback> function) {
            self.startWithCallback(
                name, offset, cycles,
                AnimationFinishCallback::element_type::fromScript(Events::holdScriptFunction(function)));
        },
        PUBLIC);
    binder.addMethod("stop", &Self::stop, PUBLIC);
    binder.addMethod("pause", &Self::pause, PUBLIC);
    binder.addMethod("resume", &Self::resume, PUBLIC);
    binder.addExternalMethod(
        "forceUpdate", [](Self& self) { self.onUpdate(); }, INTERNAL);
    binder.addMethod("setWeight", &Self::setWeight, PUBLIC);
    binder.addMethod("getLayerTime", &Self::getAnimationLayerTime, PUBLIC);
    binder.addMethod("cloneLayer", &Self::cloneLayer, PUBLIC);
    binder.addMethod("createClip", &Self::createClip, PUBLIC);
    // The lambda returns by value, so a script gets its own list; the clips in it are still the
    // mixer's.
    binder.addExternalMethod(
        "getLayers", [](Self& self) { return self.getLayers(); }, PUBLIC);
    binder.addMethod("getLayer", &Self::getLayer, PUBLIC);
    binder.addMethod("getAnimationLayerNames", &Self::getAnimationLayerNames, PUBLIC);
    binder.addProperty("speedRatio", &Self::getSpeedRatio, &Self::setSpeedRatio, PUBLIC);
    binder.addProperty("autoplay", &Self::getAutoPlay, &Self::setAutoPlay, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
