/*
 * Runs one neural model over a whole input picture and serves the result as an RGBA texture. The
 * minimum side and the input must be set before the model, because setModel derives the engine's
 * input size from both. process then reads the input back, converts it to RGB and starts an
 * asynchronous run, whose completion updates loadStatus_ and calls the callback. acquireInternal
 * later uploads the engine's result into a texture it reuses while the size stays the same.
 * stateMutex_ is held while the input is replaced, the model registered, the output cleared or the
 * result uploaded.
 */
#include "Src/Diorel/Resources/NeuralQuorEffectTextureProvider.h"

#include <exception>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/NeuralEffect/ZaredadezEffect.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// read and write share these keys, so renaming one makes scenes saved earlier unreadable for that
// field.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key INPUT("input");
constexpr Serialization::Key MODEL("model");
constexpr Serialization::Key MIN_SIDE("minSide");
}  // namespace Keys

constexpr const char* GENERIC_ERROR = "N\\A";
// The middle device class, whatever the engine's own: its model settings are the ones used.
constexpr OE::TargetDeviceClass DEVICE_CLASS = static_cast<OE::TargetDeviceClass>(2);

// Being noreturn, it lets the checks below use a value straight after testing it, with no return
// statement of their own.
[[noreturn]] void genericError() { throw Exception(GENERIC_ERROR); }

bool validSide(std::uint32_t side) {
    return side >= NeuralQuorEffectConstants::MIN_SIDE && side <= NeuralQuorEffectConstants::MAX_SIDE;
}

// The shorter side becomes `minSide`, the longer one scales with it (truncated).
cv::Size effectInputSize(std::uint32_t width, std::uint32_t height, std::uint32_t minSide) {
    // The product comes before the division to keep precision: 1080x1920 with minSide 512 gives
    // 1920 * 512 / 1080 = 910, so 512x910. A square picture also lands here. Both dimensions must
    // be non-zero, which setModel checks before calling.
    if (width <= height)
        return {static_cast<int>(minSide), static_cast<int>(height * minSide / width)};
    return {static_cast<int>(width * minSide / height), static_cast<int>(minSide)};
}
}  // namespace

// Defined in the source file, so code that includes only the header sees an incomplete type.
class NeuralQuorEffectTextureProvider::Impl final : public OE::NeuralEffect::ZaredadezEffect {
public:
    Impl() : ZaredadezEffect(DEVICE_CLASS) {}
    ~Impl() override = default;
};

NeuralQuorEffectTextureProvider::NeuralQuorEffectTextureProvider(Scene* scene)
    : TextureProvider(scene), effect_(std::make_shared<Impl>()) {
    loadStatus_ = LoadStatus::Idle;
    effect_->setCacheDirectory(Utils::getCachePath());
}

NeuralQuorEffectTextureProvider::~NeuralQuorEffectTextureProvider() = default;

// Takes effect at the next setModel, since the engine's input size is computed only there. A
// refused value leaves the old one in place.
void NeuralQuorEffectTextureProvider::setMinSide(std::uint32_t side) {
    if (!validSide(side))
        genericError();
    minSide_ = side;
}

// Null is accepted here and refused later, when setModel or process needs the picture. A new input
// does not resize a model already registered.
void NeuralQuorEffectTextureProvider::setInput(std::shared_ptr<Primitives::Texture> texture) {
    std::lock_guard lock(stateMutex_);
    input_ = std::move(texture);
}

void NeuralQuorEffectTextureProvider::setModel(const std::shared_ptr<Primitives::BinAsset>& asset) {
    if (!asset)
        genericError();
    model_ = asset;
    std::shared_ptr<Primitives::BinFile> file = asset->acquire();
    if (!file)
        genericError();
    modelFileFactory_ = std::make_shared<ResourceFileFactory>(file->getFileName());
    {
        // Held from here on because input_ is read, and acquireInternal and clear use the same
        // engine under this mutex.
        std::lock_guard lock(stateMutex_);
        // The earlier model's name goes first, whatever follows.
        effect_->unregisterEffect(NeuralQuorEffectConstants::MODEL_NAME);
        if (!input_ || !input_->getProvider() || minSide_ == 0)
            genericError();
        const AcquireResult<Graphics::INativeTexture> acquired = input_->getProvider()->acquire();
        if (acquired.status != LoadStatus::Loaded || !acquired.resource)
            genericError();
        const std::uint32_t width = acquired.resource->getWidth(), height = acquired.resource->getHeight();
        // A zero dimension would become the divisor in effectInputSize.
        if (width == 0 || height == 0)
            genericError();
        effect_->setInputSize(effectInputSize(width, height, minSide_));
        // A load refused at its start would otherwise leave setModel as if it had succeeded.
        if (!effect_->registerEffect(NeuralQuorEffectConstants::MODEL_NAME, modelFileFactory_))
            genericError();
        effect_->activateEffect(NeuralQuorEffectConstants::MODEL_NAME);
    }
}

void NeuralQuorEffectTextureProvider::process(std::shared_ptr<Callback> callback) {
    if (!callback)
        genericError();
    processCallback_ = std::move(callback);
    const std::shared_ptr<NeuralQuorEffectTextureProvider> self = sharedAs<NeuralQuorEffectTextureProvider>();
    if (!self)
        throw std::bad_weak_ptr();
    // A provider that already holds a result stays Loaded, so the earlier picture remains
    // available during the new run.
    if (loadStatus_ != LoadStatus::Loaded)
        loadStatus_ = LoadStatus::Loading;
    if (!model_)
        fail("missing model");
    if (minSide_ == 0)
        fail("invalid min sides");
    const std::shared_ptr<Primitives::Texture> input = input_;
    if (!input)
        fail("missing input texture");
    if (!input->getProvider())
        genericError();
    const AcquireResult<Graphics::INativeTexture> acquired = input->getProvider()->acquire();
    // An input that is not ready is no error: no run starts, the callback is not called, and
    // process has to be called again.
    if (acquired.status != LoadStatus::Loaded || !acquired.resource) {
        loadStatus_ = LoadStatus::Loading;
        return;
    }
    // The acquired texture itself, read back as it is, shared (std::bad_weak_ptr when no
    // shared pointer owns it).
    const auto picture = std::make_shared<Primitives::Texture>(getScene(), acquired.resource->shared_from_this());
    // The conversion below expects four channels per pixel.
    if (!picture->getProvider() || picture->getProvider()->getColorspace() != Format::RGBA8)
        genericError();
    Rendering::IGraphics* graphics = getScene() ? servicesOf(getScene())->getGraphics() : nullptr;
    const std::shared_ptr<ImageObjC> image = graphics ? graphics->read(picture, false) : nullptr;
    if (!image)
        genericError();
    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image.get(), false);
    cv::Mat rgb;
    // The channel order of the read-back image picks the conversion; both drop alpha and leave
    // three-channel RGB.
    cv::cvtColor(pixels, rgb, image->colorSpace == ColorSpace::BGRA ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB);
    effect_->setInputImage(rgb);

    // processCallback_ is the owner kept here. If a later process call replaces it, a finishing
    // earlier run may find its target gone and then skips the call. The captured self, by
    // contrast, keeps the provider alive until the run ends.
    std::weak_ptr<Callback> target = processCallback_;
    effect_->processAsync([self, target](bool success) {
        // A failed run takes the picture away from the materials until a run succeeds.
        self->loadStatus_ = success ? LoadStatus::Loaded : LoadStatus::Idle;
        if (auto call = target.lock())
            (*call)(success);
    });
}

void NeuralQuorEffectTextureProvider::clear() {
    std::lock_guard lock(stateMutex_);
    effect_->clear();
    // The next acquireInternal then creates a fresh texture.
    outputTarget_.reset();
}

// The returned pointer stays owned by outputTarget_, so it is valid only until clear or a change
// of result size.
Graphics::INativeTexture* NeuralQuorEffectTextureProvider::acquireInternal() {
    std::lock_guard lock(stateMutex_);
    const cv::Mat result = effect_->getResult();
    if (result.empty())
        genericError();
    cv::Mat rgba;
    cv::cvtColor(result, rgba, cv::COLOR_RGB2RGBA);
    // cvtColor keeps the depth, so a floating-point result would arrive as CV_32FC4 and be refused
    // here instead of uploaded as bytes.
    if (rgba.empty() || rgba.type() != CV_8UC4)
        genericError();
    const auto width = static_cast<std::uint32_t>(rgba.cols), height = static_cast<std::uint32_t>(rgba.rows);
    if (!outputTarget_ || outputTarget_->getWidth() != width || outputTarget_->getHeight() != height ||
        outputTarget_->getFormat() != Format::RGBA8) {
        Rendering::TextureCreationDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        descriptor.format = Format::RGBA8;
        outputTarget_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
        if (!outputTarget_)
            genericError();
        // Runs only when the texture is recreated, as the size and format are otherwise unchanged.
        initInternal(width, height, Format::RGBA8, 1, 1);
    }
    // The freshly converted matrix is continuous, with rows of width * 4 bytes and no padding.
    outputTarget_->update(rgba.data, 0);
    return outputTarget_.get();
}

void NeuralQuorEffectTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    // Weak, so a pending reference does not keep a discarded provider alive; its callback then
    // does nothing.
    std::weak_ptr<Serialization::SerializableWithUID> weak =
        std::static_pointer_cast<Serialization::SerializableWithUID>(shared_from_this());
    context->readGenericReference(
        Keys::INPUT,
        [weak](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::dynamic_pointer_cast<NeuralQuorEffectTextureProvider>(weak.lock()))
                self->setInput(std::dynamic_pointer_cast<Primitives::Texture>(object));
        },
        Primitives::Texture::typeNameString);
    // setModel throws unless the input and minimum side are set, so this callback relies on
    // running after the input's and after the minSide read below. An object of another type casts
    // to null and is refused too.
    context->readGenericReference(
        Keys::MODEL,
        [weak](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::dynamic_pointer_cast<NeuralQuorEffectTextureProvider>(weak.lock()))
                self->setModel(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
        },
        Primitives::BinAsset::typeNameString);
    setMinSide(context->readUInt32(Keys::MIN_SIDE));
}

// Unset references are written as null.
void NeuralQuorEffectTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    context->writeReferenceGeneric(
        Keys::INPUT, std::shared_ptr<Serialization::SerializableWithUID>(input_ ? input_->shared_from_this() : nullptr),
        std::string(Primitives::Texture::typeNameString));
    context->writeReferenceGeneric(
        Keys::MODEL, std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Primitives::BinAsset::typeNameString));
    context->writeUInt32(Keys::MIN_SIDE, minSide_);
}

void NeuralQuorEffectTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
