/*
 * Applies a neural effect to a face: it crops the face upright out of the input, runs the model on
 * the crop and draws the result back over a copy of the input, together with the model's warp
 * field if there is one. onTrackingDataUpdated() has to come before render(), since it computes
 * the crop corners and angle and makes the targets. render() leaves the model's output in members
 * that postProcessWarp() then uploads and draws. loadNN() loads the model at once or on a worker
 * thread, and checkLoadingFinished() holds back both tracking and rendering until a worker load is
 * done.
 */
#include "Src/Diorel/Resources/BaseNeuralFaceEffectTextureProvider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/LensSharedResources.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/NeuralEffect/NeuralEffect.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key MODEL_ASSET("modelAsset");
constexpr Serialization::Key INPUT_TEXTURE("inputTexture");
constexpr Serialization::Key ASYNC_LOAD("asyncLoad");
}  // namespace Keys

constexpr const char* GENERIC_ERROR = "N\\A";
constexpr const char* POOL_NAME = "BaseNeuralFaceEffectTextureProvider";
constexpr int GLES3 = 3000;
// Float values packed into bytes sit around this middle value.
constexpr double BYTE_MIDDLE = 127.0;
// Halves the values so that 0..255 fits above the middle: 0 becomes byte 127, 200 becomes 227 and
// 256 reaches 255. Negative values survive down to -254.
constexpr float EFFECT_FLOAT_FACTOR = 0.5f;
constexpr float WARP_FLOAT_FACTOR = 255.0f;
// Top left, bottom left, top right, bottom right, with y up. roiCorners_ uses the same order.
constexpr Rendering::QuadCorners FULL_QUAD = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, 1), glm::vec2(1, -1)};
using Format = Graphics::INativeTexture::Format;

[[noreturn]] void genericError() { throw Exception(GENERIC_ERROR); }

// The last index is included: 42 to 47 averages six points. The caller has to make sure that the
// points exist.
glm::vec2 mean(const std::vector<glm::vec2>& points, std::size_t first, std::size_t last) {
    glm::vec2 sum(0.0f);
    for (std::size_t i = first; i <= last; ++i)
        sum += points[i];
    return sum / static_cast<float>(last - first + 1);
}

// Never returns null: a failed creation throws, so callers use the result directly.
std::shared_ptr<Graphics::INativeTexture> makeTarget(const cv::Size& size, Format format) {
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = static_cast<std::uint32_t>(size.width);
    descriptor.height = static_cast<std::uint32_t>(size.height);
    descriptor.format = format;
    // The crop and warp passes draw into it: other back ends make a plain texture shader-read only.
    descriptor.hints = Rendering::TextureCreationHints::RenderTarget;
    std::shared_ptr<Graphics::INativeTexture> made(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    if (!made)
        genericError();
    return made;
}

// Gives a native target the Texture form that read(), copyTexture() and the crop pass take. The
// wrapper belongs to this one target, so a new target needs a new wrapper, as in
// makeRenderTargets().
std::shared_ptr<Primitives::Texture> wrap(const std::shared_ptr<Graphics::INativeTexture>& target) {
    auto proxy = std::make_shared<ProxyTextureProvider>();
    auto texture = std::make_shared<Primitives::Texture>(nullptr, proxy);
    proxy->update(target);
    return texture;
}

// Each float v becomes the byte lrint(v * factor + 127), clamped to 0..255.
void uploadByteEncoded(const cv::Mat& values, float factor, Graphics::INativeTexture& target) {
    if (values.depth() != CV_32F)
        ::BV::fail("Source is not CV_32F");
    // The loop below walks the values as one run, so a matrix with gaps between its rows is cloned
    // into one without.
    const cv::Mat continuous = values.isContinuous() ? values : values.clone();
    const auto* source = continuous.ptr<float>();
    const std::size_t count = continuous.total() * static_cast<std::size_t>(continuous.channels());
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        const long rounded = std::lrint(static_cast<double>(source[i] * factor) + BYTE_MIDDLE);
        bytes[i] = static_cast<std::uint8_t>(std::clamp(rounded, 0L, 255L));
    }
    // The buffer holds one byte per channel value, so the channel count must match the target:
    // four for RGBA8, two for RG8.
    target.update(bytes.data(), 0);
}

// An upload reads a whole target: a smaller image would be read past its end.
void requireTargetSize(const cv::Mat& image, const Graphics::INativeTexture& target, const char* what) {
    if (static_cast<std::uint32_t>(image.cols) != target.getWidth() ||
        static_cast<std::uint32_t>(image.rows) != target.getHeight())
        ::BV::fail(std::string(what) + " size differs from the model input size");
}

Graphics::INativeTexture* acquired(const std::shared_ptr<Primitives::Texture>& texture) {
    const auto& provider = texture ? texture->getProvider() : nullptr;
    return provider ? provider->acquire().resource : nullptr;
}
}  // namespace

// Held by shared_ptr so that a worker job can refer to it weakly instead of to the provider.
class BaseNeuralFaceEffectTextureProvider::Impl final : public OE::NeuralEffect::NeuralEffect {
public:
    Impl() : NeuralEffect(static_cast<OE::TargetDeviceClass>(DeviceProperties::getTargetDeviceClass())) {}
    ~Impl() override = default;
};

BaseNeuralFaceEffectTextureProvider::BaseNeuralFaceEffectTextureProvider(Scene* scene)
    : TextureProvider(scene), config_(std::make_shared<Config>()), effect_(std::make_shared<Impl>()) {
    loadStatus_ = LoadStatus::Idle;
    effect_->setCacheDirectory(Utils::getCachePath());
    if (scene) {
        init(scene);
        renderingRegistration_.registerUseRendering(scene, this);
    }
}

BaseNeuralFaceEffectTextureProvider::~BaseNeuralFaceEffectTextureProvider() = default;

// loadingFinished_ is cleared first, so in async mode nothing renders with the new model before
// its load is done. A null asset unregisters the model and goes through clear(), which also pauses
// the provider.
void BaseNeuralFaceEffectTextureProvider::setModel(const std::shared_ptr<Primitives::BinAsset>& asset) {
    loadingFinished_ = false;
    if (asset) {
        loadNN(asset, asyncLoad_);
        return;
    }
    effect_->unregisterEffect(BaseNeuralFaceEffectConstants::MODEL_NAME);
    clear();
}

// Changes how the next setModel() loads; a model already registered is not loaded again.
void BaseNeuralFaceEffectTextureProvider::setAsyncLoad(bool async) {
    effect_->setAsyncLoad(async);
    asyncLoad_ = async;
}

// Stores the values as a single pixel with count channels, so three values become a 1 by 1 image
// of three channels. A null pointer removes the feature; a refused count throws and leaves an
// earlier feature of that name in place.
void BaseNeuralFaceEffectTextureProvider::setTypedArray(const std::string& name, const float* values,
                                                        std::size_t count) {
    if (!values) {
        features_.erase(name);
        return;
    }
    // An image holds at most 512 channels.
    if (count == 0 || count > BaseNeuralFaceEffectConstants::MAX_FEATURE_VALUES)
        genericError();
    const cv::Mat view(1, 1, CV_32FC(static_cast<int>(count)), const_cast<float*>(values));
    // The view only borrows the caller's memory, and the clone gives the feature its own copy.
    // Without it the entry would dangle once the caller's array is gone.
    features_[name] = view.clone();
}

// Takes a snapshot: the texture is read back now, and later changes to it reach the model only
// through another call. A null texture removes the feature.
void BaseNeuralFaceEffectTextureProvider::setTexture(const std::string& name,
                                                     const std::shared_ptr<Primitives::Texture>& texture) {
    if (!texture) {
        features_.erase(name);
        return;
    }
    Rendering::IGraphics* graphics = getScene() ? servicesOf(getScene())->getGraphics() : nullptr;
    if (!graphics)
        genericError();
    const std::shared_ptr<ImageObjC> image = graphics->read(texture, false);
    if (!image)
        genericError();
    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image.get(), false);
    cv::Mat ordered;
    // Colour features end up as BGR without alpha, whereas render() passes the crop as RGB. An
    // image with another channel count, such as one, keeps its layout.
    if (image->colorSpace == ColorSpace::BGRA)
        cv::cvtColor(pixels, ordered, cv::COLOR_BGRA2BGR);
    else if (pixels.channels() == 3)
        cv::cvtColor(pixels, ordered, cv::COLOR_RGB2BGR);
    else if (pixels.channels() == 4)
        cv::cvtColor(pixels, ordered, cv::COLOR_RGBA2BGR);
    else
        ordered = pixels;
    cv::Mat scaled;
    // Brings bytes to 0..1, for example 51 to 0.2. The conversion writes into a new matrix, so the
    // feature does not depend on the image that was read back.
    ordered.convertTo(scaled, CV_32F, 1.0 / 255.0);
    features_[name] = scaled;
}

