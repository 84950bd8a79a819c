/*
 * Keeps animation tracks in two places, typed members for evaluation and an index by channel name,
 * and stores, restores and duplicates both. The setters update the member and the index together,
 * and the script properties go through those setters. write() emits the two separately, and read()
 * fills them from separate keys through callbacks that run once a reference is resolved. A layer's
 * channels can therefore not be relied on until its references have been resolved.
 */
#include "Src/Diorel/Primitives/AnimationLayer.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/AnimationModeNames.h"
#include "Src/Diorel/Primitives/EnumSerialization.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Primitives {

const std::map<std::string_view, AnimationLayerBlendMode> AnimationLayer::blendmodeMap{
    {"Default", AnimationLayerBlendMode::Default}, {"Additive", AnimationLayerBlendMode::Additive}};
const std::map<std::string_view, AnimationLayerScaleMode> AnimationLayer::scalemodeMap{
    {"Multiply", AnimationLayerScaleMode::Multiply}, {"Additive", AnimationLayerScaleMode::Additive}};

namespace {
// write() and read() share these stored names, so changing one makes data saved under the old name
// unreadable. TRACK serves the entries of both lists.
const Serialization::Key TRACKS("tracks");
const Serialization::Key NAME("name");
const Serialization::Key TRACK("track");
const Serialization::Key POSITION("pos");
const Serialization::Key ROTATION("rot");
const Serialization::Key SCALE("scl");
const Serialization::Key VISIBILITY("visibility");
const Serialization::Key BLEND_SHAPES("blendshapes");
const Serialization::Key SHAPE_NAME("shapename");
const Serialization::Key VERTEX_CACHE("vertexCache");
const Serialization::Key BLEND_MODE("blendmode");
const Serialization::Key SCALE_MODE("scalemode");

constexpr const char* POSITION_CHANNEL = "Position";
constexpr const char* ROTATION_CHANNEL = "Rotation";
constexpr const char* SCALE_CHANNEL = "Scale";
constexpr const char* VISIBILITY_CHANNEL = "Visibility";
constexpr const char* VERTEX_CACHE_CHANNEL = "VertexCache";

using Object = std::shared_ptr<Serialization::SerializableWithUID>;

Object asObject(const std::shared_ptr<AnimationTrack>& track) {
    return std::static_pointer_cast<Serialization::SerializableWithUID>(track);
}

// An empty track has no object to ask for its type, so the general track type name stands in.
// write() depends on this for a layer without a vertex cache.
void writeTrack(Serialization::ISerializationContext* context, const Serialization::Key& key,
                const std::shared_ptr<AnimationTrack>& track) {
    context->writeReferenceGeneric(key, asObject(track),
                                   track ? track->getTypeName() : std::string_view("Asset.AnimationTrack"));
}

// A channel filled from a resolved reference; another kind of asset leaves it empty
// (with a warning), so the mixer never evaluates a track as the wrong kind.
template <typename Track>
void fillChannel(std::shared_ptr<Track>& channel, const Object& object, const char* channelName) {
    // The old channel value is replaced in every case. A null object casts to null and clears the
    // channel silently; the warning is for an object that exists but has the wrong type.
    channel = std::dynamic_pointer_cast<Track>(object);
    if (object && !channel)
        BV_LOG_WARNING("Animation layer: the %s channel names a %s, not a track of its kind; left empty", channelName,
                       std::string(object->getTypeName()).c_str());
}
}  // namespace

// An enum class can still hold any integer of its underlying type through a cast, so the value is
// tested. Here 0 throws, because Default is 1 and Additive is 2, whereas 0 is a valid scale mode
// (Multiply).
AnimationLayerBlendMode checkedBlendMode(AnimationLayerBlendMode mode) {
    if (mode != AnimationLayerBlendMode::Default && mode != AnimationLayerBlendMode::Additive)
        throw Exception("Invalid input. BlendMode value unknown");
    return mode;
}

AnimationLayerScaleMode checkedScaleMode(AnimationLayerScaleMode mode) {
    if (mode != AnimationLayerScaleMode::Multiply && mode != AnimationLayerScaleMode::Additive)
        throw Exception("Invalid input. ScaleMode value unknown");
    return mode;
}

