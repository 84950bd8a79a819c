/*
 * Plays a video file as a texture through a stream that the host's codec factory opens. Loading on
 * acquire starts or resumes playback, pullFrame takes new frames and ends a finished play, and
 * update stops a video that is no longer being loaded. The status and the stream are tracked
 * separately and can disagree, so code that uses the stream checks it as well as the status.
 */
#include "Src/Diorel/Resources/VideoTextureProvider.h"

#include <cmath>
#include <cstdio>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key FILE_INFO("fileinfo");
constexpr Serialization::Key FILE_PATH("filepath");
constexpr Serialization::Key VOLUME("volume");
constexpr Serialization::Key AUTOMATIC_PLAY_COUNT("automaticPlayCount");
constexpr Serialization::Key DEFAULT_TEXTURE("defaultTextureProvider");
}  // namespace Keys

// Lenses from this core version on drop the last frame and stop on clear.
constexpr int32_t FIRST_CORE_VERSION_CLEARING_FRAMES = 102;

// NaN is tested first because std::clamp would pass it through. 1.7 becomes 1 and -0.2 becomes 0.
float clampVolume(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

const char* statusName(VideoTextureProviderStatus status) {
    switch (status) {
        case VideoTextureProviderStatus::Stopped: return "Stopped";
        case VideoTextureProviderStatus::Preparing: return "Preparing";
        case VideoTextureProviderStatus::Playing: return "Playing";
        case VideoTextureProviderStatus::Paused: return "Paused";
    }
    return "Undefined VideoTextureProviderStatus";
}

std::string lensRoot(Scene* scene) {
    return scene && servicesOf(scene)->getLensContext() ? servicesOf(scene)->getLensContext()->lensRootPath
                                                        : std::string();
}
}  // namespace

VideoTextureProvider::VideoTextureProvider(Scene* scene, const IO::FileInfo& info,
                                           std::shared_ptr<TextureProvider> defaultTexture, bool sceneEvents)
    : TextureProvider(scene), FileOwner(info), defaultTextureProvider_(std::move(defaultTexture)) {
    // Without a scene nothing is registered, whatever sceneEvents says.
    if (scene) {
        registration_.registerUseRendering(scene, this);
        if (sceneEvents)
            registration_.registerInSceneAsUseSceneEvents(scene, this);
    }
}

VideoTextureProvider::VideoTextureProvider(Scene* scene, const std::string& path,
                                           std::shared_ptr<TextureProvider> defaultTexture)
    : VideoTextureProvider(scene, IO::FileInfo(path, lensRoot(scene), 0), std::move(defaultTexture), true) {}

VideoTextureProvider::VideoTextureProvider(Scene* scene)
    : VideoTextureProvider(scene, IO::FileInfo("", lensRoot(scene), 0), nullptr, true) {}

void VideoTextureProvider::playInternal(int32_t playCount, float startSeconds) {
    if (playCount == 0)
        throw Exception("Play count should be non-zero");
    // The first play after the automatic count is set takes that count over the caller's: with an
    // automatic count of 3, a play asking for 1 runs 3 times. load sets the flag itself
    // beforehand, so the count it passes is kept.
    if (automaticPlayCount_ != 0 && !autoplayStarted_) {
        autoplayStarted_ = true;
        playCount = automaticPlayCount_;
    }
    // With an automatic count of -1 a play during playback is logged and ignored; with any other
    // count it throws.
    if (status_ != Status::Stopped) {
        if (automaticPlayCount_ == -1) {
            BV_LOG_ERROR("VideoTextureProvider: Calling play while already preparing an autoplay\n");
            return;
        }
        throw Exception("Calling play from invalid state");
    }
    // loadStream returns at once if a stream exists, so a leftover one has to go before a new one
    // can open.
    stream_.reset();
    looping_ = false;
    playCountTarget_ = playCount;
    remainingPlayCount_ = 0;
    loadStream(startSeconds);
}

// The host's codec factory opens the streams (a WebP file gets the engine's own stream
// through it); without a factory nothing plays.
void VideoTextureProvider::loadStream(float startSeconds) {
    // The early returns here and below leave the status untouched, so after playInternal it stays
    // Stopped and no callback runs.
    if (stream_ || getFileInfo().name.empty())
        return;
    std::shared_ptr<VideoCodecFactory> factory;
    Scene* scene = getScene();
    if (scene && servicesOf(scene)->getLensContext() && servicesOf(scene)->getLensContext()->delegates)
        factory = servicesOf(scene)->getLensContext()->delegates->getVideoCodecFactory().lock();
    if (!factory)
        return;
    VideoStreamOpener open = getVideoStreamOpener();
    if (!open)
        throw Exception("Playing the video " + getFileInfo().name +
                        " needs vistrel_video_io, whose codec factory opens the streams; this program made none");
    auto path = getFileInfo().tryGetFullPath();
    if (!path)
        return;
    stream_ = open(*path, factory.get());
    if (!stream_)
        return;
    // As unsigned, -1 becomes 4294967295 and therefore loops, as does 3; a count of 1 does not.
    const bool loop = static_cast<uint32_t>(playCountTarget_) > 1;
    stream_->prepare(loop, 1.0f, volume_, startSeconds);
    status_ = Status::Preparing;
    looping_ = loop;
    // A stream may be ready right after prepare, and then the ready callback runs inside the play
    // call. Otherwise invokeOnReadyCallback or pullFrame makes the same step later; leaving
    // Preparing keeps it to one call per start.
    if (stream_->isReady()) {
        status_ = Status::Playing;
        call(onReady_);
    }
}

