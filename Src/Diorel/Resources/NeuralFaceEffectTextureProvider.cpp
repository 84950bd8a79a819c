/*
 * Runs a neural effect on the faces of a still picture and shows the outcome as a texture. The
 * calls build on each other: setInput stores the picture, trackFaces finds the faces and hands
 * their outlines to the effect, applyEffect picks an effect for a face index, and process computes
 * the result, which the next load uploads. The provider forwards to a shared Impl, whose work runs
 * inline or on a worker depending on the processing mode. Work items and completions hold weak
 * pointers to the Impl and the callbacks, so they do not keep a discarded provider alive.
 */
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/NeuralEffect/DuvazezovEffect.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key NUMBER_OF_FACES("numberOfFacesToTrack");
}  // namespace Keys

constexpr const char* GENERIC_ERROR = "N\\A";
constexpr const char* FACE_COUNT_ERROR = "Face count is out of range";
constexpr const char* POOL_NAME = "NeuralFaceEffectTextureProvider.ThreadPool";
// The middle of the effect engine's three device classes.
constexpr OE::TargetDeviceClass DEVICE_CLASS = static_cast<OE::TargetDeviceClass>(2);
// Recording states that take a fresh picture: a photo and a thumbnail restart tracking.
constexpr std::uint8_t PREVIEW = 0;
constexpr std::uint8_t VIDEO = 2;

[[noreturn]] void genericError() { throw Exception(GENERIC_ERROR); }

// Maps whatever is not Async to Sync; Impl::setProcessingMode has already refused values outside
// the two.
OE::NeuralEffect::ProcessingMode effectMode(ProcessingMode mode) {
    return mode == ProcessingMode::Async ? OE::NeuralEffect::ProcessingMode::Async
                                         : OE::NeuralEffect::ProcessingMode::Sync;
}

bool restartsTracking(const Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    // Without a scene, lens or delegates the state counts as VIDEO, so tracking goes on without a
    // restart. States 0 and 2 give false, and 1, for example, gives true.
    const std::uint8_t state = lens && lens->delegates ? lens->delegates->getRecordingState() : VIDEO;
    return state != PREVIEW && state != VIDEO;
}
}  // namespace

// Holds the state that the provider and its work items share. stateMutex guards the writes of the
// input picture and the face boxes as well as the calls to the tracker; resultMutex guards
// resultImage and resultReady. The work items leave nativeTexture and loadStatus alone, so those
// two need no lock against the worker. Neither mutex is recursive, so no callback may run while
// one is held.
class NeuralFaceEffectTextureProvider::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(Scene* scene);
    virtual ~Impl() = default;

    void setInput(const std::shared_ptr<Primitives::Texture>& texture);
    void setProcessingMode(ProcessingMode mode);
    void setNumberOfFacesToTrack(std::int32_t count);
    void trackFaces(std::shared_ptr<Callback> onFinished);
    // Returns a copy made under the lock, since a worker may be replacing the list. Each entry is
    // x, y, width, height.
    std::vector<glm::vec4> boxes() const {
        std::lock_guard lock(stateMutex);
        return trackedFaceBoxes;
    }
    void computeLandmarks(std::int32_t faceIndex, std::shared_ptr<LandmarksCallback> callback);
    void registerEffect(const std::string& name, const std::shared_ptr<Primitives::BinAsset>& asset);
    void unregisterEffect(const std::string& name);
    void applyEffect(std::int32_t faceIndex, const std::string& name);
    void removeEffect(std::int32_t faceIndex);
    void process(std::shared_ptr<Callback> onFinished);
    // Uploads a finished picture, when there is one (`uploaded` tells); the current texture.
    Graphics::INativeTexture* upload(bool& uploaded);
    void clear();

    Scene* scene;
    std::unique_ptr<Tracking::Face::AdvancedTrackerWrapper> faceTracker;
    std::shared_ptr<Threading::ThreadPool> workerPool;
    std::unique_ptr<OE::NeuralEffect::DuvazezovEffect> effect;
    cv::Mat inputImage;
    ProcessingMode processingMode = ProcessingMode::Sync;
    // Zero until read or a script sets it, and the tracker is told the same number at
    // construction.
    std::int32_t numberOfFacesToTrack = 0;
    std::vector<glm::vec4> trackedFaceBoxes;
    bool resultReady = false;
    cv::Mat resultImage;
    std::shared_ptr<Graphics::INativeTexture> nativeTexture;
    mutable std::mutex stateMutex;
    std::mutex resultMutex;
    // These three members own the callbacks while the work items refer to them weakly. A newer
    // request of the same kind replaces the pointer, so an older item still under way ends without
    // a call unless something else owns its callback.
    std::shared_ptr<Callback> trackFacesCallback;
    std::shared_ptr<Callback> processCallback;
    std::shared_ptr<LandmarksCallback> landmarksCallback;
    LoadStatus loadStatus = LoadStatus::Idle;

