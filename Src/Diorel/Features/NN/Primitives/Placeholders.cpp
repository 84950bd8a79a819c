/*
 * Each placeholder keeps its tensor in one shared float vector, and the cv::Mat header and the
 * script's Float32Array both point into that memory. The shape comes first, then init() sizes the
 * vector and builds the view, and for outputs in texture mode also creates a GPU texture behind a
 * proxy provider. After a run, updateMat() fills the vector, and updateTexture() turns it into
 * 8-bit pixels, uploads them and refreshes the proxy's transform. An input stores its transformer
 * inline, while an output only refers to one and uses its inverse to place its texture. When
 * reading, textures and output transformers arrive through callbacks that hold the placeholder
 * weakly.
 */
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <duktape.h>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/OpenGL/OpenGLCaps.h"

namespace BV::Diorel::Features::NN::Primitives {

namespace {
namespace Keys {
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key SHAPE("shape");
constexpr Serialization::Key TEXTURE("texture");
// Both kinds use this key, but with different content: inputs store a whole object under it,
// outputs a reference.
constexpr Serialization::Key TRANSFORMER("transformer0");
constexpr Serialization::Key OUTPUT_MODE("outputMode");
}  // namespace Keys

// Buffers of outputs are sized by models, not lenses, but still bounded.
constexpr uint64_t MAX_ELEMENTS = uint64_t(1) << 30;

// Maps y to 1 - y, so 0.25 becomes 0.75 and x is untouched. glm indexes columns first, so m[2][1]
// is the y translation.
glm::mat3 flipY() {
    glm::mat3 m(1.0f);
    m[1][1] = -1.0f;
    m[2][1] = 1.0f;
    return m;
}

// Dimensions are stored signed but read as unsigned. Going through here keeps a stored -1 at
// 4,294,967,295, so that the size checks reject it instead of seeing a negative product.
uint32_t count(int32_t stored) { return static_cast<uint32_t>(stored); }

// Keeps a view's buffer alive until the script engine collects the view.
duk_ret_t releaseViewBuffer(duk_context* ctx) {
    // Index 0 is the view being finalised. Deleting the holder drops one reference, and the floats
    // go only when no placeholder or other view shares them.
    duk_get_prop_string(ctx, 0, DUK_HIDDEN_SYMBOL("buffer"));
    auto* holder = static_cast<std::shared_ptr<std::vector<float>>*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    delete holder;
    // Clearing the pointer makes a second finaliser call on the same object delete null, which
    // does nothing.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, DUK_HIDDEN_SYMBOL("buffer"));
    return 0;
}
}  // namespace

BasePlaceholder::~BasePlaceholder() = default;

glm::vec3 BasePlaceholder::getShapeVec3() const {
    return {static_cast<float>(count(shape_.width)), static_cast<float>(count(shape_.height)),
            static_cast<float>(count(shape_.channels))};
}

// Fractions are cut off, so 224.7 gives 224. Non-finite values, and magnitudes too near the int64
// limit of about 9.22e18 to convert with defined behaviour, give 0, which leads to an empty
// buffer.
void BasePlaceholder::toCounts(const glm::vec3& shape, uint32_t counts[3]) {
    for (int i = 0; i < 3; ++i) {
        const float value = shape[i];
        if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) {
            counts[i] = 0;
            continue;
        }
        // The low 32 bits of the truncated value: -1 becomes 4,294,967,295.
        counts[i] = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
}

// The size is checked before shape_ is assigned, so a throw leaves the old shape in place. A 224 x
// 224 x 3 shape counts as 602,112 bytes at four per float. Three 32-bit counts times four can need
// 98 bits, hence the 128-bit product. The batch is fixed at 1.
void BasePlaceholder::setShape(const glm::vec3& shape) {
    uint32_t counts[3];
    toCounts(shape, counts);
    const unsigned __int128 bytes = static_cast<unsigned __int128>(4) * counts[0] * counts[1] * counts[2];
    if (bytes >= PlaceholderLimits::MAX_BYTES)
        throw Exception("MLComponent placeholder size exceeded");
    shape_ = {static_cast<int32_t>(counts[0]), static_cast<int32_t>(counts[1]), static_cast<int32_t>(counts[2]), 1};
}

// Four 32-bit factors fit in 128 bits, so the product cannot wrap before the comparison. Exactly
// 2^30 elements, which is 4 GiB of floats, still passes. Output shapes are not checked when they
// are set, so this is where they meet a limit.
uint64_t BasePlaceholder::elementCount() const {
    const unsigned __int128 n = static_cast<unsigned __int128>(count(shape_.width)) * count(shape_.height) *
                                count(shape_.channels) * count(shape_.batch);
    if (n > MAX_ELEMENTS)
        throw Exception("MLComponent placeholder size exceeded");
    return static_cast<uint64_t>(n);
}

void BasePlaceholder::recreateBuffersIfNeeded(Scene*) {
    const uint64_t n = elementCount();
    if (sharedBuffer_ && sharedBuffer_->size() == n)
        return;
    // A new vector is allocated rather than the old one resized, because script views made earlier
    // hold the old one and point straight into it.
    sharedBuffer_ = std::make_shared<std::vector<float>>(n, 0.0f);
    const int channels = static_cast<int>(count(shape_.channels));
    // OpenCV can't describe a matrix with such a channel count. The Mat stays empty, which makes
    // updateTexture() return early, while the float buffer still exists for the script.
    if (n == 0 || channels < 1 || channels > CV_CN_MAX) {
        mat_ = cv::Mat();
        return;
    }
    // The Mat is only a header over the vector and doesn't own it. Rows come first, so height
    // precedes width. With a batch above 1 it covers just the first batch, since the vector starts
    // with that one.
    mat_ = cv::Mat(static_cast<int>(count(shape_.height)), static_cast<int>(count(shape_.width)), CV_32FC(channels),
                   sharedBuffer_->data());
}

// Exposes the vector to the script without copying, so values written on either side are seen on
// the other. Without a scene, a script manager or a buffer, data_ stays null and getDataArray()
// returns null.
void BasePlaceholder::makeScriptView(Scene* scene) {
    data_.reset();
    ScriptManager* scripts = scene ? servicesOf(scene)->getScriptManager() : nullptr;
    if (!scripts || !sharedBuffer_)
        return;
    duk_context* ctx = scripts->getBinder().getContext();
    const duk_size_t bytes = sharedBuffer_->size() * sizeof(float);
    // An external buffer leaves the memory with the vector: Duktape neither allocates nor frees
    // it. That is why the view has to carry its own owning reference.
    duk_push_external_buffer(ctx);
    duk_config_buffer(ctx, -1, sharedBuffer_->data(), bytes);
    duk_push_buffer_object(ctx, -1, 0, bytes, DUK_BUFOBJ_FLOAT32ARRAY);
    // A view made before a re-init keeps its own buffer readable instead of dangling.
    duk_push_pointer(ctx, new std::shared_ptr<std::vector<float>>(sharedBuffer_));
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("buffer"));
    duk_push_c_function(ctx, releaseViewBuffer, 1);
    duk_set_finalizer(ctx, -2);
    auto view = std::make_shared<Duk::DukTypedArray<float>>();
    view->data = sharedBuffer_->data();
    // This is a byte count, not an element count: 150,528 floats give 602,112.
    view->size = bytes;
    view->reference = JsRef(ctx);  // takes the view off the stack
    duk_pop(ctx);                  // the plain buffer
    data_ = std::move(view);
}

// Pushes the stored view so that the new JsRef can take it off the stack again, leaving the stack
// balanced. Repeated calls give separate references to the same array.
std::shared_ptr<JsRef> BasePlaceholder::getDataArray() const {
    if (!data_ || !data_->reference.isLive())
        return nullptr;
    data_->reference.push();
    return std::make_shared<JsRef>(data_->reference.context());
}

void BasePlaceholder::read(Serialization::IDeserializationContext* context) {
    name_ = context->readString(Keys::NAME);
    setShape(context->readVec3f(Keys::SHAPE));
}

// The batch is not written, so a shape set from a network with a larger batch reads back with
// batch 1. Counts travel as floats, which are exact for whole numbers up to 16,777,216.
void BasePlaceholder::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::NAME, name_);
    context->writeVec3f(Keys::SHAPE, getShapeVec3());
}

void BasePlaceholder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<BasePlaceholder, ScriptObject>("BasePlaceholder", PUBLIC);
    binder.addReadOnlyProperty([](BasePlaceholder& self) { return self.getName(); }, "name", PUBLIC);
    binder.addReadOnlyProperty([](BasePlaceholder& self) { return self.getShapeVec3(); }, "shape", PUBLIC);
    binder.addReadOnlyProperty([](BasePlaceholder& self) { return self.getTransformer(); }, "transformer", PUBLIC);
    binder.endClass();
}

// ---- inputs ----

void InputPlaceholder::init(Scene* scene) {
    // The buffer has to come first, because the view captures its address and size.
    recreateBuffersIfNeeded(scene);
    makeScriptView(scene);
}

void InputPlaceholder::setTexture(std::shared_ptr<Diorel::Primitives::Texture> texture) {
    texture_ = std::move(texture);
    // The crop provider is cached with the texture, so both must change through this setter. A
    // texture with any other kind of provider leaves provider_ null.
    provider_ = texture_ ? std::dynamic_pointer_cast<Providers::CropTextureProvider>(texture_->getProvider()) : nullptr;
}

// The copy gets its own transformer but shares the texture. The float buffer and script view are
// not carried over, so the copy needs init() before it has data.
std::shared_ptr<InputPlaceholder> InputPlaceholder::clone() const {
    auto copy = std::make_shared<InputPlaceholder>();
    copy->name_ = name_;
    copy->shape_ = shape_;
    if (transformer_)
        copy->transformer_ = transformer_->clone();
    copy->setTexture(texture_);
    return copy;
}

void InputPlaceholder::read(Serialization::IDeserializationContext* context) {
    BasePlaceholder::read(context);
    // The callback must not keep the placeholder alive, and does nothing once it has gone. This
    // needs an object already owned by a shared_ptr: otherwise the weak pointer is empty and the
    // texture is silently dropped.
    std::weak_ptr<BasePlaceholder> self = weak_from_this();
    context->readGenericReference(Keys::TEXTURE, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto placeholder = std::static_pointer_cast<InputPlaceholder>(self.lock()))
            placeholder->setTexture(std::dynamic_pointer_cast<Diorel::Primitives::Texture>(object));
    });
    if (context->hasValue(Keys::TRANSFORMER)) {
        context->begin(Keys::TRANSFORMER);
        auto object = context->deserializeSerializable(nullptr);
        context->end();
        transformer_ = std::dynamic_pointer_cast<Transformer>(object);
    }
    // Runs after the shape is read, since the size depends on it. No script view is made here;
    // that waits for init().
    recreateBuffersIfNeeded(nullptr);
}

void InputPlaceholder::write(Serialization::ISerializationContext* context) {
    BasePlaceholder::write(context);
    context->writeReferenceGeneric(
        Keys::TEXTURE, std::static_pointer_cast<Serialization::SerializableWithUID>(texture_), "Asset.Texture");
    // A missing transformer writes no key at all, which is the case hasValue() tests in read().
    if (transformer_) {
        context->begin(Keys::TRANSFORMER);
        transformer_->write(context);
        context->end();
    }
}

void InputPlaceholder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<InputPlaceholder, BasePlaceholder>("InputPlaceholder", PUBLIC);
    binder.addProperty(
        "texture", [](InputPlaceholder& self) { return self.getTexture(); },
        [](InputPlaceholder& self, std::shared_ptr<Diorel::Primitives::Texture> texture) {
            self.setTexture(std::move(texture));
        },
        PUBLIC);
    binder.addReadOnlyProperty([](InputPlaceholder& self) { return self.getDataArray(); }, "data", PUBLIC);
    binder.endClass();
}

// ---- outputs ----

OutputPlaceholder::~OutputPlaceholder() = default;

void OutputPlaceholder::setShape(const glm::vec3& shape) {
    uint32_t counts[3];
    toCounts(shape, counts);
    shape_ = {static_cast<int32_t>(counts[0]), static_cast<int32_t>(counts[1]), static_cast<int32_t>(counts[2]), 1};
    calcChannelsToColorSpace();
}

// Unlike the vec3 overload this keeps the batch, which then multiplies into the element count. The
// texture channels are derived again on each shape change, as init() picks the pixel format from
// them.
void OutputPlaceholder::setShape(const ZavaVid::TensorShape& shape) {
    shape_ = shape;
    calcChannelsToColorSpace();
}

// Three channels widen to four because init() offers only one, two and four channel formats. One
// or two stay as they are when GL_EXT_texture_rg or a version value of at least 3000 is present,
// and otherwise widen to four too. A larger count such as 10 passes through, and init() rejects it
// only in texture mode.
void OutputPlaceholder::calcChannelsToColorSpace() {
    const auto channels = static_cast<int32_t>(count(shape_.channels));
    if (channels == 3)
        textureChannels_ = 4;
    else if (channels <= 2 && !OpenGL::checkGlExtension("GL_EXT_texture_rg") && OpenGL::getGLESVersion() < 3000)
        textureChannels_ = 4;
    else
        textureChannels_ = channels;
}