void VideoTextureProvider::pause() {
    // A video still preparing cannot be paused; this throws for it too.
    if (status_ != Status::Playing)
        throw Exception("Calling pause from invalid state");
    status_ = Status::Paused;
    // An older lens's clear leaves the status over no stream.
    if (stream_)
        stream_->pause();
}

void VideoTextureProvider::resume() {
    if (status_ != Status::Paused)
        throw Exception("Calling resume from invalid state");
    status_ = Status::Playing;
    if (stream_)
        stream_->resume();
}

void VideoTextureProvider::stop() { stopStep(); }

void VideoTextureProvider::stopStep() {
    if (status_ == Status::Stopped)
        throw Exception("Calling stop from invalid state");
    // The status changes before the callback, so a script asking from there sees Stopped. The
    // current frame is kept, and acquireInternal goes on returning the last picture.
    framesRendered_ = 0;
    playCountTarget_ = 0;
    status_ = Status::Stopped;
    call(onPlaybackFinished_);
    stream_.reset();
}

void VideoTextureProvider::setVolume(float volume) {
    // Stored even without a stream, since the next loadStream hands it to prepare.
    volume_ = clampVolume(volume);
    if (stream_)
        stream_->setVolume(volume_);
}

float VideoTextureProvider::getVolume() const { return stream_ ? stream_->getVolume() : volume_; }

int32_t VideoTextureProvider::getCurrentPlayCount() const { return stream_ ? stream_->getPlayCount() : 0; }

bool VideoTextureProvider::isReady() const { return stream_ && stream_->isReady(); }

void VideoTextureProvider::setAutomaticPlayCount(int32_t count) {
    // Setting the count arms autoplay again, even when the number is unchanged.
    automaticPlayCount_ = count;
    autoplayStarted_ = false;
}

void VideoTextureProvider::setFileInfo(const IO::FileInfo& info) {
    const IO::FileInfo& current = getFileInfo();
    // Naming the same file again leaves playback running. Another file stops it first, which also
    // calls the finished callback.
    if (info.location == current.location && info.name == current.name && info.root == current.root)
        return;
    if (status_ != Status::Stopped)
        stopStep();
    FileOwner::setFileInfo(info);
}

void VideoTextureProvider::call(const Callback& callback) {
    if (!callback)
        return;
    // The stream's events may come after the lens's script has gone: that function is not called.
    try {
        (*callback)();
    } catch (const std::bad_weak_ptr&) {
    }
}

void VideoTextureProvider::invokeOnReadyCallback() {
    if (status_ == Status::Preparing && stream_ && stream_->isReady()) {
        status_ = Status::Playing;
        call(onReady_);
    }
}

Graphics::INativeTexture* VideoTextureProvider::acquireInternal() {
    // The pointer is borrowed; the provider keeps ownership. Transparent white stands in before
    // the first frame and after clear has dropped it.
    if (currentFrame_)
        return currentFrame_.get();
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite)
        .get();
}

void VideoTextureProvider::pullFrame() {
    if (!stream_ || !stream_->isReady())
        return;
    if (status_ == Status::Preparing) {
        status_ = Status::Playing;
        call(onReady_);
    }
    // Checked before taking a frame, so with a target of 2 the video ends once the stream reports
    // 2 plays. A target of -1 never matches and runs until something else stops it.
    if (playCountTarget_ > 0 && stream_->getPlayCount() >= playCountTarget_) {
        stopStep();
        return;
    }
    auto frame = stream_->next();
    // No new frame yet: the previous one stays current and is not counted again.
    if (!frame)
        return;
    ++framesRendered_;
    currentFrame_ = std::move(frame);
    // The texture's declared size is set up only for the first frame or when the frame size
    // changes.
    if (currentFrame_->getWidth() != width_ || currentFrame_->getHeight() != height_ || !initialized_)
        initInternal(currentFrame_->getWidth(), currentFrame_->getHeight(), currentFrame_->getFormat(), 0, 0);
}