private:
    // Inline in Sync mode (failures reach the caller); on the worker in Async mode, where a
    // failure ends the item with a log and no callback.
    void run(std::function<void()> item);
    // Checks against the boxes of the latest trackFaces, so call it with stateMutex held. With two
    // boxes, 0 and 1 pass; a negative index is refused before the cast could turn it into a huge
    // one.
    bool faceIndexValid(std::int32_t faceIndex) const {
        return faceIndex >= 0 && static_cast<std::size_t>(faceIndex) < trackedFaceBoxes.size();
    }
};

NeuralFaceEffectTextureProvider::Impl::Impl(Scene* owner) : scene(owner) {
    Threading::ThreadPool::Config config;
    config.syncOnCaller = false;
    config.systemQueueAllowed = false;
    config.idleTimeout = 1e9;
    workerPool = Threading::ThreadPool::createThreadPool(1, POOL_NAME, Threading::ThreadPriority::Default, config);
    effect = std::make_unique<OE::NeuralEffect::DuvazezovEffect>(DEVICE_CLASS);
    effect->setCacheDirectory(Utils::getCachePath());
    std::lock_guard lock(stateMutex);
    effect->setProcessingMode(effectMode(processingMode));
    faceTracker = std::make_unique<Tracking::Face::AdvancedTrackerWrapper>(
        static_cast<Tracking::TrackingMode>(NeuralFaceEffectConstants::FAST_TRACKING), nullptr);
    faceTracker->setNumberOfFacesToTrack(numberOfFacesToTrack);
    faceTracker->addTrackingRequirement(1);
}

void NeuralFaceEffectTextureProvider::Impl::run(std::function<void()> item) {
    // The mode is read when the work is handed over. Items queued before a switch to Sync still
    // finish on the worker, and stateMutex keeps their tracker calls apart from the inline ones.
    if (processingMode == ProcessingMode::Sync) {
        item();
        return;
    }
    workerPool->runAsync([item = std::move(item)] {
        try {
            item();
        } catch (const std::exception& error) {
            BV_LOG_ERROR("[NeuralFaceEffectTextureProvider] work item failed: %s\n", error.what());
        }
    });
}

void NeuralFaceEffectTextureProvider::Impl::setInput(const std::shared_ptr<Primitives::Texture>& texture) {
    // The provider has to report RGBA8 here, because the conversion below expects four channels of
    // one byte.
    if (!texture || !texture->getProvider() || texture->getProvider()->getColorspace() != Format::RGBA8)
        genericError();
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    // The read-back happens before the lock is taken, so a worker is not held up by it. Without a
    // scene or graphics the image stays null and the call fails.
    std::shared_ptr<ImageObjC> image = graphics ? graphics->read(texture, false) : nullptr;
    if (!image)
        genericError();
    std::lock_guard lock(stateMutex);
    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image.get(), false);
    cv::Mat converted;
    // The image's own colour order picks the conversion, and both ways end in three channels in
    // RGB order. The output is a fresh matrix, so pixels that earlier steps still refer to are not
    // overwritten.
    cv::cvtColor(pixels, converted, image->colorSpace == ColorSpace::BGRA ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB);
    inputImage = converted;
}

