/*
 * Answers size, format and transform questions for texture providers. Each getter first asks the
 * chained provider, if that is a texture provider too, and otherwise uses this object's own
 * fields, which initInternal fills from the native texture on first need. A simple-looking getter
 * can therefore trigger a load. Subclasses that know their values record them through the
 * five-argument initInternal, which turns the lazy path off.
 */
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <memory>
#include <typeinfo>

#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Resources {

// The format's number indexes both tables, and the result is channels times bytes per channel: 6
// gives 4 x 4 = 16, 18 gives 4 x 2 = 8, and 9 gives 0 x 1 = 0. Numbers from 22 up return 0 without
// touching the tables.
uint32_t TextureProvider::bytesPerPixel(Format format) {
    const auto value = static_cast<uint32_t>(format);
    static constexpr uint32_t CHANNELS[22] = {0, 1, 2, 4, 1, 2, 4, 1, 1, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4};
    static constexpr uint32_t BYTES[22] = {1, 1, 1, 1, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 2, 4, 1, 1};
    return value < 22 ? CHANNELS[value] * BYTES[value] : 0;
}

namespace {
// The chained provider as a texture provider, kept alive for the call.
std::shared_ptr<TextureProvider> chainOf(const std::shared_ptr<ResourceProvider<Graphics::INativeTexture>>& chain) {
    // Null for no chain and also for a chain that is not a texture provider; callers then fall
    // back to their own fields.
    return std::dynamic_pointer_cast<TextureProvider>(chain);
}
}  // namespace

std::string TextureProvider::toString() const {
    // The getters are not const because they may load and fill the fields.
    auto* self = const_cast<TextureProvider*>(this);
    std::string name = Utils::demangle(typeid(*this).name());
    // Keeps what follows the last colon: "BV::Diorel::Resources::TextureProvider" becomes
    // "TextureProvider".
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    return name + "  width: " + std::to_string(self->getWidth()) + ", height: " + std::to_string(self->getHeight()) +
           ", aspect: " + NumberText::fixed(self->getAspect());
}

void TextureProvider::setTransform(const glm::mat3& transform) {
    if (auto chain = chainOf(chainedProvider))
        chain->setTransform(transform);
    else
        transform_ = transform;
}

const glm::mat3& TextureProvider::getBaseTransform() {
    // Asks for getTransform, not getBaseTransform, so an override in the chained provider takes
    // effect.
    if (auto chain = chainOf(chainedProvider))
        return chain->getTransform();
    return transform_;
}

// Both sides become float first; in integers 1280 / 720 would give 1 instead of about 1.78.
float TextureProvider::getAspect() { return static_cast<float>(getWidth()) / static_cast<float>(getHeight()); }

#define BV_TEXTURE_GETTER(Name, member)        \
    if (auto chain = chainOf(chainedProvider)) \
        return chain->Name();                  \
    initInternal();                            \
    return member;

uint32_t TextureProvider::getWidth(){BV_TEXTURE_GETTER(getWidth, width_)} uint32_t TextureProvider::getHeight(){
    BV_TEXTURE_GETTER(getHeight, height_)} uint32_t TextureProvider::getDepth(){
    BV_TEXTURE_GETTER(getDepth, depth_)} uint32_t TextureProvider::getArrayCount(){
    BV_TEXTURE_GETTER(getArrayCount, arrayCount_)} TextureProvider::Format TextureProvider::getColorspace() {
    BV_TEXTURE_GETTER(getColorspace, format_)
}

#undef BV_TEXTURE_GETTER

void TextureProvider::initInternal() {
    if (initialized_)
        return;
    auto result = acquire(NoArgs(), true);
    // A failed load leaves initialized_ false: the getter returns the current field, 0 for a size
    // never recorded, and the next call tries again.
    if (result.status != LoadStatus::Loaded || !result.resource)
        return;
    const Graphics::INativeTexture& texture = *result.resource;
    initInternal(texture.getWidth(), texture.getHeight(), texture.getFormat(), texture.getDepth(),
                 texture.getArraySize());
}

void TextureProvider::initInternal(uint32_t width, uint32_t height, Format format, uint32_t depth,
                                   uint32_t arrayCount) {
    width_ = width;
    height_ = height;
    format_ = format;
    depth_ = depth;
    arrayCount_ = arrayCount;
    // Later getters skip the load from here on, so a subclass whose size changes must call this
    // again.
    initialized_ = true;
}

void TextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<TextureProvider, IResourceProvider>("TextureProvider", PUBLIC);
    binder.addExternalMethod(
        "getWidth", [](TextureProvider& p) { return p.getWidth(); }, PUBLIC);
    binder.addExternalMethod(
        "getHeight", [](TextureProvider& p) { return p.getHeight(); }, PUBLIC);
    binder.addExternalMethod(
        "getAspect", [](TextureProvider& p) { return p.getAspect(); }, PUBLIC);
    binder.addExternalMethod(
        "getDepth", [](TextureProvider& p) { return p.getDepth(); }, INTERNAL);
    binder.addExternalMethod(
        "getArrayCount", [](TextureProvider& p) { return p.getArrayCount(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources
