/*
 * Feeds frames of a source texture to a video writer and later answers scripts with textures made
 * from the finished files. startRecording creates the writer, writeFrame passes it each loaded
 * frame and has the first one saved as a still, and stopRecording moves the writer and its file
 * results into a pending request. processPendingFutures, run on updates and on turning off,
 * answers the requests whose files are ready. A recording is in progress exactly while writer_ is
 * set, whereas previewFuture_ survives stopping and lasts until the next start or a clear.
 */
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"

#include <chrono>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Common/Video/VideoWriter.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/OpenGL/GLProfilingScope.h"

namespace BV::Diorel::Components {

namespace {
// Both read and write use these keys and the type name, so changing one of them would stop
// components saved earlier from being read back.
constexpr Serialization::Key SOURCE_TEXTURE("SourceTexture");
constexpr Serialization::Key TEXTURE_SCALE("TextureScale");
constexpr const char* TEXTURE_TYPE = "Asset.Texture";
// Files this component makes live in the user-data cache folder.
constexpr std::int32_t CACHE_LOCATION = 2;

// NaN fails both comparisons and is refused along with 0 and anything above 1; exactly 1 passes.
bool validScale(float scale) { return scale > 0.0f && scale <= 1.0f; }

// Each wait gets the whole timeout of its own.
template <typename Future>
bool readyWithin(const Future& future, float seconds) {
    // The float duration needs an explicit cast to the clock's own ticks. A timeout of 0 gives a
    // deadline of now, which turns the wait into a poll. The future must be valid, since waiting
    // on an empty one is undefined.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(seconds));
    return future.wait_until(deadline) == std::future_status::ready;
}

// A missing callback is allowed; the failure then goes unreported to the script.
void postFailure(const std::shared_ptr<VideoRecorderComponent::OnFailedCallback>& onFailure) {
    if (onFailure)
        (*onFailure)();
}

// A script's function as a callback bound to its script state; null for none.
template <typename Callback>
std::shared_ptr<Callback> callbackOf(const std::shared_ptr<Scripting::ScriptCallback>& function) {
    return Callback::fromScript(Events::holdScriptFunction(function));
}
}  // namespace

VideoRecorderComponent::VideoRecorderComponent() = default;
VideoRecorderComponent::VideoRecorderComponent(const BV::uid& id) : Component(id) {}

// Requests that are still pending are dropped here without running either of their callbacks.
VideoRecorderComponent::~VideoRecorderComponent() { clearRecordings(); }

void VideoRecorderComponent::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    context->readGenericReference(
        SOURCE_TEXTURE,
        [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // An object that is not a texture, or a null one, casts to null and leaves the source
            // empty.
            source_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
        },
        TEXTURE_TYPE);
    // Unlike setTextureScale, a bad stored scale does not throw, so the rest of the loading can go
    // on.
    const float scale = context->readFloat(TEXTURE_SCALE, 1.0f);
    if (validScale(scale)) {
        textureScale_ = scale;
    } else {
        // A scale outside (0, 1] would make an empty or oversized video.
        BV_LOG_WARNING("VideoRecorderComponent: texture scale %f is outside (0, 1]; 1 is used\n", scale);
        textureScale_ = 1.0f;
    }
}

void VideoRecorderComponent::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    // Locking and storing again converts the weak pointer to the base type the context takes. A
    // texture that has already been destroyed gives an empty reference.
    std::weak_ptr<Serialization::SerializableWithUID> source = source_.lock();
    context->writeReferenceGeneric(SOURCE_TEXTURE, source, TEXTURE_TYPE);
    context->writeFloat(TEXTURE_SCALE, textureScale_);
}

Component* VideoRecorderComponent::copy(SceneObject* target,
                                        Serialization::ReferenceSerializationContext* context) const {
    // Only the source and the scale are carried over. The writer, the pending requests and the
    // preview stay behind, so a copy of a recording component starts idle.
    auto* clone = new VideoRecorderComponent(copyUid(context));
    registerCopy(target, clone);
    clone->source_ = source_;
    clone->setTextureScale(textureScale_);
    return clone;
}

std::string VideoRecorderComponent::toString() const {
    return Component::toString() + ", isRecording: " + (isRecording() ? "true" : "false");
}