void NeuralFaceEffectTextureProvider::Impl::setProcessingMode(ProcessingMode mode) {
    if (mode != ProcessingMode::Sync && mode != ProcessingMode::Async)
        genericError();
    processingMode = mode;
    std::lock_guard lock(stateMutex);
    effect->setProcessingMode(effectMode(mode));
}

void NeuralFaceEffectTextureProvider::Impl::setNumberOfFacesToTrack(std::int32_t count) {
    // One unsigned comparison covers both ends: -1 becomes 4294967295 and is refused like a count
    // above MAX_FACES. Zero is allowed.
    if (static_cast<std::uint32_t>(count) > static_cast<std::uint32_t>(NeuralFaceEffectConstants::MAX_FACES))
        throw Exception(FACE_COUNT_ERROR);
    numberOfFacesToTrack = count;
    std::lock_guard lock(stateMutex);
    faceTracker->setNumberOfFacesToTrack(count);
}

void NeuralFaceEffectTextureProvider::Impl::trackFaces(std::shared_ptr<Callback> onFinished) {
    // Loading from the first call on, refused or not: a picture is on its way.
    if (loadStatus == LoadStatus::Idle)
        loadStatus = LoadStatus::Loading;
    if (!onFinished)
        ::BV::fail("missing onFinished callback");
    if (inputImage.empty() || inputImage.total() == 0)
        ::BV::fail("input matrix is empty");
    trackFacesCallback = std::move(onFinished);
    // Read at the time of the call: in Async mode the recording state may have changed before the
    // item runs.
    const bool restart = restartsTracking(scene);
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<Callback> callback = trackFacesCallback;
    run([weak, restart, callback] {
        std::shared_ptr<Impl> self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->stateMutex);
            // Checked again inside the item, because clear can release the picture between the
            // call and the worker's turn.
            if (self->inputImage.empty())
                genericError();
            if (restart)
                self->faceTracker->restartTracking();
            const FaceTrackingData data = self->faceTracker->trackImage(self->inputImage);
            // The old boxes go after trackImage has returned, so a tracker that throws leaves the
            // former list in place.
            self->trackedFaceBoxes.clear();
            std::vector<std::vector<cv::Point>> contours;
            for (const Landmarks& face : data.faceLandmarks) {
                const Rect<float> box = face.getBoundingBox();
                self->trackedFaceBoxes.emplace_back(box.x, box.y, box.width, box.height);
                // Box and outline are added in the same pass, so one face index means the same
                // face in trackedFaceBoxes and in the effect's data. Points are rounded to whole
                // pixels: 10.6 becomes 11.
                std::vector<cv::Point>& contour = contours.emplace_back();
                for (const glm::vec2& point : face.points)
                    contour.emplace_back(static_cast<int>(std::nearbyint(point.x)),
                                         static_cast<int>(std::nearbyint(point.y)));
            }
            // Still under the lock, so that boxes and outlines change together. With no face found
            // both lists are empty and applyEffect refuses whatever index it gets.
            self->effect->setData(self->inputImage, contours);
        }
        // The lock is released by now: a callback that asks for the face boxes takes stateMutex
        // itself and would otherwise deadlock.
        if (auto call = callback.lock())
            (*call)();
    });
}

