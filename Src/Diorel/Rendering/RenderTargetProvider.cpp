/*
 * Keeps the settings of a render target (size, format, antialiasing, depth and clearing) and hands
 * out the target configured with its size. That size has two sources: the stored resolution or, in
 * Screen mode, the native output texture. The constructor picks defaults by the scene's exporter
 * version, read replaces them with what the scene holds, and write stores enums by the names read
 * looks up. bindScript offers the same settings to scripts, with enums passed as integers.
 */
#include "Src/Diorel/Rendering/RenderTargetProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Experiment.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Rendering/internal/RenderTargetSize.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// These strings are the scene format, uneven casing included. Changing one makes read miss the
// value in existing scenes and fall back to its default.
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key CAMERA("camera");
constexpr Serialization::Key TEXTURE_FORMAT("textureFormat");
constexpr Serialization::Key RESOLUTION("resolution");
constexpr Serialization::Key OUTPUT_RESOLUTION("outputResolution");
// An older form of outputResolution: read consults it only when the newer key is absent, and write
// does not store it.
constexpr Serialization::Key USE_SCREEN_RESOLUTION("usescreenresolution");
constexpr Serialization::Key USE_MSAA("usemsaa");
constexpr Serialization::Key USE_FXAA("usefxaa");
constexpr Serialization::Key MSAA_STRATEGY("msaastrategy");
constexpr Serialization::Key DEPTH_BUFFER_USAGE("depthbufferusage");
constexpr Serialization::Key INPUT_TEXTURE("inputtexture");
constexpr Serialization::Key CLEAR_COLOR_OPTION("ClearColorOption");
// Likewise the older form of ClearColorOption, read only when that key is missing.
constexpr Serialization::Key ENABLE_CLEAR_COLOR("enableClearColor");
constexpr Serialization::Key CLEAR_COLOR("clearColor");
constexpr Serialization::Key ENABLE_CLEAR_DEPTH("enableClearDepth");
constexpr Serialization::Key ENABLE_MIPMAPS("enableMipmaps");
}  // namespace Keys

// Scenes written up to this version keep multisampling on and the legacy clear.
constexpr std::int32_t LEGACY_DEFAULTS_VERSION = 127;
constexpr const char* NOT_RENDERABLE = "[RenderTargetProvider] setTextureFormat - not renderable format";

// Reading needs name to value and writing needs value to name; deriving one from the other keeps
// the two directions in agreement.
Serialization::EnumValueNames invert(const Serialization::EnumNames& names) {
    Serialization::EnumValueNames out;
    for (const auto& [name, value] : names)
        out.emplace(value, name);
    return out;
}

// In the order scripts list them; scene files look them up by name.
constexpr std::pair<std::string_view, std::int32_t> FORMATS[] = {
    {"R8G8B8A8_UNORM", 3},    {"R16G16B16A16_UINT", 16}, {"R32G32B32A32_UINT", 17}, {"R16G16B16A16_INT", 18},
    {"R32G32B32A32_INT", 19}, {"R10G10B10A2_UINT", 20},  {"R10G10B10A2_UNORM", 21}};
// Built from the array that bindScript lists, so scene files and scripts share one set of names
// and numbers.
const Serialization::EnumNames FORMAT_NAMES(std::begin(FORMATS), std::end(FORMATS));
const Serialization::EnumNames OUTPUT_RESOLUTION_NAMES{{"Camera", 0}, {"Custom", 1}, {"Screen", 2}};
const Serialization::EnumNames MSAA_STRATEGY_NAMES{{"Default", 0}, {"OnlyWhenRequired", 1}};
const Serialization::EnumNames DEPTH_BUFFER_USAGE_NAMES{{"Auto", 0}, {"ForceOff", 1}, {"ForceOn", 2}};

// The table itself is the template argument, so each enum gets its own inverted copy, built on the
// first call and kept from then on.
template <const Serialization::EnumNames& NAMES>
const Serialization::EnumValueNames& valueNames() {
    static const Serialization::EnumValueNames VALUES = invert(NAMES);
    return VALUES;
}

const Serialization::EnumValueNames& clearColorOptionNames() {
    static const Serialization::EnumValueNames VALUES = invert(RenderTargetProvider::clearColorOptionToType());
    return VALUES;
}

bool isRenderable(TextureProvider::Format format) {
    return Rendering::ForwardRendererRenderTarget::isRenderableFormat(format);
}

// A linear search from value back to name, with the fallback for a value the table lacks: in the
// depth-buffer table 2 gives "ForceOn", while 7 gives the fallback.
template <typename Table>
std::string nameOf(const Table& names, std::int32_t value, const char* fallback) {
    for (const auto& [name, entry] : names)
        if (entry == value)
            return std::string(name);
    return fallback;
}
}  // namespace

// The returned table lives until the program ends, and read, write and other callers share it. Its
// keys are views of string literals, so they stay valid too.
const std::map<std::string_view, std::int32_t>& RenderTargetProvider::clearColorOptionToType() {
    static const std::map<std::string_view, std::int32_t> NAMES{
        {"None", 0}, {"Background", 1}, {"CustomColor", 2}, {"CustomTexture", 3}, {"EnableLegacy", 4}};
    return NAMES;
}

// The scene may be null: the provider is then not registered, and the engine's own version selects
// the defaults.
RenderTargetProvider::RenderTargetProvider(Scene* scene)
    : Rendering::BaseRenderTargetProvider(scene, Format::RGBA8),
      sceneEntity_(std::make_unique<Infrastructure::SceneEntity>()) {
    if (scene)
        sceneEntity_->registerInScene<RenderTargetProvider>(scene, this);
    const std::int32_t version =
        scene ? servicesOf(scene)->getExporterCoreVersion() : Infrastructure::CoreVersion::ENGINE;
    // The limit is inclusive: a scene from version 127 gets the legacy defaults, one from 128 does
    // not.
    const bool legacy = version <= LEGACY_DEFAULTS_VERSION;
    clearColorOption_ = legacy ? ClearColorOption::EnableLegacy : ClearColorOption::Background;
    // The experiment is asked only for legacy scenes, as the first operand already settles newer
    // ones. It affects antialiasing alone; the clear option above depends purely on the version.
    const bool msaaOff = !legacy || Experiment::getBoolOrDefault(nullptr, "VISTREL_MSAA_OFF_DEFAULT_EXPERIMENT",
                                                                 Experiment::Parameter{"on", "false"});
    // When this is skipped, the members keep their in-class initial values.
    if (msaaOff) {
        useMsaa_ = false;
        useFxaa_ = false;
        msaaStrategy_ = MSAAStrategy::OnlyWhenRequired;
    }
}

RenderTargetProvider::~RenderTargetProvider() {
    // The entity was registered with a pointer to this provider, so it goes first, while the
    // remaining members still exist.
    sceneEntity_.reset();
    camera_.reset();
}

// An enum value without a name prints as "Undefined ..." instead of failing, so the text can be
// produced for any state.
std::string RenderTargetProvider::toString() const {
    return std::string("RenderTargetProvider") + " FXAA: " + (useFxaa_ ? "true" : "false") +
           ", MSAA: " + (useMsaa_ ? "true" : "false") + ", depthBufferUsage: " +
           nameOf(DEPTH_BUFFER_USAGE_NAMES, static_cast<std::int32_t>(depthBufferUsage_),
                  "Undefined DepthBufferUsage") +
           ", MSAAStrategy: " +
           nameOf(MSAA_STRATEGY_NAMES, static_cast<std::int32_t>(msaaStrategy_), "Undefined MSAAStrategy");
}

// Double dispatch: passing `this` with its concrete type selects the visitor's overload for this
// class. A null visitor is ignored.
void RenderTargetProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// Ensures the target exists, then configures it with the size in force: the stored resolution, or
// the output texture's current size in Screen mode. Reading that size on each call lets the target
// follow an output that changes.
Rendering::ForwardRendererRenderTarget* RenderTargetProvider::getRenderTarget() {
    ensureRenderTarget();
    Size<unsigned> size = resolution_;
    if (outputResolution_ == OutputResolution::Screen) {
        const auto& output = renderTarget_->getOutputTarget();
        // Screen mode without an output texture has no size to apply, so the target is returned
        // without being configured.
        if (!output)
            return renderTarget_.get();
        size = {output->getWidth(), output->getHeight()};
    }
    return configuredRenderTarget(size);
}

