/*
 * Provides a depth/stencil target of fixed format to the scene, to storage and to script. Sizes
 * from script pass through setResolution(), which ignores an unchanged one and otherwise has the
 * base class check and spread it; read() checks and stores its size itself, because there 0 x 0 is
 * allowed. The render target picks up the stored state when getRenderTarget() is next called.
 * Stored enums travel as names, script enums as integers, so the name tables, the script constants
 * and the enumerations must agree on their numbers.
 */
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Rendering/internal/RenderTargetSize.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// read() and write() share these keys. Changing a string makes data stored under the old one read
// as missing, so that its default is taken.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key OUTPUT_RESOLUTION("outputResolution");
constexpr Serialization::Key RESOLUTION("resolution");
constexpr Serialization::Key ENABLE_MIPMAPS("enableMipmaps");
constexpr Serialization::Key DEPTH_CLEAR_OPTION("depthClearOption");
constexpr Serialization::Key CLEAR_DEPTH("clearDepth");
constexpr Serialization::Key INPUT_TEXTURE("inputTexture");
}  // namespace Keys

// The numbers are cast straight to the enumerations in read(), so they must match the enumerators.
// A renamed entry no longer matches names already stored.
const Serialization::EnumNames OUTPUT_RESOLUTION_NAMES{{"outputResolutionCustom", 0}, {"outputResolutionCamera", 1}};
const Serialization::EnumNames DEPTH_CLEAR_OPTION_NAMES{
    {"depthClearOptionNone", 0}, {"depthClearOptionCustomValue", 1}, {"depthClearOptionCustomTexture", 2}};

Serialization::EnumValueNames invert(const Serialization::EnumNames& names) {
    Serialization::EnumValueNames out;
    for (const auto& [name, value] : names)
        out.emplace(value, name);
    return out;
}

// The table is a template argument, so each table gets its own static inverse, built on the first
// call and reused. With clear option 1, for example, write() finds "depthClearOptionCustomValue".
template <const Serialization::EnumNames& NAMES>
const Serialization::EnumValueNames& valueNames() {
    static const Serialization::EnumValueNames VALUES = invert(NAMES);
    return VALUES;
}

}  // namespace

// Without a scene the entity is still made but not registered, and the provider can be used on its
// own.
DepthStencilRenderTargetProvider::DepthStencilRenderTargetProvider(Scene* scene)
    : Rendering::BaseRenderTargetProvider(scene, Format::Depth24Stencil8),
      sceneEntity_(std::make_unique<Infrastructure::SceneEntity>()) {
    if (scene)
        sceneEntity_->registerInScene<DepthStencilRenderTargetProvider>(scene, this);
}

// The entity was given this pointer at registration, so it goes first, while the provider's other
// members and its base are still whole.
DepthStencilRenderTargetProvider::~DepthStencilRenderTargetProvider() { sceneEntity_.reset(); }

// Inside this class the pointer has the concrete type, which lets the visitor choose its overload
// for depth/stencil providers.
void DepthStencilRenderTargetProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// The size is the stored one whatever outputResolution_ says; in camera mode someone else has to
// call setResolution() first, or the target is configured with 0 x 0.
Rendering::ForwardRendererRenderTarget* DepthStencilRenderTargetProvider::getRenderTarget() {
    return configuredRenderTarget(resolution_);
}

void DepthStencilRenderTargetProvider::setResolution(const Size<unsigned>& resolution) {
    // An equal size returns before the check, so passing 0 x 0 to a provider that still has no
    // size does nothing.
    if (resolution != resolution_)
        applyResolution(resolution);
}

void DepthStencilRenderTargetProvider::setResolutionScriptBinding(const glm::vec2& resolution) {
    setResolution(Rendering::truncatedRenderTargetSize(resolution));
}

// No format is ever stored here: another one is logged and dropped, and textureFormat_ keeps the
// value given by the constructor.
void DepthStencilRenderTargetProvider::setTextureFormat(Format format) {
    if (format != Format::Depth24Stencil8)
        BV_LOG_WARNING(
            "[DepthStencilRenderTargetProvider] setTextureFormat - Only D24_UNORM_S8_UINT format supported now by "
            "depth/stencil render target provider\n");
}

void DepthStencilRenderTargetProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    outputResolution_ =
        static_cast<OutputResolution>(context->readEnum(Keys::OUTPUT_RESOLUTION, 0, OUTPUT_RESOLUTION_NAMES));
    const Size<unsigned> size =
        Rendering::truncatedRenderTargetSize(context->readVec2f(Keys::RESOLUTION, glm::vec2(0.0f)));
    // A missing size stays 0 x 0 until the camera sets one; a size no texture can have is refused.
    Rendering::checkRenderTargetSize(size, true);
    // Assigned directly, not through setResolution(), whose check is the stricter one. A render
    // target made earlier receives this size at the next getRenderTarget().
    resolution_ = size;
    mipmaps_ = context->readBool(Keys::ENABLE_MIPMAPS, false);
    depthClearOption_ =
        static_cast<DepthClearOption>(context->readEnum(Keys::DEPTH_CLEAR_OPTION, 0, DEPTH_CLEAR_OPTION_NAMES));
    // The default of 1 is the far end of the usual 0 to 1 depth range.
    clearDepth_ = context->readFloat(Keys::CLEAR_DEPTH, 1.0f);
    readInputTexture(context, Keys::INPUT_TEXTURE);
    // The description is built from resolution_, so this has to follow its assignment. It does not
    // depend on the input texture, whose reference may be resolved later.
    initInternal(resolution_.width, resolution_.height, textureFormat_, 0, 0);
}

void DepthStencilRenderTargetProvider::write(Serialization::ISerializationContext* context) {
    // Count is 3 and has no entry in the name table. Testing before the first write keeps a
    // refused provider from leaving a partial record in the context.
    if (static_cast<std::uint8_t>(depthClearOption_) >= static_cast<std::uint8_t>(DepthClearOption::Count))
        fail("[DepthStencilRenderTargetProvider] - depth clear option can not be equal Count value");
    context->writeString(Keys::TYPE, getTypeName());
    context->writeEnum(Keys::OUTPUT_RESOLUTION, static_cast<std::int32_t>(outputResolution_),
                       valueNames<OUTPUT_RESOLUTION_NAMES>());
    context->writeVec2f(Keys::RESOLUTION, getResolutionScriptBinding());
    context->writeBool(Keys::ENABLE_MIPMAPS, mipmaps_);
    context->writeEnum(Keys::DEPTH_CLEAR_OPTION, static_cast<std::int32_t>(depthClearOption_),
                       valueNames<DEPTH_CLEAR_OPTION_NAMES>());
    context->writeFloat(Keys::CLEAR_DEPTH, clearDepth_);
    // The cast goes up to the base type that generic references use, and a null texture stays
    // null; readInputTexture() casts back down dynamically.
    context->writeReferenceGeneric(Keys::INPUT_TEXTURE,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(inputTexture_),
                                   "Asset.Texture");
}

// Enumerations cross to script as 32-bit integers, and the lambdas cast them in both directions
// without a range check of their own.
void DepthStencilRenderTargetProvider::bindScript(Scripting::Binder& binder) {
    using P = DepthStencilRenderTargetProvider;
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<P, TextureProvider>("DepthStencilRenderTargetProvider", INTERNAL);
    binder.addProperty(
        "outputResolution", [](P& p) { return static_cast<std::int32_t>(p.getOutputResolution()); },
        [](P& p, std::int32_t value) { p.setOutputResolution(static_cast<OutputResolution>(value)); }, INTERNAL);
    binder.addProperty(
        "resolution", [](P& p) { return p.getResolutionScriptBinding(); },
        [](P& p, glm::vec2 value) { p.setResolutionScriptBinding(value); }, INTERNAL);
    binder.addProperty("mipmapsEnabled", &P::getEnableMipmaps, &P::setEnableMipmaps, INTERNAL);
    binder.addProperty(
        "depthClearOption", [](P& p) { return static_cast<std::int32_t>(p.getDepthClearOption()); },
        [](P& p, std::int32_t value) { p.setDepthClearOption(static_cast<DepthClearOption>(value)); }, INTERNAL);
    binder.addProperty("clearDepth", &P::getClearDepth, &P::setClearDepth, INTERNAL);
    binder.addProperty(
        "inputTexture", [](P& p) { return p.getInputTexture(); },
        [](P& p, std::shared_ptr<Primitives::Texture> texture) { p.setInputTexture(std::move(texture)); }, INTERNAL);
    binder.endClass();

    // Script constants for the integer properties above go into nested scopes under the class's
    // name. The numbers repeat those of the name tables, so a new enumerator has to be added in
    // both places, and the endScope() calls must balance the beginScope() calls.
    binder.beginScope("DepthStencilRenderTargetProvider", INTERNAL);
    binder.beginScope("OutputResolution", INTERNAL);
    binder.addEnumValue("Custom", 0, INTERNAL);
    binder.addEnumValue("Camera", 1, INTERNAL);
    binder.endScope();
    binder.beginScope("DepthClearOption", INTERNAL);
    binder.addEnumValue("None", 0, INTERNAL);
    binder.addEnumValue("CustomValue", 1, INTERNAL);
    binder.addEnumValue("CustomTexture", 2, INTERNAL);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