void NeuralFaceEffectTextureProvider::Impl::computeLandmarks(std::int32_t faceIndex,
                                                             std::shared_ptr<LandmarksCallback> callback) {
    {
        // This block must end before run: in Sync mode the item executes inside this call and
        // locks stateMutex again. A bad index or a missing callback is reported to the caller in
        // both modes.
        std::lock_guard lock(stateMutex);
        if (!faceIndexValid(faceIndex) || !callback)
            genericError();
    }
    landmarksCallback = std::move(callback);
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<LandmarksCallback> target = landmarksCallback;
    run([weak, faceIndex, target] {
        std::vector<float> result;
        if (std::shared_ptr<Impl> self = weak.lock()) {
            cv::Mat picture;
            {
                // resultMutex is released before stateMutex is taken. process holds both in the
                // opposite order, so nesting them here could deadlock. Copying the matrix shares
                // the pixels and costs little.
                std::lock_guard lock(self->resultMutex);
                if (self->resultImage.empty())
                    genericError();
                picture = self->resultImage;
            }
            FaceTrackingData data;
            {
                std::lock_guard lock(self->stateMutex);
                // The result is a different picture from the one tracked before, so tracking
                // starts over. trackedFaceBoxes keeps the boxes of the input picture.
                self->faceTracker->restartTracking();
                data = self->faceTracker->trackImage(picture);
            }
            // The index counts among the faces found in the result. If there are fewer of them,
            // the callback still runs and receives an empty list.
            if (static_cast<std::size_t>(faceIndex) < data.faceLandmarks.size()) {
                const Landmarks& face = data.faceLandmarks[static_cast<std::size_t>(faceIndex)];
                // Guards the reads of the first LANDMARK_COUNT points and the divisions by the
                // size below.
                if (face.points.size() < NeuralFaceEffectConstants::LANDMARK_COUNT || face.size.width <= 0 ||
                    face.size.height <= 0)
                    genericError();
                const auto width = static_cast<float>(face.size.width);
                const auto height = static_cast<float>(face.size.height);
                // Appends x and y in turn, each as a share of the face's size field, which gives 2
                // * LANDMARK_COUNT numbers. A point at (320, 120) with a size of 640 x 480 adds
                // 0.5 and 0.25.
                for (std::size_t i = 0; i < NeuralFaceEffectConstants::LANDMARK_COUNT; ++i) {
                    result.push_back(face.points[i].x / width);
                    result.push_back(face.points[i].y / height);
                }
            }
        }
        if (auto call = target.lock())
            (*call)(result);
    });
}

void NeuralFaceEffectTextureProvider::Impl::registerEffect(const std::string& name,
                                                           const std::shared_ptr<Primitives::BinAsset>& asset) {
    std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    if (!file)
        genericError();
    // The effect receives a factory built from the file's name, not the loaded file object. The
    // file is acquired before the lock, so trackers and effects do not wait for it.
    auto factory = std::make_shared<ResourceFileFactory>(file->getFileName());
    std::lock_guard lock(stateMutex);
    effect->registerEffect(name, std::move(factory));
}

void NeuralFaceEffectTextureProvider::Impl::unregisterEffect(const std::string& name) {
    std::lock_guard lock(stateMutex);
    // An effect that reports failure for this name turns into an exception for the caller.
    if (!effect->unregisterEffect(name))
        genericError();
}

void NeuralFaceEffectTextureProvider::Impl::applyEffect(std::int32_t faceIndex, const std::string& name) {
    std::lock_guard lock(stateMutex);
    // The checks run from left to right, so the effect is not asked unless trackFaces has found
    // this face and an input is set. A refusal by the effect gives the same error.
    if (!faceIndexValid(faceIndex) || inputImage.empty() || !effect->applyEffectAsync(faceIndex, name))
        genericError();
}

void NeuralFaceEffectTextureProvider::Impl::removeEffect(std::int32_t faceIndex) {
    std::lock_guard lock(stateMutex);
    if (!faceIndexValid(faceIndex))
        genericError();
    effect->removeEffect(faceIndex);
}