// A texture switches the provider to Screen mode and null switches it to Custom, where the stored
// resolution counts again. A previous Camera mode is not restored.
void RenderTargetProvider::setOutputTarget(std::shared_ptr<Graphics::INativeTexture> texture) {
    ensureRenderTarget();
    // Tested before the move, which leaves `texture` null.
    const bool screen = texture != nullptr;
    renderTarget_->setOutputTarget(std::move(texture));
    outputResolution_ = screen ? OutputResolution::Screen : OutputResolution::Custom;
}

void RenderTargetProvider::setResolution(const Size<unsigned>& resolution) {
    // In Screen mode the output texture dictates the size, so the request is dropped, not
    // remembered for later. An unchanged size is skipped as well.
    if (resolution != resolution_ && outputResolution_ != OutputResolution::Screen)
        applyResolution(resolution);
}

// In Screen mode the answer is the output texture's size, or 0 x 0 while no target exists. Unlike
// getRenderTarget, a target without an output counts as an error here.
Size<unsigned> RenderTargetProvider::getResolution() const {
    if (outputResolution_ != OutputResolution::Screen)
        return resolution_;
    if (!renderTarget_)
        return {0, 0};
    const auto& output = renderTarget_->getOutputTarget();
    if (!output)
        fail("Output target must be valid");
    return {output->getWidth(), output->getHeight()};
}

// Uses the same conversion to whole pixels as read, so a size set by script and one loaded from a
// scene come out alike.
void RenderTargetProvider::setResolutionVec(const glm::vec2& resolution) {
    setResolution(Rendering::truncatedRenderTargetSize(resolution));
}

// Goes through getResolution, so in Screen mode it reports the output's size and fails under the
// same condition.
glm::vec2 RenderTargetProvider::getResolutionVec() const {
    const Size<unsigned> size = getResolution();
    return {static_cast<float>(size.width), static_cast<float>(size.height)};
}

void RenderTargetProvider::setTextureFormat(Format format) {
    if (format == textureFormat_)
        return;
    // Checked before anything is stored, so a refused format leaves the provider as it was.
    if (!isRenderable(format))
        throw Exception(NOT_RENDERABLE);
    textureFormat_ = format;
    // The base provider's description and an existing target both carry the format, so both are
    // updated. The target may not have been created yet.
    initInternal(resolution_.width, resolution_.height, textureFormat_, 0, 0);
    if (renderTarget_)
        renderTarget_->setTextureFormat(format);
}

// Settings are read in an order that matters in two places: the size is checked before it is
// stored, and the base description is set up last, from the final size and format. Some missing
// keys keep the constructor's value and others take a fixed default.
void RenderTargetProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    if (context->hasValue(Keys::CAMERA)) {
        // The callback holds a bare `this`, so the provider must be alive when it runs. An object
        // that is not a Component leaves the camera null.
        context->readGenericReference(Keys::CAMERA, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
            camera_ = std::dynamic_pointer_cast<Component>(object);
        });
    }
    // The default 3 is R8G8B8A8_UNORM. A different format goes through setTextureFormat, so a
    // scene naming one that cannot be rendered to makes the read throw.
    const auto format = static_cast<Format>(context->readEnum(Keys::TEXTURE_FORMAT, 3, FORMAT_NAMES));
    if (format != textureFormat_)
        setTextureFormat(format);
    // A missing size stays 0 x 0 until the camera sets one; a size no texture can have is refused.
    const Size<unsigned> resolution =
        Rendering::truncatedRenderTargetSize(context->readVec2f(Keys::RESOLUTION, glm::vec2(0.0f)));
    // The check runs on a local value, so a refused size never reaches resolution_.
    Rendering::checkRenderTargetSize(resolution, true);
    resolution_ = resolution;
    // The newer key wins when present, so its default of 1 (Custom) is only a formality. Older
    // scenes carry a single boolean, which the setter translates.
    if (context->hasValue(Keys::OUTPUT_RESOLUTION))
        outputResolution_ =
            static_cast<OutputResolution>(context->readEnum(Keys::OUTPUT_RESOLUTION, 1, OUTPUT_RESOLUTION_NAMES));
    else
        setUseScreenResolution(context->readBool(Keys::USE_SCREEN_RESOLUTION));
    // The current value serves as the default, so a scene without these keys keeps what the
    // constructor chose for its version.
    useMsaa_ = context->readBool(Keys::USE_MSAA, useMsaa_);
    useFxaa_ = context->readBool(Keys::USE_FXAA, useFxaa_);
    // Here the default is fixed: a missing key gives OnlyWhenRequired whatever the constructor
    // chose, and a missing depth-buffer key gives Auto.
    msaaStrategy_ = static_cast<MSAAStrategy>(context->readEnum(Keys::MSAA_STRATEGY, 1, MSAA_STRATEGY_NAMES));
    depthBufferUsage_ =
        static_cast<DepthBufferUsage>(context->readEnum(Keys::DEPTH_BUFFER_USAGE, 0, DEPTH_BUFFER_USAGE_NAMES));
    // The same pattern as the output resolution: the named option first, else the older boolean,
    // with false standing in when that is missing too.
    if (context->hasValue(Keys::CLEAR_COLOR_OPTION))
        clearColorOption_ =
            static_cast<ClearColorOption>(context->readEnum(Keys::CLEAR_COLOR_OPTION, 0, clearColorOptionToType()));
    else
        setEnableClearColorLegacy(context->readBool(Keys::ENABLE_CLEAR_COLOR, false));
    clearColor_ = context->readVec4f(Keys::CLEAR_COLOR, clearColor_);
    // Without their keys, depth clearing is on and mipmaps are off.
    clearDepth_ = context->readBool(Keys::ENABLE_CLEAR_DEPTH, true);
    mipmaps_ = context->readBool(Keys::ENABLE_MIPMAPS, false);
    readInputTexture(context, Keys::INPUT_TEXTURE);
    // Repeats the setup that setTextureFormat may have done above, because that call still used
    // the size from before this read.
    initInternal(resolution_.width, resolution_.height, textureFormat_, 0, 0);
}