void AnimationLayer::setAnimationPos(Vec3Track track) {
    // The index gets its copy before the move; the other way round it would receive an empty
    // pointer. The other setters follow the same order. Passing null empties the member but leaves
    // a null entry in the index, which write() skips.
    channels_[POSITION_CHANNEL] = track;
    position_ = std::move(track);
}
void AnimationLayer::setAnimationRot(QuatTrack track) {
    channels_[ROTATION_CHANNEL] = track;
    rotation_ = std::move(track);
}
void AnimationLayer::setAnimationScale(Vec3Track track) {
    channels_[SCALE_CHANNEL] = track;
    scale_ = std::move(track);
}
void AnimationLayer::setAnimationVisibility(IntTrack track) {
    channels_[VISIBILITY_CHANNEL] = track;
    visibility_ = std::move(track);
}
void AnimationLayer::setVertexCacheAnimation(FloatTrack track) {
    channels_[VERTEX_CACHE_CHANNEL] = track;
    vertexCache_ = std::move(track);
}
void AnimationLayer::setBlendShapeAnimation(const std::string& name, FloatTrack track) {
    // Shape names and the five fixed channel names are keys of the same index, so a shape name
    // must differ from "Position", "Rotation" and the rest.
    channels_[name] = track;
    blendShapes_[name] = std::move(track);
}

AnimationLayer::FloatTrack AnimationLayer::getBlendShapeAnimation(const std::string& name) const {
    auto found = blendShapes_.find(name);
    return found == blendShapes_.end() ? nullptr : found->second;
}

// Takes the maximum over the typed members, not the index. Tracks lasting 2.0 and 3.5 give 3.5; a
// layer with no tracks gives 0.
float AnimationLayer::getAnimationDuration() const {
    float duration = 0.0f;
    const auto consider = [&duration](const auto& track) {
        if (track)
            duration = std::max(duration, track->getAnimationDuration());
    };
    consider(position_);
    consider(rotation_);
    consider(scale_);
    consider(visibility_);
    for (const auto& [name, track] : blendShapes_)
        consider(track);
    consider(vertexCache_);
    return duration;
}

void AnimationLayer::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->begin(TRACKS);
    for (const auto& [name, track] : channels_) {
        // Null entries come from setters called with an empty track; skipping them before begin()
        // means no list element is opened without a track.
        if (!track)
            continue;
        context->begin();
        context->writeString(NAME, name);
        writeTrack(context, TRACK, track);
        context->end();
    }
    context->end();
    if (position_)
        writeTrack(context, POSITION, position_);
    if (rotation_)
        writeTrack(context, ROTATION, rotation_);
    if (scale_)
        writeTrack(context, SCALE, scale_);
    if (visibility_)
        writeTrack(context, VISIBILITY, visibility_);
    context->begin(BLEND_SHAPES);
    for (const auto& [name, track] : blendShapes_) {
        if (!track)
            continue;
        context->begin();
        context->writeString(SHAPE_NAME, name);
        writeTrack(context, TRACK, track);
        context->end();
    }
    context->end();
    // Written even when empty, unlike the position, rotation, scale and visibility references
    // above.
    writeTrack(context, VERTEX_CACHE, vertexCache_);
    context->writeTypedEnum(BLEND_MODE, blendMode_, AnimationModeNames::blendModes());
    context->writeTypedEnum(SCALE_MODE, scaleMode_, AnimationModeNames::scaleModes());
}