void NeuralFaceEffectTextureProvider::Impl::process(std::shared_ptr<Callback> onFinished) {
    if (!onFinished)
        genericError();
    processCallback = std::move(onFinished);
    if (inputImage.empty())
        genericError();
    std::weak_ptr<Impl> weak = weak_from_this();
    std::weak_ptr<Callback> target = processCallback;
    // Captured with the request, so a later change of mode does not alter how this completion
    // treats a failure.
    const bool async = processingMode == ProcessingMode::Async;
    // Called without a lock, because the completion takes both mutexes and would deadlock if it
    // ran inside this call.
    effect->processAsync([weak, target, async](bool) {
        try {
            if (std::shared_ptr<Impl> self = weak.lock()) {
                // The one place that holds both mutexes: stateMutex comes first, for getResult,
                // then resultMutex, for storing the picture. Keep this order in new code.
                std::unique_lock state(self->stateMutex);
                std::lock_guard result(self->resultMutex);
                self->resultImage = self->effect->getResult();
                if (self->resultImage.empty())
                    genericError();
                // The effect is no longer needed, so others may go on, while resultMutex still
                // covers the flag. Both are free before the callback runs.
                state.unlock();
                self->resultReady = true;
            }
            // Throws std::bad_weak_ptr once the script's state has gone.
            if (auto call = target.lock())
                (*call)();
        } catch (const std::exception& error) {
            // On the effect's worker nothing would catch it: the completion ends with a log.
            if (!async)
                throw;
            BV_LOG_ERROR("[NeuralFaceEffectTextureProvider] processing failed: %s\n", error.what());
        }
    });
}

Graphics::INativeTexture* NeuralFaceEffectTextureProvider::Impl::upload(bool& uploaded) {
    uploaded = false;
    cv::Mat picture;
    {
        std::lock_guard lock(resultMutex);
        // Nothing new since the last upload: the caller gets the present texture, which is null
        // before the first picture.
        if (!resultReady)
            return nativeTexture.get();
        picture = resultImage;
        // Lowering the flag together with taking the picture means each finished picture is
        // uploaded once. The slower conversion then runs without the lock.
        resultReady = false;
    }
    if (picture.empty())
        genericError();
    cv::Mat flipped, rgba;
    // Code 0 flips top to bottom, so the first row becomes the last.
    cv::flip(picture, flipped, 0);
    // Keeps the order of the three channels and appends an opaque alpha; nothing is swapped,
    // despite the BGR in the constant's name.
    cv::cvtColor(flipped, rgba, cv::COLOR_BGR2BGRA);
    if (rgba.empty() || rgba.type() != CV_8UC4)
        genericError();
    // update receives a bare pointer without a row step, so the rows have to lie back to back.
    if (!rgba.isContinuous())
        rgba = rgba.clone();
    const auto width = static_cast<std::uint32_t>(rgba.cols);
    const auto height = static_cast<std::uint32_t>(rgba.rows);
    // A texture of the same size and format is refilled in place. Otherwise a new one is made
    // without pixels, and the update below fills it.
    if (!nativeTexture || nativeTexture->getWidth() != width || nativeTexture->getHeight() != height ||
        nativeTexture->getFormat() != Format::RGBA8) {
        Rendering::TextureCreationDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        descriptor.format = Format::RGBA8;
        nativeTexture.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
        if (!nativeTexture)
            genericError();
    }
    // Reached once a texture exists. The status then stays Loaded through later trackFaces calls,
    // which change it from Idle alone, until clear resets it.
    loadStatus = LoadStatus::Loaded;
    nativeTexture->update(rgba.data, 0);
    uploaded = true;
    return nativeTexture.get();
}

void NeuralFaceEffectTextureProvider::Impl::clear() {
    loadStatus = LoadStatus::Idle;
    nativeTexture.reset();
    {
        // The two mutexes are taken one after the other, never nested. Face count, processing mode
        // and registered effects survive a clear.
        std::lock_guard lock(stateMutex);
        inputImage.release();
        trackedFaceBoxes.clear();
    }
    std::lock_guard lock(resultMutex);
    resultReady = false;
    resultImage.release();
}

// The Impl has to be owned by a shared_ptr, or weak_from_this in its work items would yield an
// empty pointer.
NeuralFaceEffectTextureProvider::NeuralFaceEffectTextureProvider(Scene* scene)
    : TextureProvider(scene), impl_(std::make_shared<Impl>(scene)) {}

NeuralFaceEffectTextureProvider::~NeuralFaceEffectTextureProvider() = default;

