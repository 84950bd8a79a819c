// Frame copies and saves of the texture asset: GPU copies, synchronous JPEG saves, and
// background saves whose read-back completes over the next frames, whose encoding runs
// on a utility worker and whose result reaches the script callbacks from the scene's
// per-frame update. Files of saves nobody collects are removed, not left in the cache.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Primitives/internal/MarkerFolder.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Primitives {

// Owned jointly by the pending record and the worker job, so either may go first. The mutex guards
// the two flags and the result.
struct Texture::SaveState {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    // Set by the texture's side and read by the job: nobody will collect the file any more.
    bool abandoned = false;
    FrameSaveResult result;
};

namespace {
// An image writer that refuses (or throws) counts as not saved.
Texture::FrameSaveResult encode(const ImageObjC& image, CompressionQuality::QualityLevel level, bool includeAlpha) {
    try {
        const std::string path =
            FileUtils::generateRandomFilepath(Utils::getUserDataCachePath(), includeAlpha ? "png" : "jpg");
        if (const_cast<ImageObjC&>(image).saveToFile(path, level))
            return {true, path};
        // A refused write may have left a partial file behind, so the path is removed before
        // reporting not saved.
        FileUtils::remove(path);
    } catch (const std::exception& error) {
        BV_LOG_ERROR("[Texture] Failed to save frame: %s\n", error.what());
    }
    return {};
}
}  // namespace

// Creates an empty native texture with the provider's size and format, wraps it in a new asset and
// has the graphics service copy the content over. Throws "No provider" on a texture without one.
std::shared_ptr<Texture> Texture::copyFrame() {
    Resources::TextureProvider& provider = requireProvider();
    Resolver* resolver = &Rendering::currentResolver();
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = provider.getWidth();
    descriptor.height = provider.getHeight();
    descriptor.format = provider.getColorspace();
    std::shared_ptr<Graphics::INativeTexture> native(resolver->createPlatformTexture(descriptor));
    if (!native)
        throw Exception("Couldn't create texture");
    auto copy = std::make_shared<Texture>(getScene(), std::move(native));
    // The wrapping comes first because copyTexture takes texture assets on both sides.
    // shared_from_this needs this object to be held by a shared_ptr already.
    Primitives::requireGraphics(getScene()).copyTexture(std::static_pointer_cast<Texture>(shared_from_this()), copy);
    return copy;
}

std::shared_ptr<Texture> Texture::textureOwningFile(const std::string& path) {
    auto make = requireProviderMaker(assetProviderMakers().fileTexture, "file texture");
    // ABSOLUTE, because the path is a full cache path and not one inside the lens. The final true
    // hands the file over to the provider.
    return std::make_shared<Texture>(
        getScene(), make(getScene(), IO::FileInfo(path, "", Serialization::FileLocation::ABSOLUTE), true));
}

// Reads the frame and writes it before returning, so the caller waits for both. Either step
// failing throws, and only a written file gets a texture.
std::shared_ptr<Texture> Texture::copyFrameToFileWithQuality(CompressionQuality::QualityLevel level) {
    Rendering::IGraphics& graphics = Primitives::requireGraphics(getScene());
    const std::string path = FileUtils::generateRandomFilepath(Utils::getUserDataCachePath(), "jpg");
    std::shared_ptr<ImageObjC> image = graphics.read(std::static_pointer_cast<Texture>(shared_from_this()), false);
    if (!image || !image->saveToFile(path, level)) {
        FileUtils::remove(path);
        throw Exception("Couldn't create texture");
    }
    return textureOwningFile(path);
}

std::shared_ptr<MarkerAsset> Texture::createMarkerAsset() {
    // The folder first: a frame that cannot be read leaves it, empty, in the cache. The
    // frame's cache file goes with its texture; the marker keeps its own copy.
    const auto& makers = assetProviderMakers();
    auto makeMarker = requireProviderMaker(makers.markerFolder, "marker");
    const std::string folder = FileUtils::generateRandomFilepath(Utils::getUserDataCachePath(), "");
    createMarkerFolder(folder);
    // Kept in a named local until fillMarkerFolder has run: letting the texture go earlier would
    // remove the file that is about to be copied.
    const std::shared_ptr<Texture> frame = copyFrameToFileWithQuality(CompressionQuality::QualityLevel::LowQuality);
    const IO::FileInfo* frameFile = requireProviderMaker(makers.textureFile, "texture file")(*frame->getProvider());
    // A provider that names no file yields an empty path, which is passed on to fillMarkerFolder
    // as it is.
    const std::string framePath = frameFile ? frameFile->getFullPath() : std::string();
    fillMarkerFolder(folder, framePath);
    auto provider = makeMarker(getScene(), IO::FileInfo(folder, "", Serialization::FileLocation::ABSOLUTE));
    return std::make_shared<MarkerAsset>(getScene(), BV::uid(), std::move(provider));
}