// Created on first use. With one thread the jobs run one after another, so two loads do not
// register their models at the same time.
std::shared_ptr<Threading::ThreadPool> BaseNeuralFaceEffectTextureProvider::getThreadPool() {
    if (!workerPool_)
        workerPool_ = Threading::ThreadPool::createThreadPool(1, POOL_NAME, Threading::ThreadPriority::Default,
                                                              Threading::ThreadPool::Config());
    return workerPool_;
}

// The old model is unregistered before anything can fail, so after an exception no earlier model
// stays in use. model_ is also set before the checks, so write() still stores the asset. The input
// texture must be set beforehand, or the load throws.
void BaseNeuralFaceEffectTextureProvider::loadNN(const std::shared_ptr<Primitives::BinAsset>& asset, bool async) {
    effect_->unregisterEffect(BaseNeuralFaceEffectConstants::MODEL_NAME);
    model_ = asset;
    const std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    if (!file)
        genericError();
    modelFileFactory_ = std::make_shared<ResourceFileFactory>(file->getFileName());
    if (!input_)
        genericError();
    if (!async) {
        // Registration comes first because the size, position and scale read next are those of the
        // registered model.
        effect_->registerEffect(BaseNeuralFaceEffectConstants::MODEL_NAME, modelFileFactory_);
        *config_ = {effect_->getInputSize(), effect_->getTexturePosition(), effect_->getTextureScale()};
        notifyLoaded();
        return;
    }
    // A fresh promise per load: an earlier job still running completes only its own.
    auto loaded = std::make_shared<std::promise<void>>();
    // Replaces the future of an earlier load. A future taken from a promise does not block when
    // dropped, unlike one from std::async, so a running job is not waited for.
    loadingFuture_ = loaded->get_future();
    std::weak_ptr<Impl> weakEffect = effect_;
    std::shared_ptr<ResourceFileFactory> factory = modelFileFactory_;
    std::shared_ptr<Config> config = config_;
    // The job captures no pointer to the provider, only shared state and a weak reference to the
    // effect, so the provider can go away while the job waits in the queue.
    getThreadPool()->runAsync([weakEffect, factory, config, loaded] {
        try {
            const std::shared_ptr<Impl> effect = weakEffect.lock();
            if (!effect)
                return;
            effect->registerEffect(BaseNeuralFaceEffectConstants::MODEL_NAME, factory);
            *config = {effect->getInputSize(), effect->getTexturePosition(), effect->getTextureScale()};
            // Set last, after config is filled: a ready future is what lets checkLoadingFinished()
            // go on to code that reads the config.
            loaded->set_value();
        } catch (...) {
            // Carries the failure to the thread that polls, where get() throws it again.
            loaded->set_exception(std::current_exception());
        }
    });
}

// Runs inside setModel() for a synchronous load, and inside checkLoadingFinished() for an
// asynchronous one. Both the holder and the function in it may be empty.
void BaseNeuralFaceEffectTextureProvider::notifyLoaded() {
    if (loadingFinishedCallback_ && *loadingFinishedCallback_)
        (*loadingFinishedCallback_)();
}