void VideoRecorderComponent::onAwake() {
    setBaseUpdatePriority(VideoRecorderLimits::UPDATE_PRIORITY);
    // The scene reaches writeFrame through the IVideoFrameWriter interface, so the component is
    // registered under that type. Without a scene or an entity the registration is skipped.
    if (getScene() && getSceneEntity())
        getSceneEntity()->registerInScene<Infrastructure::IVideoFrameWriter>(getScene(), this);
}

void VideoRecorderComponent::setSourceTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    // The writer's frame size was computed from the current texture when recording started, so
    // another texture may not be swapped in until the writer is gone.
    if (isRecording())
        throw Exception("Can't change texture while recording");
    source_ = texture;
}

void VideoRecorderComponent::setTextureScale(float scale) {
    if (!validScale(scale))
        throw Exception("N\\A");
    textureScale_ = scale;
}

std::int32_t VideoRecorderComponent::scaled(std::uint32_t size) const {
    // The fraction is cut off, not rounded: a side of 721 at scale 0.5 is 360.5 and becomes 360.
    // The video and the preview both get their sizes from here.
    return static_cast<std::int32_t>(static_cast<float>(size) * textureScale_);
}

void VideoRecorderComponent::startRecording() {
    BV_LOG_INFO("Quorpables: starting recording\n");
    const auto source = source_.lock();
    if (!source)
        throw Exception("Trying to start recording but sourceTexture has not been specified");
    const LensContext* lens = getScene() ? servicesOf(getScene())->getLensContext().get() : nullptr;
    // A missing scene, lens, delegates object or factory does not throw. Each leaves the factory
    // null, so no writer is made in this call.
    auto factory = lens && lens->delegates ? lens->delegates->getVideoCodecFactory().lock() : nullptr;
    const VideoWriterMaker make = getVideoWriterMaker();
    if (factory && make)
        writer_ = make(*factory, Size<int>(scaled(source->getWidth()), scaled(source->getHeight())), std::string());
    // An empty future makes writeFrame take a new preview from the next loaded frame. Requests
    // already queued hold their own copy of the old one and are not affected.
    previewFuture_ = {};
    // Failure to get a writer is only logged, so a script has to check isRecording to learn of it.
    if (!writer_)
        BV_LOG_ERROR("VideoRecorderComponent: Unable to create video writer\n");
}

void VideoRecorderComponent::writeFrame() {
    if (!writer_)
        return;
    BV_GL_PROFILE_SCOPE();
    const auto source = source_.lock();
    if (!source) {
        // The writer is dropped before throwing, so the following frames return at the top instead
        // of throwing again.
        writer_.reset();
        throw Exception("Tried to write frame but sourceTexture has been deleted");
    }
    const std::shared_ptr<Resources::TextureProvider>& provider = source->getProvider();
    auto acquired = provider ? provider->acquire() : Resources::AcquireResult<Graphics::INativeTexture>{};
    // A texture that is not loaded yet costs only this frame: the recording goes on, and the
    // preview waits for the first loaded frame.
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource) {
        BV_LOG_DEBUG("Skipping recording frame because sourceTexture is not loaded");
        return;
    }
    const glm::mat3 transform = provider->getTransform();
    // The future becomes valid as soon as the save is queued, so this runs once per recording.
    // Without graphics the image is null and the save yields a failed result, which is still a
    // valid future and is not tried again.
    if (!previewFuture_.valid()) {
        Rendering::IGraphics* graphics = servicesOf(getScene())->getGraphics();
        std::shared_ptr<ImageObjC> first = graphics ? graphics->read(*acquired.resource, scaled(source->getWidth()),
                                                                     scaled(source->getHeight()), transform, false)
                                                    : nullptr;
        previewFuture_ = saveToFile(first);
    }
    // The provider keeps the texture; the writer draws it within the call.
    const std::shared_ptr<Graphics::INativeTexture> texture(provider, acquired.resource);
    // A failed write ends the recording. A later stopRecording then answers with failure, while
    // getPreviewTexture can still use the still that was saved.
    if (!writer_->write(texture, transform)) {
        BV_LOG_DEBUG("VideoRecorderComponent: Could not write texture. Resetting writer");
        writer_.reset();
    }
}