void VideoTextureProvider::load(LoadHint hint) {
    if (hint != LoadHint::OnAcquire)
        return;
    // Restarts the count by which update notices that the video is no longer loaded.
    framesSinceLoad_ = 0;
    // Plays left over when update stopped the video continue here, from the start of the file.
    if (remainingPlayCount_ != 0)
        playInternal(remainingPlayCount_, 0.0f);
    // The flag stays set after the video ends, so later loads do not start it again; only
    // setAutomaticPlayCount clears it here.
    if (automaticPlayCount_ != 0 && status_ == Status::Stopped && !autoplayStarted_) {
        autoplayStarted_ = true;
        playInternal(automaticPlayCount_, 0.0f);
    }
    // The default texture is chained only while no video frame exists; the first acquiring load
    // after one arrives unchains it.
    if (currentFrame_)
        chainedProvider.reset();
    else if (defaultTextureProvider_)
        chainedProvider = defaultTextureProvider_;
}

void VideoTextureProvider::update() {
    if (status_ == Status::Stopped)
        return;
    // After a load the next two updates see 0 and 1 and return; the third sees 2 and may stop the
    // video. At least two frames must also have been taken, so a video that is just starting is
    // left alone.
    const int32_t before = framesSinceLoad_++;
    if (before < 2 || framesRendered_ < 2)
        return;
    // Must come before stopStep, which zeroes the target and drops the stream. With a target of 3
    // and one play done, 2 remain for the next load; -1 stays -1.
    remainingPlayCount_ = playCountTarget_;
    if (playCountTarget_ > 0 && stream_)
        remainingPlayCount_ -= stream_->getPlayCount();
    stopStep();
}

void VideoTextureProvider::turnOff() {
    // stopStep throws when already stopped, so the status is checked first.
    if (status_ != Status::Stopped)
        stopStep();
}

// From lens version 102 on a cleared video stops and drops its last frame. Older lenses
// only lose the stream: their status, frame and callbacks stay as they were.
void VideoTextureProvider::clear() {
    Scene* scene = getScene();
    // A provider without a scene takes the older path below.
    if (scene && servicesOf(scene)->getExporterCoreVersion() >= FIRST_CORE_VERSION_CLEARING_FRAMES) {
        // The frame goes before stopStep, so it is already gone when the finished callback runs.
        currentFrame_.reset();
        if (status_ != Status::Stopped)
            stopStep();
        return;
    }
    stream_.reset();
    looping_ = false;
}

void VideoTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string VideoTextureProvider::toString() const {
    return "VideoTextureProvider, volume: " + NumberText::fixed(getVolume()) +
           ", currentPlayCount: " + std::to_string(getCurrentPlayCount()) +
           ", isReady: " + (isReady() ? "true" : "false") + ", videoStatus: " + statusName(status_);
}

void VideoTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // The full file record wins when present; otherwise the bare path is taken relative to the
    // context's base directory.
    if (context->hasValue(Keys::FILE_INFO))
        setFileInfo(context->readFileInfo(Keys::FILE_INFO, IO::FileInfo()));
    else
        setFileInfo(IO::FileInfo(context->readFilename(Keys::FILE_PATH, ""), context->getBaseDirectoryPath(), 0));
    setVolume(context->readFloat(Keys::VOLUME));
    // A record without a count gives -1, so the video starts at the first acquiring load and
    // repeats without a limit.
    setAutomaticPlayCount(context->readInt32(Keys::AUTOMATIC_PLAY_COUNT, -1));
    if (context->hasValue(Keys::DEFAULT_TEXTURE)) {
        context->begin(Keys::DEFAULT_TEXTURE);
        std::shared_ptr<Serialization::ISerializable> object;
        try {
            object = context->deserializeSerializable(nullptr);
        } catch (...) {
            // The nested record must be closed on failure too, or the context would stay inside
            // it.
            context->end();
            throw;
        }
        context->end();
        // A missing object or one that is not a texture provider leaves the present default in
        // place.
        if (auto provider = std::dynamic_pointer_cast<TextureProvider>(object))
            defaultTextureProvider_ = std::move(provider);
    }
}

void VideoTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeFileInfo(Keys::FILE_INFO, getFileInfo());
    // The path is written beside the file record, though read uses it only when that record is
    // absent.
    context->writeFilename(Keys::FILE_PATH, getFileInfo().name);
    // While a stream exists this saves the stream's own volume rather than the stored one.
    context->writeFloat(Keys::VOLUME, getVolume());
    context->writeInt32(Keys::AUTOMATIC_PLAY_COUNT, automaticPlayCount_);
    if (defaultTextureProvider_)
        context->writeSerializable(Keys::DEFAULT_TEXTURE, defaultTextureProvider_.get());
}

}  // namespace BV::Diorel::Resources