// Polls with a wait of zero, so a frame never blocks on the worker. Once finished, it returns true
// at once until the next setModel() clears the flag.
bool BaseNeuralFaceEffectTextureProvider::checkLoadingFinished() {
    if (!asyncLoad_ || loadingFinished_)
        return true;
    if (!loadingFuture_.valid() || loadingFuture_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    // The spent future counts as absent: a failure is reported once.
    std::future<void> done = std::move(loadingFuture_);
    // Throws here if the job failed. loadingFinished_ then stays false with no future left, so
    // later calls return false until another model is loaded.
    done.get();
    loadingFinished_ = true;
    notifyLoaded();
    return true;
}

// Derives the crop square from the landmarks, in pixels with y down. Points up to index 54 are
// used.
void BaseNeuralFaceEffectTextureProvider::calculateROIandRotationAngle(const std::vector<glm::vec2>& p,
                                                                       float faceScale) {
    if (p.size() < BaseNeuralFaceEffectConstants::MIN_LANDMARKS)
        throw Exception("Insufficient amount of landmarks - " + std::to_string(p.size()));
    // Before any model the list is empty: unit scales, so a frame reaches the effect and
    // reports the missing model.
    static const std::vector<float> UNIT_SCALES(BaseNeuralFaceEffectConstants::TEXTURE_SCALE_COUNT, 1.0f);
    const std::vector<float>& k = config_->textureScale.empty() ? UNIT_SCALES : config_->textureScale;
    if (k.size() < BaseNeuralFaceEffectConstants::TEXTURE_SCALE_COUNT)
        throw Exception("Insufficient amount of texture scale values - " + std::to_string(k.size()));
    // In the common 68-point layout these ranges are the two eyes, and 48 and 54 are the corners
    // of the mouth.
    const glm::vec2 a = mean(p, 42, 47), b = mean(p, 36, 41);
    const glm::vec2 eyes = (a + b) * 0.5f;
    const glm::vec2 mouth = (p[48] + p[54]) * 0.5f;
    // Points from the mouth to the eyes. With a = (140, 100), b = (100, 100) and the mouth at
    // (120, 150), v is (0, -50). The quarter turn makes that (50, 0), which adds to the eye line
    // (40, 0), so u is (90, 0) and the angle is 0.
    const glm::vec2 v = eyes - mouth;
    // The eye line plus the mouth-to-eyes line turned by a quarter turn.
    const glm::vec2 u = (a - b) + glm::vec2(-v.y, v.x);
    rotationAngle_ = std::atan2(u.y, u.x);
    // Moves the centre from the eyes towards the mouth: a position of 5 goes halfway, to (120,
    // 125) in the example above, and 0 stays on the eyes.
    const glm::vec2 centre = eyes - 0.1f * config_->texturePosition * v;
    const float length = glm::length(u);
    // Unit direction of u. When eyes and mouth give no direction, the face is taken as level
    // instead of dividing by zero.
    const float c = length > 0.0f ? u.x / length : 1.0f, d = length > 0.0f ? u.y / length : 0.0f;
    // The corners of a square from -1 to 1, turned with the face. For a level face, c = 1 and d =
    // 0, they are (-1, -1), (-1, 1), (1, -1) and (1, 1), the order of FULL_QUAD in pixels with y
    // down.
    const std::array<glm::vec2, 4> r = {glm::vec2(d - c, -(c + d)), glm::vec2(-(c + d), c - d), glm::vec2(c + d, d - c),
                                        glm::vec2(c - d, c + d)};
    // Each corner has its own scale. With k = 30 throughout and faceScale = 2 the corners lie 60
    // pixels from the centre on each axis, a square of 120 pixels.
    for (std::size_t i = 0; i < 4; ++i)
        roiCorners_[i] = centre + k[i] * faceScale * r[i];
}

// faceFound_ and outputTarget_ are set in onTrackingDataUpdated(), so nothing is drawn before a
// tracked face has been seen.
bool BaseNeuralFaceEffectTextureProvider::canRender(const Rendering::IRenderer* renderer) const {
    return renderer && input_ && outputTarget_ && !paused_ && faceFound_;
}

void BaseNeuralFaceEffectTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (paused_)
        return;
    auto& face = parameters.faceParameters;
    // Requirements are only added and the face count only raised, so what others asked for stays.
    // Face index 1 needs two faces, and a count of 3 already present remains 3.
    face.requirementMask |= Tracking::Face::Parameters::Requirement::CANDIDE;
    face.numberOfFaces = std::max(face.numberOfFaces, static_cast<std::uint64_t>(faceIndex_) + 1);
}

void BaseNeuralFaceEffectTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    if (!checkLoadingFinished())
        return;
    if (!input_ || paused_ || !input_->getProvider())
        return;
    TextureProvider& provider = *input_->getProvider();
    const std::uint32_t width = provider.getWidth(), height = provider.getHeight();
    const Landmarks* face = frame && static_cast<std::size_t>(faceIndex_) < frame->getFaceLandmarkCount()
                                ? frame->getFaceLandmarks(static_cast<std::size_t>(faceIndex_))
                                : nullptr;
    // Without a face acquireInternal() hands out the input itself, so the provider takes over the
    // input's transform.
    if (!face || width == 0 || height == 0) {
        faceFound_ = false;
        setTransform(provider.getTransform());
        return;
    }
    // With a face the provider's own output is shown, which is drawn over the full quad and needs
    // no transform.
    setTransform(glm::mat3(1.0f));
    faceFound_ = true;
    // The length of the first row of the landmarks' rigid-body transform (pixels).
    const SimilarityTransform3D<float>& pose = face->rigidBodyTransform;
    const float scale =
        std::sqrt(pose.at(0, 0) * pose.at(0, 0) + pose.at(0, 1) * pose.at(0, 1) + pose.at(0, 2) * pose.at(0, 2));
    calculateROIandRotationAngle(face->points, scale);
    // Pixels to width units: y up, both axes in half input widths.
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // For 720 by 1280 the left edge becomes -1, the right edge 1, the top about 1.778 and the
    // bottom about -1.778. Equal units on both axes keep the square a square when it is rotated.
    for (glm::vec2& corner : roiCorners_)
        corner = {2.0f * corner.x / w - 1.0f, h / w - 2.0f * corner.y / w};
    // Made at the first frame with a face, when the input size and the model's config are known,
    // and kept until clear().
    if (!outputTarget_)
        makeRenderTargets(width, height);
}

// The crop, warp and float targets have the model's input size, the output that of the input
// texture. outputTarget_ is made after them, so if one of them fails it stays null and the next
// tracked frame tries again.
void BaseNeuralFaceEffectTextureProvider::makeRenderTargets(std::uint32_t width, std::uint32_t height) {
    const bool gles3 = OpenGL::getGLESVersion() >= GLES3;
    const cv::Size modelSize = config_->inputSize;
    cropTarget_ = makeTarget(modelSize, Format::RGBA8);
    // Without GLES 3 the warp field goes into bytes; postProcessWarp() looks at this format to
    // choose the upload.
    warpTarget_ = makeTarget(modelSize, gles3 ? Format::RG32F : Format::RG8);
    if (gles3) {
        floatResultTarget_ = makeTarget(modelSize, Format::RGBA32F);
        floatResultTexture_ = wrap(floatResultTarget_);
    }
    loadStatus_ = LoadStatus::Loaded;
    outputTarget_ = makeTarget({static_cast<int>(width), static_cast<int>(height)}, Format::RGBA8);
    outputTexture_ = wrap(outputTarget_);
    cropTexture_ = wrap(cropTarget_);
    warpTexture_ = wrap(warpTarget_);
    // Consumers read the size of what is drawn, not of a placeholder handed out before.
    initInternal(width, height, Format::RGBA8, 1, 1);
}