void OutputPlaceholder::init(Scene* scene) {
    recreateBuffersIfNeeded(scene);
    makeScriptView(scene);
    // Other modes stop here with just the buffer and the script view, so their channel count isn't
    // limited to four.
    if (outputMode_ != OutputMode::Texture)
        return;
    if (textureChannels_ < 1 || textureChannels_ > 4)
        throw Exception("Wrong number of channels");
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = count(shape_.width);
    descriptor.height = count(shape_.height);
    descriptor.format = textureChannels_ == 1   ? Graphics::INativeTexture::Format::R8
                        : textureChannels_ == 2 ? Graphics::INativeTexture::Format::RG8
                                                : Graphics::INativeTexture::Format::RGBA8;
    std::shared_ptr<Graphics::INativeTexture> native(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    if (!native)
        throw Exception("MLComponent cannot create the output texture");
    nativeTexture_ = std::move(native);
    auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene, nativeTexture_);
    proxy->setReplayHandler(std::make_shared<Resources::SequencedProxyTextureReplayHandler>());
    // An existing Texture object is kept and only its provider is swapped, so whoever already
    // holds that texture gets the new output.
    if (texture_)
        texture_->setRefProvider(proxy);
    else
        texture_ = std::make_shared<Diorel::Primitives::Texture>(nullptr, proxy);
    proxy->setTransform(flipY());
    // This has to follow the provider assignment, since updateProxyTransform() finds the proxy
    // through texture_. It replaces the plain flip set just above.
    if (transformer_)
        updateProxyTransform();
}

// The caller's array must hold at least as many floats as the buffer, since the buffer's size
// decides the copy length. Null clears the output to zero. The vector is filled in place, so mat_
// and the script view see the values without being rebuilt.
void OutputPlaceholder::updateMat(const float* values) {
    if (!sharedBuffer_)
        return;
    if (values)
        std::memcpy(sharedBuffer_->data(), values, sharedBuffer_->size() * sizeof(float));
    else
        std::fill(sharedBuffer_->begin(), sharedBuffer_->end(), 0.0f);
}

void OutputPlaceholder::updateTexture() {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(),
                               "void BV::Diorel::Features::NN::Primitives::OutputPlaceholder::updateTexture()");
    scope.begin();
    if (!nativeTexture_ || mat_.empty())
        return;
    // Values are pixels 0..255: rounded and saturated.
    mat_.convertTo(stagingMat_, CV_8U, 1.0, 0.0);
    const int channels = mat_.channels();
    // The texture may have more channels than the tensor. One channel is repeated into R, G and B
    // with alpha 255, two channels (a, b) become (a, b, a, b), and three gain alpha 255.
    if (channels != textureChannels_) {
        if (channels == 1)
            cv::cvtColor(stagingMat_, convertedMat_, cv::COLOR_GRAY2RGBA);
        else if (channels == 2)
            cv::merge(std::vector<cv::Mat>{stagingMat_, stagingMat_}, convertedMat_);
        else if (channels == 3)
            cv::cvtColor(stagingMat_, convertedMat_, cv::COLOR_RGB2RGBA);
        // After the swap the upload reads stagingMat_ whether or not a conversion took place.
        std::swap(stagingMat_, convertedMat_);
    }
    nativeTexture_->update(stagingMat_.data, 0);
    if (transformer_)
        updateProxyTransform();
}

void OutputPlaceholder::updateProxyTransform() {
    auto* proxy = texture_ ? dynamic_cast<Resources::ProxyTextureProvider*>(texture_->getProvider().get()) : nullptr;
    if (!proxy)
        fail("MLComponent output placeholder should get proxy texture provider.\n");
    glm::mat3 centre(1.0f);
    centre[2][0] = 0.5f;
    centre[2][1] = 0.5f;
    // Moves the centre of texture space to the origin, applies the inverse, then moves it back, so
    // rotation and scale act around (0.5, 0.5). If the inverse were a scale by 2, 0.5 would stay
    // put and 0.75 would go to 1.0.
    const glm::mat3 v = centre * transformer_->getInverseForPlaceholder() * glm::inverse(centre);
    const auto [width, height] = transformer_->getTransformedWidthHeight(count(shape_.width), count(shape_.height), v);
    const glm::mat3 z = transformer_->scaleShiftCorrection(static_cast<float>(width), static_cast<float>(height));
    // Read beforehand so that overriding the dimensions passes the present colour space back in.
    const auto colorspace = proxy->getColorspace();
    // The product acts from right to left: the scale and shift correction, then the flip, then the
    // centred inverse. Changing the order gives a different placement.
    proxy->setTransform(v * flipY() * z);
    proxy->overrideDimensions(width, height, colorspace);
}