// Starts a save and returns without waiting. The two checks below fail at once through onFailure,
// inside this call; later failures arrive from processPendingFutures. Either callback may be null.
void Texture::copyFrameToFileWithQualityAsync(SuccessCallback onSuccess, FailureCallback onFailure,
                                              CompressionQuality::QualityLevel level, bool includeAlpha) {
    if (!provider_) {
        BV_LOG_ERROR("Trying to copy a texture which has no control\n");
        if (onFailure)
            (*onFailure)();
        return;
    }
    if (provider_->acquire(Resources::NoArgs(), true).status != Resources::LoadStatus::Loaded) {
        BV_LOG_ERROR("Trying to copy a texture to file that isn't loaded\n");
        if (onFailure)
            (*onFailure)();
        return;
    }
    // The read-back holds only a weak reference, so a waiting save does not keep the texture
    // alive. The lambda is mutable because it moves the callbacks on, which makes it good for one
    // call.
    std::weak_ptr<Texture> weak = std::static_pointer_cast<Texture>(shared_from_this());
    Primitives::requireGraphics(getScene())
        .readAsync(weak.lock(), [weak, level, includeAlpha, onSuccess = std::move(onSuccess),
                                 onFailure = std::move(onFailure)](std::shared_ptr<ImageObjC> image) mutable {
            // A texture released meanwhile reports nothing and writes nothing.
            if (auto self = weak.lock())
                self->onReadBack(std::move(image), level, includeAlpha, std::move(onSuccess), std::move(onFailure));
        });
}

// Hands the image to a utility worker and records the save. A null image takes the same route and
// ends as not saved, so its failure is reported from the same place as an encoding failure.
void Texture::onReadBack(std::shared_ptr<ImageObjC> image, CompressionQuality::QualityLevel level, bool includeAlpha,
                         SuccessCallback onSuccess, FailureCallback onFailure) {
    auto state = std::make_shared<SaveState>();
    Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Utility)
        ->runAsync([state, image = std::move(image), level, includeAlpha]() mutable {
            FrameSaveResult result = image ? encode(*image, level, includeAlpha) : FrameSaveResult{};
            // The pixels are released before the lock is taken and before the save counts as done.
            image.reset();
            std::lock_guard lock(state->mutex);
            // Checked under the same lock that abandon takes, so exactly one side removes the
            // file: the job if the save was given up first, abandon if the job finished first.
            if (state->abandoned && result.saved)
                FileUtils::remove(result.path);
            state->result = std::move(result);
            state->done = true;
            state->ready.notify_all();
        });
    // The job may already be finished here. Nothing is lost, because done stays set in the shared
    // state and the next pass reads it.
    pendingSaves_.push_back({std::move(onSuccess), std::move(onFailure), std::move(state)});
    // From now on the scene's update calls reach processPendingFutures, which reports the result.
    registration_.registerInSceneAsUseSceneEvents(getScene(), this);
}

// Never waits for the encoding. A save that is done loses its file here; one still running is only
// marked, and its job cleans up.
void Texture::abandon(PendingFrameSave& save) {
    std::lock_guard lock(save.state->mutex);
    save.state->abandoned = true;
    if (save.state->done && save.state->result.saved)
        FileUtils::remove(save.state->result.path);
}

void Texture::processPendingFutures(float timeout) {
    for (auto it = pendingSaves_.begin(); it != pendingSaves_.end();) {
        FrameSaveResult result;
        {
            std::unique_lock lock(it->state->mutex);
            // The deadline is taken afresh for each save, so 3 unfinished saves with a timeout of
            // 0.1 can take about 0.3 s. With 0, as update passes, the done flag is tested and the
            // loop moves on.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(timeout);
            if (!it->state->ready.wait_until(lock, deadline, [&] { return it->state->done; })) {
                ++it;
                continue;
            }
            result = it->state->result;
        }
        // The record leaves the list before its callback runs, so no save is reported twice. A
        // callback that adds a save is harmless to the loop, since list insertion keeps iterators
        // valid.
        PendingFrameSave save = std::move(*it);
        it = pendingSaves_.erase(it);
        std::shared_ptr<Texture> saved;
        if (result.saved) {
            try {
                // Once this succeeds the provider looks after the file. If it throws, the file is
                // removed here and the save is reported as failed.
                saved = textureOwningFile(result.path);
            } catch (const Exception& error) {
                BV_LOG_ERROR("[Texture] Failed to copy texture: %s\n", error.what());
                FileUtils::remove(result.path);
            }
        }
        if (saved) {
            // Without a success callback the new texture dies at the end of this pass, and its
            // file goes with it.
            if (save.onSuccess)
                (*save.onSuccess)(std::move(saved));
        } else if (save.onFailure) {
            (*save.onFailure)();
        }
    }
    // Stops the per-frame calls once nothing is pending; the next onReadBack registers again.
    if (pendingSaves_.empty())
        registration_.clear();
}

// Each save still encoding gets up to 2.5 s of its own, so n saves may hold the shutdown
// for up to n x 2.5 s.
void Texture::turnOff() {
    // Outstanding read-backs come first, because a save enters pendingSaves_ only in onReadBack
    // and the wait below covers just that list. Without a scene there is no service to ask.
    if (Rendering::IGraphics* graphics = getScene() ? servicesOf(getScene())->getGraphics() : nullptr)
        graphics->forceFinishReading();
    constexpr float SHUTDOWN_WAIT_SECONDS = 2.5f;
    for (PendingFrameSave& save : pendingSaves_) {
        // Two saves, one done after 1 s and one that never ends in time, wait about 1 + 2.5 = 3.5
        // s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(SHUTDOWN_WAIT_SECONDS);
        std::unique_lock lock(save.state->mutex);
        save.state->ready.wait_until(lock, deadline, [&] { return save.state->done; });
    }
    // The waiting is over, so a zero timeout is enough to report whatever finished.
    processPendingFutures(0.0f);
    if (pendingSaves_.empty())
        return;
    for (PendingFrameSave& save : pendingSaves_) {
        // Marked before the failure is reported, so a job ending later still removes its file.
        abandon(save);
        if (save.onFailure)
            (*save.onFailure)();
    }
    BV_LOG_ERROR("Texture: Failed to finish saving frames to file\n");
    pendingSaves_.clear();
}

}  // namespace BV::Diorel::Primitives
