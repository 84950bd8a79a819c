/*
 * Drives one detection at a time from the caller's input to the completion callbacks.
 * detectWithCompletion picks the synchronous or the queued route; both go through
 * prepareForDetection, which tries a texture first and an image second, and then
 * detectCentralFaceRegion, which calls the concrete detector and maps its result. On the queued
 * route the preparation still runs on the calling thread, and with asynchronous texture reads it
 * leaves the GPU conversion to a getter that the worker runs behind a fence. detectionInProgress_
 * and releasePending_ together close the gate that isReady reports, so a detection asked for
 * meanwhile completes with an empty result.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"

#include <string>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Experiment.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/FenceSyncObject.h"
#include "Src/OpenGL/OpenGLContextScope.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionHelpers.h"
#include "Src/Image/Formats/ColorSpace.h"

namespace BV::Tracking::Face {

namespace {

constexpr const char* WORKER_NAME = "BVFaceDetector";

// A fence inserted on the caller's thread, waited for by the GPU of the
// detector's context before it reads the caller's texture.
using SharedFence = std::shared_ptr<FenceSyncObject>;

SharedFence makeFence() {
    // The flush submits the fence to the GPU, without which another context could wait for a
    // command that was never sent. The deleter removes the sync object even when the conversion
    // holding it never runs.
    return SharedFence(new FenceSyncObject(FenceSyncObject::create(FenceSyncObject::FlushMode::Flush)),
                       [](FenceSyncObject* fence) {
                           fence->remove();
                           delete fence;
                       });
}

// Waits for the fence in the detector's context, which stays current until the scope ends.
class FencedScope {
public:
    // Without a fence nothing is switched, and the conversion runs in whatever context the calling
    // thread has current. With one, the detector's context has to be current before the wait,
    // because the wait orders the commands of the context it is issued in.
    FencedScope(const SharedFence& fence, OpenGL::Context context) {
        if (!fence)
            return;
        if (!context)
            throw Exception("N\\A");
        scope_.emplace(context);
        fence->gpuWait(true);
        fence->remove();
    }

private:
    std::optional<OpenGL::OpenGLContextScope> scope_;
};

// The byte count per pixel doubles as the channel count handed to the convertor, so a colour space
// that reports 0 is refused before a picture is allocated.
int channelsOf(::BV::ColorSpace colorSpace) {
    const int channels = bytesPerPixelOfColorSpace(colorSpace);
    if (channels == 0)
        throw Exception("FaceFeatureDetectorBase: the detection picture's colour space " +
                        std::to_string(static_cast<int>(colorSpace)) + " has no channels");
    return channels;
}

// An odd number of quarter turns makes 640 by 480 into 480 by 640; even turns and mirrors keep the
// size.
Size<int> swappedIfTurned(Size<int> size, RectTransform orientation) {
    return orientation.swapsAxes() ? Size<int>{size.height, size.width} : size;
}

}  // namespace

FaceFeatureDetectorBase::FaceFeatureDetectorBase(DetectionQuality quality, OpenGL::Context openGLContext,
                                                 std::shared_ptr<Experiment::ExperimentProvider> experimentProvider)
    : openGLContext_(openGLContext), experimentProvider_(std::move(experimentProvider)), quality_(quality) {
    // Reads the member, because the parameter has already been moved from.
    updateExperiments(experimentProvider_);
}

FaceFeatureDetectorBase::~FaceFeatureDetectorBase() {
    // Has to be the synchronous form: the deferred one calls shared_from_this, which cannot work
    // in a destructor. Virtual calls made from here reach the base versions, so a derived
    // detector's own clearOpenGLResources is not run by this release.
    releaseOpenGLResources(true);
    if (openGLContext_) {
        {
            // The core context object is dropped while its GL context is current, and the inner
            // block ends the scope before the GL context itself is deleted.
            OpenGL::OpenGLContextScope scope(openGLContext_);
            BrevantCoreContext::deleteContextForEglContext(openGLContext_);
        }
        OpenGL::deleteOpenGLContext(openGLContext_);
    }
}

void FaceFeatureDetectorBase::updateExperiments(const std::shared_ptr<Experiment::ExperimentProvider>& provider) {
    using namespace Experiment;
    // Either of the two switches is enough. Unlike the neural detection switch they are read again
    // on each call, so a later provider can change the flag; it takes effect from the next
    // preparation.
    asyncTextureReadEnabled_ =
        (provider && getBoolOrDefault(provider.get(), AsyncTrackingExperiment::NAME,
                                      AsyncTrackingExperiment::FaceDetectAsyncTextureReadParameter)) ||
        getBoolOrDefault(provider.get(), NNFaceDetectionExperiment::NAME,
                         NNFaceDetectionExperiment::asyncTextureReadingParameter);
}

// A pending release counts as busy too, since a detection started then could use the convertor
// that the release is about to destroy.
bool FaceFeatureDetectorBase::isReady() const { return !detectionInProgress_ && !releasePending_; }

bool FaceFeatureDetectorBase::getFaceRectDetector(bool) { return true; }

void FaceFeatureDetectorBase::initializeDetector(Size<int>, bool) {}

// No bound means that params.scale alone decides the size of the detection picture.
std::optional<int> FaceFeatureDetectorBase::getDetectorUpperBoundSize() { return std::nullopt; }

bool FaceFeatureDetectorBase::handlesOrientation() { return false; }

bool FaceFeatureDetectorBase::prepareForAsyncDetection(const InternalData&) { return true; }

bool FaceFeatureDetectorBase::supportsDetectionOnTexture() { return false; }

bool FaceFeatureDetectorBase::forceUsingProvidedImage() const { return false; }

bool FaceFeatureDetectorBase::forceUsingProvidedTexture() { return false; }

// A detector that answers true to supportsDetectionOnTexture has to override this as well: a null
// texture makes prepareTextureForDetection throw as soon as a conversion is needed.
SharedTexture FaceFeatureDetectorBase::getTextureForDetection(Size<int>, ::BV::ColorSpace) { return nullptr; }

// Returning true makes a release during a detection block until the worker is done, and then has
// clearOpenGLResources called on the releasing thread.
bool FaceFeatureDetectorBase::holdsOpenGLResources() { return false; }

void FaceFeatureDetectorBase::clearOpenGLResources() {}

::BV::ColorSpace FaceFeatureDetectorBase::getPreferredColorSpace() { return ::BV::ColorSpace::Grayscale; }

void FaceFeatureDetectorBase::adjustFaceRectangles(std::vector<Rect<float>>&) const {}

bool FaceFeatureDetectorBase::supportsColorSpace(::BV::ColorSpace colorSpace) const {
    return std::find(supportedColorSpaces_.begin(), supportedColorSpaces_.end(), colorSpace) !=
           supportedColorSpaces_.end();
}

// detectionImage_ keeps ownership, and a new size or colour space destroys the previous picture.
// The raw pointer stays valid through a queued detection because a second one is turned away
// before it gets here.
ImageBase* FaceFeatureDetectorBase::getImageForDetection(Size<int> size, ::BV::ColorSpace colorSpace) {
    if (detectionImage_ && detectionImage_->width == size.width && detectionImage_->height == size.height &&
        detectionImage_->colorSpace == colorSpace)
        return detectionImage_.get();
    detectionImage_ = std::make_unique<ImageObjC>(size.width, size.height, colorSpace, false);
    return detectionImage_.get();
}

// Two convertors, because their GL objects are used in different contexts: the synchronous one in
// the caller's, the asynchronous one in the detector's. The choice follows the presence of a
// fence, so a queued detection without asynchronous reads still uses the synchronous one.
RGB2NV21Convertor* FaceFeatureDetectorBase::prepareConvertor(bool async) {
    std::unique_ptr<RGB2NV21Convertor>& convertor = async ? asyncConvertor_ : syncConvertor_;
    if (!convertor)
        convertor =
            std::make_unique<RGB2NV21Convertor>(RGB2NV21Convertor::Format::NV12, RGB2NV21Convertor::RenderTo::RG);
    return convertor.get();
}

void FaceFeatureDetectorBase::detectWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                                   SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                                   DetectionParams params, bool) {
    if (async)
        detectAsyncWithCompletion(input, std::move(onSuccess), std::move(onFailure), params);
    else
        detectSyncWithCompletion(input, std::move(onSuccess), std::move(onFailure), params);
}

FaceFeatureDetectorBase::InternalData FaceFeatureDetectorBase::prepareForDetection(
    const FaceFeatureDetectorInput& input, DetectionParams params, bool async) {
    InternalData data;
    data.params = params;
    // This size is in the caller's frame. The preparation that produces a new picture exchanges
    // its sides for an odd turn.
    data.params.targetSize = FaceDetectionHelpers::getTargetSizeForDetector(input, params, experimentProvider_.get(),
                                                                            getDetectorUpperBoundSize());
    // The order relies on prepareTextureForDetection returning false only before it has touched
    // data; otherwise the image route would exchange the sides of targetSize a second time.
    if (prepareTextureForDetection(input, data, async) || prepareImageForDetection(input, data, async))
        return data;
    const std::string message = "FaceFeatureDetectorBase: resulting texture and image are nullptr! Line 223";
    BV_LOG_ERROR("%s\n", message.c_str());
    throw Exception(message);
}

bool FaceFeatureDetectorBase::prepareTextureForDetection(const FaceFeatureDetectorInput& input, InternalData& data,
                                                         bool async) {
    if (!supportsDetectionOnTexture())
        return false;
    const SharedTexture& texture = input.getTexture();
    if (!texture)
        return false;
    DetectionParams& params = data.params;
    // The caller's own texture is used only when nothing has to change: same size, no orientation
    // unless the detector copes with it, a synchronous call and no forced conversion. targetSize
    // then keeps the caller's frame, which is what rectsInInputFrame tells mapFaceRectangles.
    if (texture->getWidth() == params.targetSize.width && texture->getHeight() == params.targetSize.height &&
        (params.orientation.code == 0 || handlesOrientation()) && !async && !forceUsingProvidedTexture()) {
        data.rectsInInputFrame = true;
        data.inputOrientation = params.orientation;
        data.input = FaceFeatureDetectorInput::ofTexture(texture);
        return true;
    }
    params.targetSize = swappedIfTurned(params.targetSize, params.orientation);
    const Size<int> target = params.targetSize;
    SharedTexture destination = getTextureForDetection(target, getPreferredColorSpace());
    if (!destination)
        throw Exception("FaceFeatureDetectorBase: the detector gave no texture to detect on");
    // The fence has to be made here, on the calling thread, so that it follows the commands
    // already issued there for the texture. A queued detection without asynchronous reads gets no
    // fence and is converted at once.
    SharedFence fence = async && asyncTextureReadEnabled_ ? makeFence() : nullptr;
    data.inputOrientation = RectTransform(data.inputOrientation.code ^ RectTransform::FLIP_Y);
    const RectTransform code =
        FaceDetectionHelpers::converterTransform(FaceDetectionHelpers::inverseTransform(params.orientation));
    const bool deferred = fence != nullptr;
    data.input = FaceFeatureDetectorInput(
        {}, [this, source = texture, destination, fence, code, target]() mutable -> SharedTexture {
            // openGLContext_ is read when the getter runs, not captured, because
            // detectAsyncWithCompletion may create the context only after this preparation. The
            // captured this stays alive through the reference that the queued task holds.
            FencedScope scope(fence, openGLContext_);
            RGB2NV21Convertor* convertor = prepareConvertor(fence != nullptr);
            convertor->setTransform(code);
            convertor->initialize(target.width, target.height, 1);
            convertor->renderTextureToNV21Textures(source->getTextureId(), destination->getTextureId(), 0,
                                                   RectTransformArray{});
            // Lets go of the caller's texture as soon as the conversion is issued. The getter is
            // therefore good for one run: a second would find source empty.
            source.reset();
            return destination;
        });
    // Without a fence the conversion has to happen now, while the calling thread still has its
    // context current.
    if (!deferred)
        data.input.getTexture();
    return true;
}

// Takes one of two routes into the same detection image: a GPU read-back when a texture is there,
// else a CPU conversion of the caller's image. When the detector insists on the image and there is
// none, it returns false and prepareForDetection throws.
bool FaceFeatureDetectorBase::prepareImageForDetection(const FaceFeatureDetectorInput& input, InternalData& data,
                                                       bool async) {
    DetectionParams& params = data.params;
    params.targetSize = swappedIfTurned(params.targetSize, params.orientation);
    const Size<int> target = params.targetSize;
    const ::BV::ColorSpace colorSpace = getPreferredColorSpace();
    const int channels = channelsOf(colorSpace);
    ImageBase* destination = getImageForDetection(target, colorSpace);
    const RectTransform orientation = params.orientation;
    const SharedTexture& texture = input.getTexture();
    if (texture && !forceUsingProvidedImage()) {
        SharedFence fence = async && asyncTextureReadEnabled_ ? makeFence() : nullptr;
        const bool deferred = fence != nullptr;
        const RectTransform code =
            FaceDetectionHelpers::converterTransform(FaceDetectionHelpers::inverseTransform(orientation));
        data.input = FaceFeatureDetectorInput(
            [this, source = texture, destination, fence, code, target, colorSpace,
             channels]() mutable -> const ImageBase* {
                FencedScope scope(fence, openGLContext_);
                RGB2NV21Convertor* convertor = prepareConvertor(fence != nullptr);
                convertor->setTransform(code);
                convertor->initialize(target.width, target.height, channels);
                // RGBA fills a single buffer. The other colour spaces use the two-plane read, with
                // data for the first plane, additionalData for the second and one row stride for
                // both.
                if (colorSpace == ::BV::ColorSpace::RGBA)
                    convertor->readTextureToRgbaBuffer(source, destination->data,
                                                       static_cast<int>(destination->bytesPerRow));
                else
                    convertor->readTextureToNV21Buffer(source, destination->data, destination->additionalData,
                                                       static_cast<int>(destination->bytesPerRow), -1);
                source.reset();
                return destination;
            },
            {});
        // As with textures, only a fenced read-back may wait for the worker; otherwise the pixels
        // are fetched before this method returns.
        if (!deferred)
            data.input.getImage();
        return true;
    }
    const ImageBase* image = input.getImage();
    if (!image)
        return false;
    // Made for the source's colour space; a camera that changes it gets a new one.
    if (!imageConvertor_ || imageConvertorSource_ != image->colorSpace) {
        // Only the source colour space is remembered, so a detector's preferred colour space has
        // to stay the same: a change would keep the old convertor, and the comparison below would
        // throw.
        imageConvertor_ = ImageConvertorBase::createImageConvertorForColorspaces(image->colorSpace, colorSpace);
        imageConvertorSource_ = image->colorSpace;
    }
    if (!imageConvertor_)
        throw Exception("FaceFeatureDetectorBase: no conversion from colour space " +
                        std::to_string(static_cast<int>(image->colorSpace)) + " to " +
                        std::to_string(static_cast<int>(colorSpace)));
    RectTransform code = FaceDetectionHelpers::converterTransform(FaceDetectionHelpers::inverseTransform(orientation));
    // With the neural switch on, the turn is the difference between the two rotations and the
    // mirror flags are dropped. The mask wraps negative values: an imageRotation of 0 with one
    // quarter turn gives -1, which becomes 3.
    if (Experiment::NNFaceDetectionExperiment::isEnabled(experimentProvider_.get()))
        code = RectTransform(
            static_cast<std::uint32_t>(params.imageRotation - static_cast<int>(orientation.quarterTurns())) &
            RectTransform::QUARTER_TURNS_MASK);
    const std::shared_ptr<const ImageBase> converted =
        imageConvertor_->convertImage(*image, code, ImageSize{target.width, target.height});
    // A missing result or a mismatch in size or colour space stops here, before the detection
    // image is filled.
    if (!converted || converted->width != destination->width || converted->height != destination->height ||
        converted->colorSpace != destination->colorSpace)
        throw Exception("FaceFeatureDetectorBase: the converted picture does not match the detection picture");
    destination->cloneData(*converted);
    // This conversion has already run on the calling thread, even for a queued detection, so the
    // worker reads the detection image and not the caller's.
    data.input = FaceFeatureDetectorInput::ofImage(destination);
    data.skipRegionMapping = true;
    return true;
}

FaceDetectorData FaceFeatureDetectorBase::detectCentralFaceRegion(InternalData data, bool async) {
    // The values needed for the mapping are taken out first, because data is moved into the
    // detector on the next call.
    const DetectionParams params = data.params;
    const bool rectsInInputFrame = data.rectsInInputFrame;
    const bool skipRegionMapping = data.skipRegionMapping;
    FaceDetectorData raw = detectFeaturesOnImageOrTexture(std::move(data), async);
    FaceDetectorData result;
    result.faces =
        FaceDetectionHelpers::mapFaceRectangles(std::move(raw.faces), params, rectsInInputFrame, skipRegionMapping);
    // The correction comes last, so it sees the sorted, filtered and capped list, and faces it
    // moves or resizes are not filtered again.
    adjustFaceRectangles(result.faces);
    result.classifierScore = raw.classifierScore;
    return result;
}

FaceDetectorData FaceFeatureDetectorBase::detectSync(const FaceFeatureDetectorInput& input, DetectionParams params) {
    // A busy detector answers with an empty result, which looks the same as a picture without
    // faces.
    if (!isReady())
        return {};
    detectionInProgress_ = true;
    try {
        FaceDetectorData result = detectCentralFaceRegion(prepareForDetection(input, params, false), false);
        detectionInProgress_ = false;
        return result;
    } catch (...) {
        // The flag is cleared on failure too; left set, it would make isReady false for good and
        // turn every later detection away.
        detectionInProgress_ = false;
        throw;
    }
}

void FaceFeatureDetectorBase::detectSyncWithCompletion(const FaceFeatureDetectorInput& input,
                                                       SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                                       DetectionParams params) {
    try {
        // The callback runs inside the try block, so an exception thrown by onSuccess itself also
        // reaches onFailure.
        onSuccess(detectSync(input, params));
    } catch (...) {
        onFailure(std::current_exception());
    }
}

void FaceFeatureDetectorBase::detectAsyncWithCompletion(const FaceFeatureDetectorInput& input,
                                                        SuccessCompletionType onSuccess,
                                                        FailureCompletionType onFailure, DetectionParams params) {
    try {
        if (!isReady()) {
            onSuccess(FaceDetectorData{});
            return;
        }
        detectionInProgress_ = true;
        // Created on first use with a single thread, so detections and releases run one after
        // another in the order they were queued. waitForAsyncDetectionToComplete and the release
        // depend on that.
        if (!workerPool_)
            workerPool_ = Threading::ThreadPool::createThreadPool(1, WORKER_NAME, Threading::ThreadPriority::Default,
                                                                  {true, true, 1.0});
        InternalData data = prepareForDetection(input, params, true);
        // The hook can call the detection off after the picture is prepared. Nothing has been
        // queued yet, so the flag is cleared here and the caller gets an empty result.
        if (!prepareForAsyncDetection(data)) {
            detectionInProgress_ = false;
            onSuccess(FaceDetectorData{});
            return;
        }
        // Must happen on the calling thread and before queueing: the new context is made from the
        // one current here, and the deferred getters read openGLContext_ on the worker. Plain
        // image input creates no context.
        if (!openGLContext_ && (input.getTexture() || data.input.hasTexture()))
            if (const OpenGL::Context current = OpenGL::getOpenGLContext())
                openGLContext_ = OpenGL::createOpenGLContext(current);
        // The queued task owns a reference, so the detector outlives the detection even when the
        // caller drops it meanwhile.
        std::shared_ptr<FaceFeatureDetectorBase> self = shared_from_this();
        auto shared = std::make_shared<InternalData>(std::move(data));
        workerPool_->runAsync([self = std::move(self), shared = std::move(shared), onSuccess = std::move(onSuccess),
                               onFailure = std::move(onFailure)]() mutable {
            std::exception_ptr error;
            FaceDetectorData result;
            try {
                // The scope ends with the try block, so the detector's context is in place for the
                // detection but not for the completion callbacks.
                OpenGL::OpenGLContextScope scope(self->openGLContext_);
                result = self->detectCentralFaceRegion(std::move(*shared), true);
            } catch (...) {
                error = std::current_exception();
            }
            // Cleared before the callbacks, so that a completion can start the next detection
            // straight away instead of finding the detector busy.
            self->detectionInProgress_ = false;
            if (error)
                onFailure(error);
            else
                onSuccess(std::move(result));
        });
    } catch (...) {
        detectionInProgress_ = false;
        onFailure(std::current_exception());
    }
}

// An empty task on the single worker thread finishes only after everything queued before it. The
// flag drops before the callbacks run, so a call made at that moment can return while a callback
// is still busy.
void FaceFeatureDetectorBase::waitForAsyncDetectionToComplete() {
    if (detectionInProgress_ && workerPool_)
        workerPool_->runSync([] {});
}

void FaceFeatureDetectorBase::runRelease() {
    // This convertor is made only after FencedScope has checked the context, so openGLContext_ is
    // set whenever there is something to destroy, and it is destroyed in the context it was used
    // in.
    if (asyncConvertor_) {
        OpenGL::OpenGLContextScope scope(openGLContext_);
        asyncConvertor_.reset();
    }
    // Reset last, because isReady starts accepting detections again from this point.
    releasePending_ = false;
}

void FaceFeatureDetectorBase::releaseOpenGLResources(bool synchronous) {
    // The synchronous convertor belongs to the caller's context, so it goes on the calling thread,
    // which needs that context current.
    syncConvertor_.reset();
    // The exchange lets one release through at a time; a second call during a pending one has
    // nothing further to do.
    if (releasePending_.exchange(true))
        return;
    // With no detection running, or no context or worker, nothing can be using the asynchronous
    // convertor, so the release runs at once on the calling thread.
    if (!openGLContext_ || !detectionInProgress_ || !workerPool_) {
        runRelease();
        clearOpenGLResources();
        return;
    }
    if (synchronous || holdsOpenGLResources()) {
        // Queued behind the running detection, so the convertor is destroyed only after its last
        // use, and the caller waits for that.
        workerPool_->runSync([this] { runRelease(); });
        if (holdsOpenGLResources())
            clearOpenGLResources();
        return;
    }
    // The deferred release holds its own reference, which keeps the detector alive until the
    // worker reaches the task. New detections are refused until then.
    workerPool_->runAsync([self = shared_from_this()] { self->runRelease(); });
}

}  // namespace BV::Tracking::Face