void NeuralFaceEffectTextureProvider::setInput(const std::shared_ptr<Primitives::Texture>& texture) {
    impl_->setInput(texture);
}
void NeuralFaceEffectTextureProvider::setProcessingMode(ProcessingMode mode) { impl_->setProcessingMode(mode); }
ProcessingMode NeuralFaceEffectTextureProvider::getProcessingMode() const { return impl_->processingMode; }
void NeuralFaceEffectTextureProvider::setNumberOfFacesToTrack(std::int32_t count) {
    impl_->setNumberOfFacesToTrack(count);
}
std::int32_t NeuralFaceEffectTextureProvider::getNumberOfFacesToTrack() const { return impl_->numberOfFacesToTrack; }
void NeuralFaceEffectTextureProvider::trackFaces(std::shared_ptr<Callback> onFinished) {
    impl_->trackFaces(std::move(onFinished));
}
std::vector<glm::vec4> NeuralFaceEffectTextureProvider::getTrackedFaceBoundingBoxes() const { return impl_->boxes(); }
void NeuralFaceEffectTextureProvider::computeResultingPlainFaceLandmarks(std::int32_t faceIndex,
                                                                         std::shared_ptr<LandmarksCallback> callback) {
    impl_->computeLandmarks(faceIndex, std::move(callback));
}
void NeuralFaceEffectTextureProvider::registerEffect(const std::string& name,
                                                     const std::shared_ptr<Primitives::BinAsset>& asset) {
    impl_->registerEffect(name, asset);
}
void NeuralFaceEffectTextureProvider::unregisterEffect(const std::string& name) { impl_->unregisterEffect(name); }
void NeuralFaceEffectTextureProvider::applyEffect(std::int32_t faceIndex, const std::string& name) {
    impl_->applyEffect(faceIndex, name);
}
void NeuralFaceEffectTextureProvider::removeEffect(std::int32_t faceIndex) { impl_->removeEffect(faceIndex); }
void NeuralFaceEffectTextureProvider::process(std::shared_ptr<Callback> onFinished) {
    impl_->process(std::move(onFinished));
}

void NeuralFaceEffectTextureProvider::clear() { impl_->clear(); }

void NeuralFaceEffectTextureProvider::load(LoadHint) {
    // Remembered to tell a replaced texture from a refilled one: a refill keeps the size, so the
    // base needs no new initInternal.
    Graphics::INativeTexture* before = impl_->nativeTexture.get();
    // The worker sets the finished flag: only upload reads it, under its lock.
    bool uploaded = false;
    Graphics::INativeTexture* texture = impl_->upload(uploaded);
    // The base's size queries follow the uploaded picture.
    if (uploaded && (texture != before || !initialized_))
        initInternal(texture->getWidth(), texture->getHeight(), Format::RGBA8, 1, 1);
}

// Reports the Impl's status: Idle at first, Loading from trackFaces on, Loaded after an upload.
LoadStatus NeuralFaceEffectTextureProvider::getLoadStatus() const { return impl_->loadStatus; }

Graphics::INativeTexture* NeuralFaceEffectTextureProvider::acquireInternal() { return impl_->nativeTexture.get(); }

void NeuralFaceEffectTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // Checked and handed to the tracker like the script's setting.
    setNumberOfFacesToTrack(context->readInt32(Keys::NUMBER_OF_FACES, 0));
}

// Stores the type and the face count; input, processing mode and effects are not written and have
// to be set again.
void NeuralFaceEffectTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeInt32(Keys::NUMBER_OF_FACES, impl_->numberOfFacesToTrack);
}

void NeuralFaceEffectTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string NeuralFaceEffectTextureProvider::toString() const {
    const ProcessingMode mode = impl_->processingMode;
    const char* modeName = mode == ProcessingMode::Sync    ? "Sync"
                           : mode == ProcessingMode::Async ? "Async"
                                                           : "Undefined ProcessingMode";
    // The tracking mode is fixed text because the constructor always creates the tracker with
    // FAST_TRACKING.
    return "NeuralFaceEffectTextureProvider numberOfFaces: " + std::to_string(impl_->numberOfFacesToTrack) +
           ", processingMode: " + modeName + ", faceTrackingMode: Fast";
}

}  // namespace BV::Diorel::Resources