void BaseNeuralFaceEffectTextureProvider::render(Rendering::IRenderer& renderer) {
    if (!checkLoadingFinished() || !canRender(&renderer))
        return;
    TextureProvider& provider = *input_->getProvider();
    const float aspect = static_cast<float>(provider.getWidth()) / static_cast<float>(provider.getHeight());
    // The corners stay in width units: a second render of the same frame places the same quad.
    glm::vec2 centre(0.0f);
    for (const glm::vec2& corner : roiCorners_)
        centre += corner * 0.25f;
    // Corners 0 and 1 span one side, and the factor stretches that side to 2, the width of -1..1.
    // A side of 0.5 gives 4.
    const float k = 2.0f / glm::length(roiCorners_[0] - roiCorners_[1]);
    Rendering::QuadCorners corners = roiCorners_;
    // Turns width units into clip units on a copy: for 720 by 1280 the aspect is 0.5625, and the
    // top at 1.778 becomes 1.
    for (glm::vec2& corner : corners)
        corner.y *= aspect;
    const float cosine = std::cos(rotationAngle_), sine = std::sin(rotationAngle_);
    const glm::mat3 toWidthUnits(1.0f, 0.0f, 0.0f, 0.0f, 1.0f / aspect, 0.0f, -centre.x, -centre.y, 1.0f);
    // Matrices here are written column by column. The angle was measured with y down, so with y up
    // the face is tilted by the opposite angle, and turning by the positive angle sets it upright.
    const glm::mat3 rotation(cosine, sine, 0.0f, -sine, cosine, 0.0f, 0.0f, 0.0f, 1.0f);
    const glm::mat3 scaling(k, 0.0f, 0.0f, 0.0f, k, 0.0f, 0.0f, 0.0f, 1.0f);
    // Applied from right to left: clip to width units around the crop's centre, then upright, then
    // enlarged to fill -1..1. postProcessWarp() inverts the same matrix, so it is kept in a
    // member.
    cropTransform_ = scaling * rotation * toWidthUnits;

    cropPass_.process(&renderer, input_, cropTarget_, corners, cropTransform_, Primitives::BlendMode::Disabled, true);
    Rendering::IGraphics* graphics = getScene() ? servicesOf(getScene())->getGraphics() : nullptr;
    if (!graphics)
        genericError();
    const std::shared_ptr<ImageObjC> crop = graphics->read(cropTexture_, false);
    if (!crop)
        genericError();
    // Also marks that a first crop exists; until then acquireInternal() returns the blank texture.
    lastCropImage_ = crop;
    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(crop.get(), false);
    cv::Mat rgb;
    // The model gets three channels in RGB order; alpha is dropped, whichever order the read-back
    // has.
    cv::cvtColor(pixels, rgb, crop->colorSpace == ColorSpace::BGRA ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB);
    const std::unordered_map<std::string, cv::Mat> features(features_.begin(), features_.end());
    // Kept in members because postProcessWarp() works on both and may add an alpha channel to the
    // image in place.
    std::tie(resultImage_, warpField_) = effect_->process(rgb, features);
    postProcessWarp(renderer);
}