// Mirrors read but stores only the newer keys, so a scene saved again takes the first branch of
// both fallbacks when it is next loaded.
void RenderTargetProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, getTypeName());
    context->writeReferenceGeneric(Keys::CAMERA, std::weak_ptr<Serialization::SerializableWithUID>(camera_), "Camera");
    context->writeEnum(Keys::TEXTURE_FORMAT, static_cast<std::int32_t>(textureFormat_), valueNames<FORMAT_NAMES>());
    // Stores the member and not getResolution(): in Screen mode the scene keeps the custom size
    // instead of the current output's, and saving works without an output texture.
    context->writeVec2f(Keys::RESOLUTION, glm::vec2(resolution_.width, resolution_.height));
    context->writeEnum(Keys::OUTPUT_RESOLUTION, static_cast<std::int32_t>(outputResolution_),
                       valueNames<OUTPUT_RESOLUTION_NAMES>());
    context->writeBool(Keys::USE_MSAA, useMsaa_);
    context->writeBool(Keys::USE_FXAA, useFxaa_);
    context->writeEnum(Keys::MSAA_STRATEGY, static_cast<std::int32_t>(msaaStrategy_),
                       valueNames<MSAA_STRATEGY_NAMES>());
    context->writeEnum(Keys::DEPTH_BUFFER_USAGE, static_cast<std::int32_t>(depthBufferUsage_),
                       valueNames<DEPTH_BUFFER_USAGE_NAMES>());
    context->writeReferenceGeneric(Keys::INPUT_TEXTURE,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(inputTexture_),
                                   "Asset.Texture");
    context->writeEnum(Keys::CLEAR_COLOR_OPTION, static_cast<std::int32_t>(clearColorOption_), clearColorOptionNames());
    context->writeVec4f(Keys::CLEAR_COLOR, clearColor_);
    context->writeBool(Keys::ENABLE_CLEAR_DEPTH, clearDepth_);
    context->writeBool(Keys::ENABLE_MIPMAPS, mipmaps_);
}

}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Resources {

// Scripts see the enums as 32-bit integers, cast in both directions by the lambdas with no range
// check here. The visibility level given to each property separates the public ones from the
// internal ones.
void RenderTargetProvider::bindScript(Scripting::Binder& binder) {
    using P = RenderTargetProvider;
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<P, TextureProvider>("RenderTargetProvider", PUBLIC);
    binder.addProperty("fxaa", &P::useFXAA, &P::setUseFXAA, INTERNAL);
    binder.addProperty("msaa", &P::useMSAA, &P::setUseMSAA, INTERNAL);
    binder.addProperty(
        "msaaStrategy", [](P& p) { return static_cast<std::int32_t>(p.getMSAAStrategy()); },
        [](P& p, std::int32_t value) { p.setMSAAStrategy(static_cast<MSAAStrategy>(value)); }, INTERNAL);
    binder.addProperty(
        "depthBufferUsage", [](P& p) { return static_cast<std::int32_t>(p.getDepthBufferUsage()); },
        [](P& p, std::int32_t value) { p.setDepthBufferUsage(static_cast<DepthBufferUsage>(value)); }, INTERNAL);
    // Assigning a format that cannot be rendered to throws from setTextureFormat, and the old
    // format stays.
    binder.addProperty(
        "textureFormat", [](P& p) { return static_cast<std::int32_t>(p.getTextureFormat()); },
        [](P& p, std::int32_t value) { p.setTextureFormat(static_cast<Format>(value)); }, INTERNAL);
    // Reads and writes are not symmetric in Screen mode: a script reads the output's size, while
    // an assigned value is ignored by setResolution.
    binder.addProperty(
        "resolution", [](P& p) { return p.getResolutionVec(); },
        [](P& p, glm::vec2 value) { p.setResolutionVec(value); }, PUBLIC);
    binder.addProperty(
        "camera", [](P& p) { return p.getCamera(); },
        [](P& p, std::shared_ptr<Component> camera) { p.setCamera(camera); }, INTERNAL);
    binder.addProperty("useScreenResolution", &P::useScreenResolution, &P::setUseScreenResolution, PUBLIC);
    binder.addProperty(
        "inputTexture", [](P& p) { return p.getInputTexture(); },
        [](P& p, std::shared_ptr<Primitives::Texture> texture) { p.setInputTexture(std::move(texture)); }, PUBLIC);
    binder.addProperty("mipmapsEnabled", &P::getEnableMipmaps, &P::setEnableMipmaps, INTERNAL);
    // The boolean is the public view of clearing, while the full option with its five choices
    // stays internal below.
    binder.addProperty("clearColorEnabled", &P::getEnableClearColorLegacy, &P::setEnableClearColorLegacy, PUBLIC);
    binder.addProperty(
        "clearColorOption", [](P& p) { return static_cast<std::int32_t>(p.getClearColorOption()); },
        [](P& p, std::int32_t value) { p.setClearColorOption(static_cast<ClearColorOption>(value)); }, INTERNAL);
    binder.addProperty("clearDepthEnabled", &P::getEnableClearDepth, &P::setEnableClearDepth, PUBLIC);
    binder.addProperty(
        "clearColor", [](P& p) { return p.getClearColor(); }, [](P& p, glm::vec4 colour) { p.setClearColor(colour); },
        PUBLIC);
    binder.addProperty(
        "outputResolution", [](P& p) { return static_cast<std::int32_t>(p.getOutputResolution()); },
        [](P& p, std::int32_t value) { p.setOutputResolution(static_cast<OutputResolution>(value)); }, INTERNAL);
    binder.endClass();

    // The enums nest under the class name, as in RenderTargetProvider.MSAAStrategy. Each
    // beginScope needs its endScope, or the scopes that follow would land inside the wrong parent.
    binder.beginScope("RenderTargetProvider", INTERNAL);
    binder.beginScope("DepthBufferUsage", INTERNAL);
    for (const auto& [name, value] : DEPTH_BUFFER_USAGE_NAMES)
        binder.addEnumValue(std::string(name), value, INTERNAL);
    binder.endScope();
    binder.beginScope("MSAAStrategy", INTERNAL);
    for (const auto& [name, value] : MSAA_STRATEGY_NAMES)
        binder.addEnumValue(std::string(name), value, INTERNAL);
    binder.endScope();
    binder.beginScope("OutputResolution", INTERNAL);
    for (const auto& [name, value] : OUTPUT_RESOLUTION_NAMES)
        binder.addEnumValue(std::string(name), value, INTERNAL);
    binder.endScope();
    // Closes the outer RenderTargetProvider scope, so TextureFormat below is its sibling and not a
    // member.
    binder.endScope();

    binder.beginScope("TextureFormat", PUBLIC);
    // Walks the array and not FORMAT_NAMES, whose own ordering need not match the order listed
    // there.
    for (const auto& [name, value] : FORMATS)
        binder.addEnumValue(std::string(name), value, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Resources
