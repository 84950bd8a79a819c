/*
 * Saves and restores audio effect parameters and provides audio tracks and effects to a scene. The
 * track provider stores only a file name when it is read; the track object appears on load and
 * goes again on clear, with loadStatus_ following it. The effect provider wraps an effect object
 * given at construction and passes reading and writing through to it, so its record is the type
 * name followed by the effect's own parameter list.
 */
#include "Src/Diorel/Resources/AudioProviders.h"

#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key PARAMS("params");
constexpr Serialization::Key ID("k");
constexpr Serialization::Key VALUE("v");
}  // namespace

// Values are merged into params_, which is not cleared first: ids missing from the record keep
// their value, and an id listed twice ends with the later one.
void AudioEffect::read(Serialization::IDeserializationContext* context) {
    context->begin(PARAMS);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        const int32_t id = context->readInt32(ID);
        params_[id] = context->readFloat(VALUE);
        context->end();
    }
    context->end();
}

void AudioEffect::write(Serialization::ISerializationContext* context) {
    context->begin(PARAMS);
    // The map is hashed, so the entries come out in no fixed order. Reading does not depend on it,
    // since each entry carries its id.
    for (const auto& [id, value] : params_) {
        context->begin();
        context->writeInt32(ID, id);
        context->writeFloat(VALUE, value);
        context->end();
    }
    context->end();
}

unsigned AudioEffect::memoryUsage() const {
    // An estimate from capacity rather than from the entries present: 13 buckets at a load factor
    // of 1.0 give 13 * 1.0 * 8 = 104 bytes, even for an empty map.
    return static_cast<unsigned>(static_cast<float>(params_.bucket_count()) * params_.max_load_factor() * 8.0f);
}

}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FILE_NAME("filename");
}  // namespace

FileAudioTrackProvider::FileAudioTrackProvider(Scene* scene) : AudioTrackProvider(scene) {
    loadStatus_ = LoadStatus::Idle;
}

void FileAudioTrackProvider::setFileName(const std::string& name) {
    setFileInfo(IO::FileInfo(name, "", Serialization::FileLocation::LENS_RELATIVE));
}

void FileAudioTrackProvider::load(LoadHint) {
    // A track already made is kept, so repeated calls are cheap; clear drops it, and the next load
    // then builds a new one.
    if (track_)
        return;
    const std::string path = getFilename();
    // Without a name there is nothing to load, and the status stays as it was instead of turning
    // to Loaded.
    if (path.empty())
        return;
    // The sound is a file of the lens: the name is taken below the provider's folder, and a
    // name climbing out of it is refused (no probing of other places on the disk).
    track_ = std::make_shared<Primitives::AudioTrack>(getFullFilename(path));
    // Set after the track exists, so an exception while the path is resolved or the track is built
    // leaves both unchanged.
    loadStatus_ = LoadStatus::Loaded;
}

void FileAudioTrackProvider::clear() {
    track_.reset();
    loadStatus_ = LoadStatus::Idle;
}

void FileAudioTrackProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    // A record without a file name falls back to an empty one, which load then ignores.
    setFileName(context->readFilename(FILE_NAME, std::string()));
}

void FileAudioTrackProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE, typeNameString);
    context->writeFilename(FILE_NAME, getFilename());
}

void FileAudioTrackProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

AudioEffectProvider::AudioEffectProvider(Scene* scene, std::shared_ptr<Primitives::AudioEffect> effect)
    : ResourceProvider<Primitives::AudioEffect>(scene), effect_(std::move(effect)) {}

void AudioEffectProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    // Reads into the effect that was passed in, so others holding the same pointer see the new
    // values. With no effect, the parameters in the record are skipped.
    if (effect_)
        effect_->read(context);
}

void AudioEffectProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(TYPE, typeNameString);
    if (effect_)
        effect_->write(context);
}

void AudioEffectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void AudioEffectProvider::bindScript(Scripting::Binder& binder) {
    // Registers the type with its base but adds no methods, so scripts get only what
    // IResourceProvider offers.
    binder.beginClass<AudioEffectProvider, IResourceProvider>("AudioEffectProvider",
                                                              Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