void AnimationLayer::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // The callbacks may run after the layer is gone, so they hold a weak pointer and do nothing
    // once it has expired. The layer must already be owned by a shared_ptr when read() is called;
    // otherwise lock() yields null and no channel is ever filled.
    std::weak_ptr<Serialization::SerializableWithUID> weak = weak_from_this();
    const auto withLayer = [weak](auto&& apply) {
        // `apply` is captured by value because the lambda passed in is a temporary that ends with
        // the statement, while this wrapper can be called later.
        return [weak, apply = std::forward<decltype(apply)>(apply)](Object object) {
            if (auto layer = std::static_pointer_cast<AnimationLayer>(weak.lock()))
                apply(*layer, object);
        };
    };
    channels_.clear();
    if (context->hasValue(TRACKS)) {
        context->begin(TRACKS);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(NAME);
            // The name is captured by value, as the loop's string dies with each pass. The index
            // accepts any kind of AnimationTrack; other assets leave a null entry.
            context->readGenericReference(TRACK, withLayer([name](AnimationLayer& layer, const Object& object) {
                                              layer.channels_[name] = std::dynamic_pointer_cast<AnimationTrack>(object);
                                          }));
            context->end();
        }
        context->end();
    }
    // Typed channels are read from their own keys. The "tracks" list above feeds the index alone,
    // and neither is derived from the other.
    context->readGenericReference(POSITION, withLayer([](AnimationLayer& layer, const Object& object) {
                                      fillChannel(layer.position_, object, "position");
                                  }));
    context->readGenericReference(ROTATION, withLayer([](AnimationLayer& layer, const Object& object) {
                                      fillChannel(layer.rotation_, object, "rotation");
                                  }));
    context->readGenericReference(SCALE, withLayer([](AnimationLayer& layer, const Object& object) {
                                      fillChannel(layer.scale_, object, "scale");
                                  }));
    if (context->hasValue(VISIBILITY))
        context->readGenericReference(VISIBILITY, withLayer([](AnimationLayer& layer, const Object& object) {
                                          fillChannel(layer.visibility_, object, "visibility");
                                      }));
    if (context->hasValue(BLEND_SHAPES)) {
        context->begin(BLEND_SHAPES);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(SHAPE_NAME);
            context->readGenericReference(TRACK, withLayer([name](AnimationLayer& layer, const Object& object) {
                                              // The subscript creates the entry first, so a
                                              // reference of the wrong kind leaves the shape's
                                              // name with a null track, which write() and copy()
                                              // pass over.
                                              fillChannel(layer.blendShapes_[name], object, "blend shape");
                                          }));
            context->end();
        }
        context->end();
    }
    context->readGenericReference(VERTEX_CACHE, withLayer([](AnimationLayer& layer, const Object& object) {
                                      fillChannel(layer.vertexCache_, object, "vertex cache");
                                  }));
    blendMode_ = readTypedEnum(context, BLEND_MODE, AnimationLayerBlendMode::Default, AnimationModeNames::blendModes());
    scaleMode_ =
        readTypedEnum(context, SCALE_MODE, AnimationLayerScaleMode::Multiply, AnimationModeNames::scaleModes());
}

Asset* AnimationLayer::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new AnimationLayer(getScene(), BV::uid());
    // Without a context the copy shares the original's tracks; with one, each goes through
    // copyAssetReference and is cast back to its own type, becoming null if that fails. A track
    // held by both the index and a member is passed twice, so the two stay the same object only if
    // the context answers both calls alike.
    const auto copied = [context](const auto& track) {
        using Track = typename std::decay_t<decltype(track)>::element_type;
        if (!track || !context)
            return track;
        return std::dynamic_pointer_cast<Track>(context->copyAssetReference(asObject(track)));
    };
    for (const auto& [name, track] : channels_)
        copy->channels_[name] = copied(track);
    copy->position_ = copied(position_);
    copy->rotation_ = copied(rotation_);
    copy->scale_ = copied(scale_);
    copy->visibility_ = copied(visibility_);
    copy->vertexCache_ = copied(vertexCache_);
    // Shapes without a track are dropped here, while null entries of the index are carried over
    // above.
    for (const auto& [name, track] : blendShapes_)
        if (track)
            copy->blendShapes_[name] = copied(track);
    copy->blendMode_ = blendMode_;
    copy->scaleMode_ = scaleMode_;
    return copy;
}

void AnimationLayer::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = AnimationLayer;
    binder.beginClass<AnimationLayer, Asset>("AnimationLayer", PUBLIC);
    // The getter lambdas return by value, so a script receives its own shared pointer rather than
    // a reference to the member. Assigning goes through the setter, which keeps the index in step.
    binder.addProperty(
        "position", [](Self& self) { return self.getAnimationPos(); },
        [](Self& self, Vec3Track track) { self.setAnimationPos(std::move(track)); }, PUBLIC);
    binder.addProperty(
        "rotation", [](Self& self) { return self.getAnimationRot(); },
        [](Self& self, QuatTrack track) { self.setAnimationRot(std::move(track)); }, PUBLIC);
    binder.addProperty(
        "scale", [](Self& self) { return self.getAnimationScale(); },
        [](Self& self, Vec3Track track) { self.setAnimationScale(std::move(track)); }, PUBLIC);
    binder.addProperty(
        "visibility", [](Self& self) { return self.getAnimationVisibility(); },
        [](Self& self, IntTrack track) { self.setAnimationVisibility(std::move(track)); }, PUBLIC);
    // Blend shapes are exposed as methods because each access needs a shape name, which a property
    // cannot take.
    binder.addExternalMethod(
        "setBlendShapeTrack",
        [](Self& self, const std::string& name, FloatTrack track) {
            self.setBlendShapeAnimation(name, std::move(track));
        },
        PUBLIC);
    binder.addExternalMethod(
        "getBlendShapeTrack", [](Self& self, const std::string& name) { return self.getBlendShapeAnimation(name); },
        PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