// The map leads from an original transformer's uid to the one the copy should use, so an output
// can share the transformer of a cloned input. With no entry the copy has none. Texture and float
// buffer are left behind for init() to create.
std::shared_ptr<OutputPlaceholder> OutputPlaceholder::clone(
    const std::map<BV::uid, std::shared_ptr<Transformer>>& transformers) const {
    auto copy = std::make_shared<OutputPlaceholder>();
    copy->name_ = name_;
    copy->shape_ = shape_;
    // Assigning a cv::Mat would share its pixels, so a deep copy keeps the two placeholders from
    // writing into the same memory.
    copy->stagingMat_ = stagingMat_.clone();
    copy->outputMode_ = outputMode_;
    // Needed because shape_ was assigned directly, without the setters that normally derive the
    // channel count.
    copy->calcChannelsToColorSpace();
    if (transformer_) {
        auto found = transformers.find(transformer_->getUid());
        if (found != transformers.end())
            copy->transformer_ = found->second;
    }
    return copy;
}

void OutputPlaceholder::read(Serialization::IDeserializationContext* context) {
    BasePlaceholder::read(context);
    std::weak_ptr<BasePlaceholder> self = weak_from_this();
    context->readGenericReference(Keys::TEXTURE, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        if (auto placeholder = std::static_pointer_cast<OutputPlaceholder>(self.lock()))
            placeholder->texture_ = std::dynamic_pointer_cast<Diorel::Primitives::Texture>(object);
    });
    if (context->hasValue(Keys::TRANSFORMER))
        context->readGenericReference(
            Keys::TRANSFORMER, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                if (auto placeholder = self.lock())
                    placeholder->setTransformer(std::dynamic_pointer_cast<Transformer>(object));
            });
    // The number is not range checked; any value other than Texture makes init() stop after the
    // script view.
    outputMode_ = static_cast<OutputMode>(context->readInt32(Keys::OUTPUT_MODE));
    recreateBuffersIfNeeded(nullptr);
}

void OutputPlaceholder::write(Serialization::ISerializationContext* context) {
    BasePlaceholder::write(context);
    context->writeReferenceGeneric(
        Keys::TEXTURE, std::static_pointer_cast<Serialization::SerializableWithUID>(texture_), "Asset.Texture");
    context->writeReferenceGeneric(
        Keys::TRANSFORMER, std::static_pointer_cast<Serialization::SerializableWithUID>(transformer_), "Transformer");
    context->writeInt32(Keys::OUTPUT_MODE, static_cast<int32_t>(outputMode_));
}

void OutputPlaceholder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<OutputPlaceholder, BasePlaceholder>("OutputPlaceholder", PUBLIC);
    binder.addReadOnlyProperty([](OutputPlaceholder& self) { return self.getTexture(); }, "texture", PUBLIC);
    binder.addReadOnlyProperty([](OutputPlaceholder& self) { return self.getDataArray(); }, "data", PUBLIC);
    binder.addProperty(
        "mode", [](OutputPlaceholder& self) { return static_cast<int32_t>(self.getOutputMode()); },
        [](OutputPlaceholder& self, OutputMode mode) { self.setOutputMode(mode); }, PUBLIC);
    binder.endClass();
}

// Expects each element as array, index, element key, then fields, so two scopes close per element
// and one at the end. Without the array key, take is not called at all. The objects from make must
// be owned by a shared_ptr for their reference callbacks to work, and take receives each one after
// its fields are read.
void readPlaceholderArray(Serialization::IDeserializationContext* context,
                          const BV::Serialization::SerializationKey& arrayKey,
                          const BV::Serialization::SerializationKey& elementKey,
                          const std::function<std::shared_ptr<BasePlaceholder>()>& make,
                          const std::function<void(std::shared_ptr<BasePlaceholder>)>& take) {
    if (!context->hasValue(arrayKey))
        return;
    context->begin(arrayKey);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto placeholder = make();
        context->begin(i);
        context->begin(elementKey);
        placeholder->read(context);
        context->end();
        context->end();
        take(std::move(placeholder));
    }
    context->end();
}

// Mirrors the nesting that readPlaceholderArray() expects. The pointers are borrowed and must not
// be null. An empty list still writes the array, with no elements.
void writePlaceholderArray(Serialization::ISerializationContext* context,
                           const BV::Serialization::SerializationKey& arrayKey,
                           const BV::Serialization::SerializationKey& elementKey,
                           const std::vector<BasePlaceholder*>& placeholders) {
    context->begin(arrayKey);
    for (BasePlaceholder* placeholder : placeholders) {
        context->begin();
        context->begin(elementKey);
        placeholder->write(context);
        context->end();
        context->end();
    }
    context->end();
}

}  // namespace BV::Diorel::Features::NN::Primitives