std::shared_future<VideoRecorderComponent::FileResult> VideoRecorderComponent::saveToFile(
    const std::shared_ptr<ImageObjC>& image) {
    // The job captures the shared pointer by value, which keeps the image alive until a worker has
    // run it. A missing image and a failed save both come back as a false result. The future is
    // shared because the component and several requests may read the same preview.
    const auto& pool = Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Utility);
    return pool
        ->runAsyncFuture([image]() -> FileResult {
            if (!image)
                return {false, std::string()};
            const std::string path = FileUtils::generateRandomFilepath(Utils::getUserDataCachePath(), "jpg");
            if (!image->saveToFile(path, CompressionQuality::LowQuality))
                return {false, std::string()};
            return {true, path};
        })
        .share();
}

void VideoRecorderComponent::stopRecording(const std::shared_ptr<OnSucceedCallback>& onSuccess,
                                           const std::shared_ptr<OnFailedCallback>& onFailure) {
    BV_LOG_INFO("Quorpables: stopping recording\n");
    if (isRecording() && previewFuture_.valid()) {
        PendingRequest request;
        request.onSuccess = onSuccess;
        request.onFailure = onFailure;
        // finish has to be called before the next line moves the writer away. The request then
        // keeps the writer alive while its file is being completed.
        request.video = writer_->finish();
        request.writer = std::move(writer_);
        // The preview is copied, not moved, so hasPreviewTexture and getPreviewTexture keep
        // working after the stop.
        request.preview = previewFuture_;
        writer_.reset();
        pending_.push_back(std::move(request));
        return;
    }
    if (!isRecording())
        BV_LOG_WARNING("Quorpables: tried to stop recording but none in progress\n");
    postFailure(onFailure);
}

void VideoRecorderComponent::getPreviewTexture(const std::shared_ptr<OnSucceedCallback>& onSuccess,
                                               const std::shared_ptr<OnFailedCallback>& onFailure) {
    BV_LOG_INFO("Quorpables: getting previewTexture");
    if (!previewFuture_.valid()) {
        postFailure(onFailure);
        return;
    }
    // The video future stays empty, which tells answer to return the still itself. Even when the
    // file is already written, the reply comes from a later processPendingFutures.
    PendingRequest request;
    request.onSuccess = onSuccess;
    request.onFailure = onFailure;
    request.preview = previewFuture_;
    pending_.push_back(std::move(request));
}

void VideoRecorderComponent::cancelRecording() {
    BV_LOG_INFO("Quorpables: canceling recording");
    if (isRecording()) {
        writer_.reset();
        return;
    }
    if (pending_.empty())
        return;
    // The latest request goes silently.
    pending_.back() = PendingRequest{};
    // The blanked entry stays in the list, and its futures are empty. Marking it done makes
    // processPendingFutures skip it instead of waiting on them.
    pending_.back().done = true;
}

// Both files must be ready, or get would block the scene. The video future can be read only once,
// so a request must not be answered twice.
void VideoRecorderComponent::answer(PendingRequest& request) {
    const FileResult preview = request.preview.get();
    std::shared_ptr<Resources::TextureProvider> previewProvider;
    // If a script asks for the preview and then stops the recording, both requests carry the same
    // path, and the second one reuses the provider made for the first.
    if (std::get<0>(preview) && previewProvider_ && previewProviderPath_ == std::get<1>(preview)) {
        previewProvider = previewProvider_;
    } else if (std::get<0>(preview)) {
        try {
            auto file = std::make_shared<Resources::FileTextureProvider>(
                getScene(), IO::FileInfo(std::get<1>(preview), std::string(), CACHE_LOCATION), false);
            file->setOwnsFile(true);
            previewProvider = std::move(file);
            // One owner per preview file: a second owner's end would delete the file under
            // the first, and every later request of the same preview would fail.
            previewProvider_ = previewProvider;
            previewProviderPath_ = std::get<1>(preview);
        } catch (const Exception& error) {
            // The preview provider stays null here. A request with a video can still succeed
            // without it, while a request for the preview alone ends in failure.
            BV_LOG_ERROR("[VideoRecorder] Failed to create preview texture: %s", error.what());
        }
    }
    std::shared_ptr<Resources::TextureProvider> result = previewProvider;
    if (request.video.valid()) {
        // The still must not stand in for the video: if the video failed, the result stays null
        // and the failure callback runs.
        result.reset();
        const FileResult video = request.video.get();
        if (std::get<0>(video)) {
            auto player = std::make_shared<Resources::VideoTextureProvider>(
                getScene(), IO::FileInfo(std::get<1>(video), std::string(), CACHE_LOCATION), previewProvider, true);
            player->setOwnsFile(true);
            result = std::move(player);
        }
    }
    if (!result) {
        postFailure(request.onFailure);
        return;
    }
    auto texture = std::make_shared<Primitives::Texture>(getScene(), result);
    if (request.onSuccess)
        (*request.onSuccess)(texture);
}