void BaseNeuralFaceEffectTextureProvider::postProcessWarp(Rendering::IRenderer& renderer) {
    Rendering::IGraphics* graphics = getScene() ? servicesOf(getScene())->getGraphics() : nullptr;
    if (!graphics)
        genericError();
    // The output starts as the unprocessed picture.
    graphics->copyTexture(input_, outputTexture_);
    // Four channels pass as they are and three get an alpha channel below; one or two are refused.
    const int channels = resultImage_.channels();
    if (channels == 1 || channels == 2)
        ::BV::fail("Unsupported number of channels: " + std::to_string(channels));
    if (channels == 3) {
        // Opaque in the image's own range: floats run 0..255 like bytes, so an alpha of 1
        // would leave the effect all but transparent.
        cv::Mat planes[4];
        cv::split(resultImage_, planes);
        // merge() needs planes of equal size and depth, so the alpha plane takes both from the
        // image.
        planes[3] = cv::Mat(resultImage_.size(), resultImage_.depth(), cv::Scalar(255));
        cv::merge(planes, 4, resultImage_);
    }
    requireTargetSize(resultImage_, *cropTarget_, "Effect image");
    // The byte paths upload into cropTarget_ again. The crop has been read back by now, so its
    // pixels can be overwritten.
    std::shared_ptr<Primitives::Texture> source = cropTexture_;
    glm::vec2 denormalisation(1.0f, 0.0f);
    if (resultImage_.depth() == CV_32F && floatResultTarget_) {
        const cv::Mat continuous = resultImage_.isContinuous() ? resultImage_ : resultImage_.clone();
        floatResultTarget_->update(continuous.data, 0);
        source = floatResultTexture_;
        // The float target holds 0..255, and this factor brings 255 to 1.
        denormalisation = {1.0f / 255.0f, 0.0f};
    } else if (resultImage_.depth() == CV_32F) {
        uploadByteEncoded(resultImage_, EFFECT_FLOAT_FACTOR, *cropTarget_);
        // Counterpart of the byte encoding: 2 is the inverse of EFFECT_FLOAT_FACTOR, and 0.5 is
        // about the middle, 127 / 255.
        denormalisation = {2.0f, 0.5f};
    } else {
        const cv::Mat continuous = resultImage_.isContinuous() ? resultImage_ : resultImage_.clone();
        cropTarget_->update(continuous.data, 0);
    }

    std::shared_ptr<Primitives::Texture> warp;
    const bool floatWarp = warpTarget_->getFormat() == Format::RG32F;
    // A model without a warp field leaves warp null, and the pass is then called without a warp
    // texture.
    if (warpField_.data && warpField_.total() != 0) {
        if (warpField_.channels() != 2)
            ::BV::fail("Unsupported number of warp channels: " + std::to_string(warpField_.channels()));
        requireTargetSize(warpField_, *warpTarget_, "Warp field");
        if (floatWarp) {
            if (warpField_.depth() != CV_32F)
                ::BV::fail("Source is not CV_32F");
            const cv::Mat continuous = warpField_.isContinuous() ? warpField_ : warpField_.clone();
            warpTarget_->update(continuous.data, 0);
        } else {
            uploadByteEncoded(warpField_, WARP_FLOAT_FACTOR, *warpTarget_);
        }
        warp = warpTexture_;
    }
    // Flip y (the read-back is top row first), then undo the crop.
    const glm::mat3 flip(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    // The rightmost factor, the flip, acts first. The middle of the crop, (0, 0), is untouched by
    // it and lands on the centre of the face square in the frame.
    const glm::mat3 back = glm::inverse(cropTransform_) * flip;
    cropPass_.processWarp(&renderer, source, denormalisation, warp, floatWarp, input_, outputTarget_, FULL_QUAD, back,
                          Primitives::BlendMode::Disabled, false);
}

// Pausing stops tracking requests, tracking updates and rendering. The input, the features and the
// config are kept, and dropping outputTarget_ is what makes a later, unpaused tracking update
// create the targets again.
void BaseNeuralFaceEffectTextureProvider::clear() {
    paused_ = true;
    outputTarget_.reset();
    cropTarget_.reset();
    warpTarget_.reset();
    floatResultTarget_.reset();
    outputTexture_.reset();
    cropTexture_.reset();
    model_.reset();
    modelFileFactory_.reset();
}

// Blank until a first crop has been read back, then the processed output while a face is tracked.
// When the face is lost or the provider is paused, the unprocessed input is handed out instead.
Graphics::INativeTexture* BaseNeuralFaceEffectTextureProvider::acquireInternal() {
    if (!lastCropImage_) {
        Infrastructure::SharedResources* shared = lensSharedResources(getScene());
        return shared ? acquired(shared->getPredefinedTexture(Infrastructure::PredefinedTexture::Blank)) : nullptr;
    }
    if (!paused_ && faceFound_ && outputTarget_)
        return outputTarget_.get();
    return acquired(input_);
}

void BaseNeuralFaceEffectTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // The callbacks hold the provider weakly, so a reference still waiting to be resolved does not
    // keep it alive. An object of another type casts to null and counts as no input or no model.
    std::weak_ptr<Serialization::SerializableWithUID> weak =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    // The input is read first so that it resolves first: the model's load needs it.
    context->readGenericReference(
        Keys::INPUT_TEXTURE,
        [weak](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::dynamic_pointer_cast<BaseNeuralFaceEffectTextureProvider>(weak.lock()))
                self->setInput(std::dynamic_pointer_cast<Primitives::Texture>(object));
        },
        Primitives::Texture::typeNameString);
    context->readGenericReference(
        Keys::MODEL_ASSET,
        [weak](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::dynamic_pointer_cast<BaseNeuralFaceEffectTextureProvider>(weak.lock()))
                self->setModel(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
        },
        Primitives::BinAsset::typeNameString);
    // A record without this key loads asynchronously.
    setAsyncLoad(context->readBool(Keys::ASYNC_LOAD, true));
}

// A missing model or input is written as a null reference. The features set through
// setTypedArray() and setTexture() are not part of the record.
void BaseNeuralFaceEffectTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeReferenceGeneric(
        Keys::MODEL_ASSET,
        std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Primitives::BinAsset::typeNameString));
    context->writeReferenceGeneric(
        Keys::INPUT_TEXTURE,
        std::shared_ptr<Serialization::SerializableWithUID>(input_ ? input_->shared_from_this() : nullptr),
        std::string(Primitives::Texture::typeNameString));
    context->writeBool(Keys::ASYNC_LOAD, asyncLoad_);
}

void BaseNeuralFaceEffectTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
