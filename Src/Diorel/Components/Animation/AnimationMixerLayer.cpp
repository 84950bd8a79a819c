/*
 * Keeps one clip's settings (range, frame rate, cycles, speed, direction, blending) and drives a
 * tween player from them. Setters, deserialization and copying all end in the same step that
 * pushes the stored fields into the player, so the fields are the source and the player follows. A
 * start validates its arguments, recomputes the duration and resets the player; when playback
 * ends, the finish callback is taken out and its call queued. The clip refers to its mixer weakly,
 * yet needs a live one with a scene on construction, and the mixer's speed ratio enters the clip's
 * time scale.
 */
#include "Src/Diorel/Components/Animation/AnimationMixerLayer.h"

#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Components/Animation/AnimationMixer.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/AnimationModeNames.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"

namespace BV::Diorel::Primitives {

namespace {
// Both write and read use these keys, so changing a text makes values in existing data
// unreachable; apart from the name, read then falls back to its defaults.
const Serialization::Key NAME("name");
const Serialization::Key LAYER("layer");
const Serialization::Key WEIGHT("weight");
const Serialization::Key SPEED_RATIO("speedRatio");
const Serialization::Key FROM("from");
const Serialization::Key TO("to");
const Serialization::Key FPS("fps");
const Serialization::Key OFFSET("offset");
const Serialization::Key REVERSED("reversed");
const Serialization::Key RANGE_TYPE("rangeType");
const Serialization::Key POST_INFINITY("postInfinity");
const Serialization::Key NUM_CYCLES("numCycles");
const Serialization::Key BLEND_MODE("blendmode");
const Serialization::Key SCALE_MODE("scalemode");
const Serialization::Key DISABLED("disabled");

using RangeType = AnimationMixerLayer::RangeType;
using PostInfinity = AnimationMixerLayer::PostInfinity;
// The strings are the serialized names and differ from the ones toString prints: "Time" here is
// "TimeInSeconds" there. Being a function-local static, the table is built on first use and does
// not depend on the initialization order of other globals.
const std::map<std::string_view, RangeType>& rangeTypeNames() {
    static const std::map<std::string_view, RangeType> NAMES{{"Time", RangeType::TimeInSeconds},
                                                             {"Frames", RangeType::FrameIndex}};
    return NAMES;
}
const std::map<std::string_view, PostInfinity>& postInfinityNames() {
    static const std::map<std::string_view, PostInfinity> NAMES{{"Cycle", PostInfinity::Cycle},
                                                                {"Oscillate", PostInfinity::Oscillate}};
    return NAMES;
}

std::string fixed(float value) { return NumberText::fixed(value); }

// For toString only. The text after the switch is reached when the enum holds a number that
// matches no enumerator.
const char* rangeTypeText(AnimationMixerLayer::RangeType type) {
    switch (type) {
        case AnimationMixerLayer::RangeType::TimeInSeconds: return "TimeInSeconds";
        case AnimationMixerLayer::RangeType::FrameIndex: return "FrameIndex";
    }
    return "Undefined RangeType";
}

const char* postInfinityText(AnimationMixerLayer::PostInfinity mode) {
    switch (mode) {
        case AnimationMixerLayer::PostInfinity::Cycle: return "Cycle";
        case AnimationMixerLayer::PostInfinity::Oscillate: return "Oscillate";
    }
    return "Undefined PostInfinity";
}

// Runs in the constructor's initializer list, before the player exists, so an expired mixer or one
// outside a scene makes construction throw instead of giving the player a null scene.
const Scene* sceneOf(const std::weak_ptr<Components::AnimationMixer>& mixer) {
    auto live = mixer.lock();
    if (!live || !live->getScene())
        throw Exception("AnimationMixerLayer requires access to scene time throw AnimationMixer");
    return live->getScene();
}
}  // namespace

AnimationMixerLayer::AnimationMixerLayer(const std::weak_ptr<Components::AnimationMixer>& mixer)
    : mixer_(mixer), player_(sceneOf(mixer), false) {
    // The player is handed this object's address, so the clip has to stay where it was constructed
    // for as long as the player may report to it.
    player_.setDelegate(this);
    // A new clip stays idle until one of the start methods is called.
    player_.stop();
}

AnimationMixerLayer::~AnimationMixerLayer() = default;

void AnimationMixerLayer::setSpeedRatio(float ratio) {
    // Both bounds are exclusive, and the negated form also rejects NaN, for which every comparison
    // is false. Zero has to be excluded because the ratio becomes a divisor below.
    if (!(ratio > 0.0f && ratio < 1000.0f))
        throw Exception("setSpeedRatio: can't set speed ratio");
    auto mixer = mixer_.lock();
    // Without a mixer the new ratio is not stored either, as the time scale cannot be computed.
    if (!mixer)
        return;
    speedRatio_ = ratio;
    // The scale is the inverse of the combined speed: mixer ratio 2 and clip ratio 2 give 1 / 4 =
    // 0.25, while 2 and 0.5 cancel out to 1. The mixer's ratio is read at this moment, so a later
    // change there takes effect only when this is computed again.
    player_.setTimeScale(1.0f / (mixer->getSpeedRatio() * ratio));
}

void AnimationMixerLayer::setFrom(float from) {
    from_ = from;
    updateDuration();
}
void AnimationMixerLayer::setTo(float to) {
    to_ = to;
    updateDuration();
}
void AnimationMixerLayer::setOffset(float offset) {
    offset_ = offset;
    updateDuration();
}

void AnimationMixerLayer::setFPS(float fps) {
    // A rate of 0 (or below, or NaN) would give infinite or undefined durations.
    if (!(fps > 0.0f) || !std::isfinite(fps))
        throw Exception("setFPS: the frame rate must be a positive number");
    // Only stored; the next updateDuration, at the latest the one in restart, works with the new
    // rate.
    fps_ = fps;
}

void AnimationMixerLayer::setRangeType(RangeType type) {
    // Scripts set this property as a plain integer that is cast to the enum, so a number such as 2
    // can arrive here and has to be refused.
    if (type != RangeType::TimeInSeconds && type != RangeType::FrameIndex)
        throw Exception("Invalid input. RangeType value unknown");
    rangeType_ = type;
}

void AnimationMixerLayer::setNumCycles(int32_t cycles) {
    // Valid counts are -1 and everything from 1 up; 0 and values below -1 throw before anything is
    // changed.
    if (cycles != -1 && cycles <= 0)
        throw Exception("cycles should be -1 or >0");
    numCycles_ = cycles;
    setupRuntimeData();
}

void AnimationMixerLayer::setPostInfinity(PostInfinity mode) {
    // As with the range type, the value may come from an unchecked integer cast in the script
    // binding.
    if (mode != PostInfinity::Cycle && mode != PostInfinity::Oscillate)
        throw Exception("Invalid input. PostInfinity value unknown");
    postInfinity_ = mode;
    setupRuntimeData();
}

void AnimationMixerLayer::setReversed(bool reversed) {
    reversed_ = reversed;
    player_.setReversed(reversed);
}

// An empty or inverted range leaves the player's previous duration in place. That lets the two
// ends be set one after the other: moving a range in seconds from 0..2 to 5..8, setFrom(5) yields
// -3 and is ignored, then setTo(8) yields 3 and is applied.
void AnimationMixerLayer::updateDuration() {
    const float duration = toSeconds(to_) - toSeconds(from_);
    if (duration > 0.0f)
        player_.setDuration(duration);
}

// Brings the player in line with the stored fields. Safe to repeat, since it neither resets the
// position nor starts playback by itself; call it after assigning fields directly, as read and
// initFrom do.
void AnimationMixerLayer::setupRuntimeData() {
    updateDuration();
    player_.setCycles(numCycles_);
    // Passing the clip's own ratio back looks redundant, but it recomputes the time scale with the
    // mixer's current ratio. It also applies the range check, so a deserialized ratio of 0 throws
    // from here.
    setSpeedRatio(speedRatio_);
    player_.setReversing(postInfinity_ == PostInfinity::Oscillate);
    player_.setReversed(reversed_);
}

// Called before either start method touches the player, so a refused start leaves the current
// playback and callback as they were.
void AnimationMixerLayer::checkStart(float offset, int32_t cycles) const {
    if (offset < 0.0f)
        throw Exception("start: offset couldn't be less then 0");
    if (cycles != -1 && cycles <= 0)
        throw Exception("start: cycles should be -1 or >0");
}

void AnimationMixerLayer::restart(float offset) {
    // setFPS and setRangeType do not refresh the duration themselves, so a start has to do it
    // before resetting the player.
    updateDuration();
    player_.reset(offset);
}

void AnimationMixerLayer::start(float offset, int32_t cycles) {
    checkStart(offset, cycles);
    restart(offset);
    player_.setCycles(cycles);
    // Remembered so that a later setupRuntimeData, for example after a change of the post-infinity
    // mode, hands the player the same count again.
    numCycles_ = cycles;
}

void AnimationMixerLayer::startWithCallback(float offset, int32_t cycles, FinishCallback callback) {
    checkStart(offset, cycles);
    restart(offset);
    player_.setCycles(cycles);
    // Replaces a callback still waiting from an earlier start; that one is then never called. A
    // null callback simply clears it, which onFinished treats as nothing to do.
    if (!mixer_.expired())
        finishCallback_ = std::move(callback);
}

void AnimationMixerLayer::onFinished() {
    auto mixer = mixer_.lock();
    if (!mixer || !finishCallback_)
        return;
    // The member is emptied before the call is made, so one start gives at most one call, and a
    // callback that starts the clip again can install a new one without it being cleared
    // afterwards.
    FinishCallback callback = std::move(finishCallback_);
    finishCallback_ = nullptr;
    // The call waits for the scene's next callback pass, outside the time evaluation that
    // noticed the end: a script function's call is queued by the callback itself, a native
    // callable's on the scene's event manager.
    if (callback->scriptFunction()) {
        try {
            (*callback)(name_, mixer);
        } catch (const std::bad_weak_ptr&) {
            // The function's script state has gone: the call is dropped.
        }
        return;
    }
    Scene* scene = mixer->getScene();
    // The callback has already been taken out, so without a scene or an event manager the
    // notification is dropped, not retried.
    const auto manager = scene ? scene->getEventManager() : nullptr;
    if (!manager)
        return;
    // The name is copied and the clip itself is not captured, so the queued call still works if
    // the clip is renamed or destroyed meanwhile. The mixer is held weakly: a pending call does
    // not keep it alive, and is skipped once it has gone.
    manager->addCallback([callback = std::move(callback), name = name_, weakMixer = std::weak_ptr(mixer)]() {
        if (auto alive = weakMixer.lock())
            (*callback)(name, alive);
    });
}

// Turns this clip into a renamed copy of the source's settings. The weight starts at 0 instead of
// being copied, so the copy contributes nothing until a weight is set, and neither the play
// position nor a pending finish callback is taken over.
void AnimationMixerLayer::initFrom(const AnimationMixerLayer& source, const std::string& name, bool keepOwnMixer) {
    weight_ = 0.0f;
    // Has to come before setupRuntimeData, which reads the speed ratio of whichever mixer is set
    // here.
    if (!keepOwnMixer)
        mixer_ = source.mixer_;
    name_ = name;
    layer_ = source.layer_;
    offset_ = source.offset_;
    speedRatio_ = source.speedRatio_;
    from_ = source.from_;
    to_ = source.to_;
    fps_ = source.fps_;
    rangeType_ = source.rangeType_;
    reversed_ = source.reversed_;
    postInfinity_ = source.postInfinity_;
    numCycles_ = source.numCycles_;
    disabled_ = source.disabled_;
    setupRuntimeData();
}

// The mixer makes the copy, and it is given this clip's name, not the clip itself. Unlike
// setSpeedRatio, a missing mixer is an error here, because there would be nothing to return.
std::shared_ptr<AnimationMixerLayer> AnimationMixerLayer::clone(const std::string& newName) {
    auto mixer = mixer_.lock();
    if (!mixer)
        throw Exception("No mixer attached to clip");
    return mixer->cloneLayer(name_, newName);
}

// Saves settings only; play position and the finish callback are runtime state and are not
// written.
void AnimationMixerLayer::write(Serialization::ISerializationContext* context) {
    context->writeString(NAME, name_);
    context->writeString(LAYER, layer_);
    context->writeFloat(WEIGHT, weight_);
    context->writeFloat(SPEED_RATIO, speedRatio_);
    context->writeFloat(FROM, from_);
    context->writeFloat(TO, to_);
    context->writeFloat(FPS, fps_);
    context->writeFloat(OFFSET, offset_);
    context->writeBool(REVERSED, reversed_);
    // Enums are stored by name through the same tables that read uses, so a new enumerator needs
    // an entry there before it can be saved.
    context->writeTypedEnum(RANGE_TYPE, rangeType_, rangeTypeNames());
    context->writeTypedEnum(POST_INFINITY, postInfinity_, postInfinityNames());
    context->writeInt32(NUM_CYCLES, numCycles_);
    context->writeTypedEnum(BLEND_MODE, blendMode_, AnimationModeNames::blendModes());
    context->writeTypedEnum(SCALE_MODE, scaleMode_, AnimationModeNames::scaleModes());
    context->writeBool(DISABLED, disabled_);
}

void AnimationMixerLayer::read(Serialization::IDeserializationContext* context) {
    name_ = context->readString(NAME);
    layer_ = context->readString(LAYER, "");
    weight_ = context->readFloat(WEIGHT, 0.0f);
    speedRatio_ = context->readFloat(SPEED_RATIO, 1.0f);
    from_ = context->readFloat(FROM, 0.0f);
    to_ = context->readFloat(TO, 0.0f);
    const float fps = context->readFloat(FPS, 30.0f);
    // Where setFPS throws, a bad stored rate is replaced with a warning, so one faulty value does
    // not stop the clip from loading.
    if (fps > 0.0f && std::isfinite(fps)) {
        fps_ = fps;
    } else {
        BV_LOG_WARNING("Animation clip \"%s\": frame rate %f is not a positive number; 30 is used", name_.c_str(),
                       static_cast<double>(fps));
        fps_ = 30.0f;
    }
    offset_ = context->readFloat(OFFSET, 0.0f);
    reversed_ = context->readBool(REVERSED, false);
    rangeType_ = readTypedEnum(context, RANGE_TYPE, RangeType::TimeInSeconds, rangeTypeNames());
    postInfinity_ = readTypedEnum(context, POST_INFINITY, PostInfinity::Cycle, postInfinityNames());
    numCycles_ = context->readInt32(NUM_CYCLES, -1);
    blendMode_ =
        readTypedEnum(context, BLEND_MODE, AnimationLayerBlendMode::Additive, AnimationModeNames::blendModes());
    scaleMode_ =
        readTypedEnum(context, SCALE_MODE, AnimationLayerScaleMode::Multiply, AnimationModeNames::scaleModes());
    disabled_ = context->readBool(DISABLED, false);
    // The fields above were assigned without their setters, so the player learns of them here,
    // once and with the complete set.
    setupRuntimeData();
}

std::string AnimationMixerLayer::toString() const {
    // The cast is needed because the player is queried through a non-const reference from a const
    // method. Playing state and time go into locals first, since the operands of one long + chain
    // have no guaranteed evaluation order.
    auto& player = const_cast<Tweens::Player&>(player_);
    const bool playing = player.isPlaying();
    const float time = player.getTime();
    return ScriptObject::toString() + " name: " + name_ + ", animationLayerName: " + layer_ +
           ", weight: " + fixed(weight_) + ", speedRatio: " + fixed(speedRatio_) +
           ", isPlaying: " + (playing ? "true" : "false") + ", duration: " + fixed(player.getDuration()) +
           ", time: " + fixed(time) + ", fps: " + fixed(fps_) + ", rangeType: " + rangeTypeText(rangeType_) +
           ", cycles: " + std::to_string(player.getCycles()) + ", postInfinity: " + postInfinityText(postInfinity_) +
           ", isReversed: " + (reversed_ ? "true" : "false") + ", isDisabled: " + (disabled_ ? "true" : "false");
}

void AnimationMixerLayer::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = AnimationMixerLayer;
    binder.beginClass<AnimationMixerLayer, ScriptObject>("AnimationMixerLayer", PUBLIC);
    binder.addProperty(
        "name", [](Self& self) { return self.getName(); },
        [](Self& self, std::string v) { self.setName(std::move(v)); }, PUBLIC);
    // One field is exposed under two names, "layer" for internal scripts and "animationLayerName"
    // for public ones; sharing the accessors keeps them identical.
    const auto getLayer = [](Self& self) { return self.getLayer(); };
    const auto setLayer = [](Self& self, std::string v) { self.setLayer(std::move(v)); };
    binder.addProperty("layer", getLayer, setLayer, INTERNAL);
    binder.addProperty("animationLayerName", getLayer, setLayer, PUBLIC);
    binder.addProperty("weight", &Self::getWeight, &Self::setWeight, PUBLIC);
    binder.addProperty("speedRatio", &Self::getSpeedRatio, &Self::setSpeedRatio, PUBLIC);
    binder.addMethod("start", &Self::start, PUBLIC);
    // Bound through a lambda because a script passes a function, which has to be wrapped into the
    // callback type that the native method takes.
    binder.addExternalMethod(
        "startWithCallback",
        [](Self& self, float offset, int32_t cycles, std::shared_ptr<Scripting::ScriptCallback> function) {
            self.startWithCallback(offset, cycles,
                                   FinishCallback::element_type::fromScript(Events::holdScriptFunction(function)));
        },
        PUBLIC);
    binder.addMethod("stop", &Self::stop, PUBLIC);
    binder.addMethod("pause", &Self::pause, PUBLIC);
    binder.addMethod("resume", &Self::resume, PUBLIC);
    binder.addMethod("isPlaying", &Self::isPlaying, PUBLIC);
    binder.addMethod("getDuration", &Self::getDuration, PUBLIC);
    binder.addMethod("getTime", &Self::getTime, PUBLIC);
    binder.addProperty("from", &Self::getFrom, &Self::setFrom, PUBLIC);
    binder.addProperty("to", &Self::getTo, &Self::setTo, PUBLIC);
    binder.addProperty("fps", &Self::getFPS, &Self::setFPS, PUBLIC);
    // The enum crosses to scripts as an integer; setRangeType checks what comes back.
    binder.addProperty(
        "rangeType", [](Self& self) { return static_cast<int32_t>(self.getRangeType()); },
        [](Self& self, int32_t v) { self.setRangeType(static_cast<RangeType>(v)); }, PUBLIC);
    binder.addProperty("cycles", &Self::getNumCycles, &Self::setNumCycles, PUBLIC);
    binder.addProperty(
        "postInfinity", [](Self& self) { return static_cast<int32_t>(self.getPostInfinity()); },
        [](Self& self, int32_t v) { self.setPostInfinity(static_cast<PostInfinity>(v)); }, PUBLIC);
    binder.addProperty("reversed", &Self::getReversed, &Self::setReversed, PUBLIC);
    binder.addProperty("disabled", &Self::getDisabled, &Self::setDisabled, PUBLIC);
    binder.addMethod("clone", &Self::clone, PUBLIC);
    binder.endClass();
    binder.beginScope("AnimationClip", PUBLIC);
    binder.beginScope("RangeType", PUBLIC);
    // These numbers must stay equal to the enumerators' values, because the rangeType and
    // postInfinity properties cast between integer and enum without any mapping.
    binder.addEnumValue("Time", 0, PUBLIC);
    binder.addEnumValue("Frames", 1, PUBLIC);
    binder.endScope();
    binder.beginScope("PostInfinity", PUBLIC);
    binder.addEnumValue("Cycle", 0, PUBLIC);
    binder.addEnumValue("Oscillate", 1, PUBLIC);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