void VideoRecorderComponent::processPendingFutures(float timeout) {
    if (pending_.empty())
        return;
    bool waiting = false;
    // If a callback queues another request during this pass, the list keeps the current reference
    // valid and the loop also reaches the new entry.
    for (PendingRequest& request : pending_) {
        if (request.done)
            continue;
        // The video is waited for first, and the preview only once the video is ready. With a
        // timeout of 3 seconds one request can therefore hold the caller for almost 6. A request
        // that is not ready does not stop later ones, so answers may come out of order.
        if ((request.video.valid() && !readyWithin(request.video, timeout)) || !readyWithin(request.preview, timeout)) {
            waiting = true;
            continue;
        }
        // Done before it is answered: an answer that throws is not given again (its video is read).
        request.done = true;
        answer(request);
    }
    // Answered entries stay in the list, marked done, for as long as any other request is waiting.
    if (!waiting)
        pending_.clear();
}

void VideoRecorderComponent::clearRecordings() {
    writer_.reset();
    previewFuture_ = {};
    pending_.clear();
    // This gives up only the component's own share of the preview provider.
    previewProvider_.reset();
    previewProviderPath_.clear();
}

void VideoRecorderComponent::onTurnOff() {
    BV_LOG_INFO("Quorpables: finalizing %zd encodings\n", pending_.size());
    const auto start = std::chrono::steady_clock::now();
    // This blocks the calling thread, unlike the zero timeout used on updates.
    processPendingFutures(VideoRecorderLimits::TURN_OFF_WAIT_SECONDS);
    BV_LOG_INFO("Quorpables: finished finalizing encoding in %f seconds\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The list is already empty if nothing was left waiting, so entries are met here only when a
    // file was late. The state is cleared before the throw, so nothing unfinished stays behind.
    for (const PendingRequest& request : pending_) {
        if (!request.done) {
            clearRecordings();
            throw Exception("VideoRecorderComponent: Failed to finish writing videos after lens turn off");
        }
    }
    clearRecordings();
}

void VideoRecorderComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using S = VideoRecorderComponent;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<S, Component>("VideoRecorderComponent", INTERNAL);
    binder.addExternalMethod(
        "startRecording", [](S& s) { s.startRecording(); }, INTERNAL);
    binder.addExternalMethod(
        "stopRecording",
        [](S& s, Function onSuccess, Function onFailure) {
            s.stopRecording(callbackOf<OnSucceedCallback>(onSuccess), callbackOf<OnFailedCallback>(onFailure));
        },
        INTERNAL);
    binder.addExternalMethod(
        "cancelRecording", [](S& s) { s.cancelRecording(); }, INTERNAL);
    binder.addExternalMethod(
        "hasPreviewTexture", [](S& s) { return s.hasPreviewTexture(); }, INTERNAL);
    binder.addExternalMethod(
        "getPreviewTexture",
        [](S& s, Function onSuccess, Function onFailure) {
            s.getPreviewTexture(callbackOf<OnSucceedCallback>(onSuccess), callbackOf<OnFailedCallback>(onFailure));
        },
        INTERNAL);
    binder.addExternalMethod(
        "isRecording", [](S& s) { return s.isRecording(); }, INTERNAL);
    // The getter locks the weak reference, so a script reads null once the texture has been
    // destroyed.
    binder.addProperty(
        "sourceTexture", [](S& s) { return s.getSourceTexture().lock(); },
        [](S& s, std::shared_ptr<Primitives::Texture> texture) { s.setSourceTexture(texture); }, INTERNAL);
    binder.addProperty(
        "textureScale", [](S& s) { return s.getTextureScale(); }, [](S& s, float scale) { s.setTextureScale(scale); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
