/*
 * Asks the client interface for a photo picker and puts the picked picture into chainedProvider.
 * The picture arrives as a file path or as an image in memory; each onExternalImageUpdate overload
 * wraps it in a texture provider, and didUpdateImage then stores its orientation and size and runs
 * the script callback. The orientation code shapes both the texture transform and the reported
 * width and height. Observation starts in the constructor and must end by the destructor, because
 * the object is registered by its raw address.
 */
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"

#include <typeinfo>
#include <vector>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/InterfaceControls.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/internal/SystemImageTexture.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Resources {

namespace {
// glm matrices are written column by column, so this maps v to 1 - v and leaves u alone: (0.2,
// 0.25) becomes (0.2, 0.75).
const glm::mat3 VERTICAL_FLIP{{1, 0, 0}, {0, -1, 0}, {0, 1, 1}};
constexpr Serialization::Key AUTO_SHOW("autoShowImagePicker");

// Gives null without a scene, so callers test the result before use.
Infrastructure::ClientInterfaceSystem* clientInterfaceOf(Scene* scene) {
    return scene ? servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>() : nullptr;
}

constexpr const char* NOT_RGB = "ImagePickerTextureProvider: the picked image is not an RGB or RGBA image";

// The texture-coordinate transform of one orientation code about (0.5, 0.5), from the same
// builder that orients camera frames, so a picked photo turns and mirrors as they do.
glm::mat3 orientationTextureTransform(int orientation) {
    RectTransformArray codes;
    codes.values[0] = RectTransform(static_cast<std::uint32_t>(orientation));
    codes.count = 1;
    const glm::mat4 m = RGB2NV21Convertor::buildRotatedTextureTransform(codes, false, true);
    // Keeps the 2D part of the 4 x 4 matrix: the x and y of its first two columns, and its fourth
    // column as the translation.
    return glm::mat3(glm::vec3(m[0][0], m[0][1], 0.0f), glm::vec3(m[1][0], m[1][1], 0.0f),
                     glm::vec3(m[3][0], m[3][1], 1.0f));
}
}  // namespace

ImagePickerTextureProvider::ImagePickerTextureProvider(Scene* scene) : TextureProvider(scene) {
    startObservingExternalImageUpdate();
}

ImagePickerTextureProvider::~ImagePickerTextureProvider() { stopObservingExternalImageUpdate(); }

void ImagePickerTextureProvider::startObservingExternalImageUpdate() {
    if (auto* system = clientInterfaceOf(getScene())) {
        system->addExternalImageObserver(this);
        // Set only after a real registration, so that without a client interface there is nothing
        // to undo later.
        observing_ = true;
    }
}

void ImagePickerTextureProvider::stopObservingExternalImageUpdate() {
    if (!observing_)
        return;
    if (auto* system = clientInterfaceOf(getScene()))
        system->removeExternalImageObserver(this);
    observing_ = false;
}

ClientInterfaceData ImagePickerTextureProvider::getPhotoPickerConfiguration() const {
    ClientInterfaceData data;
    data.setValue(ClientInterfaceData::FaceFilteringEnabledKey(), Any(false));
    return data;
}

void ImagePickerTextureProvider::showImagePicker() {
    const ClientInterfaceData configuration = getPhotoPickerConfiguration();
    if (auto* system = clientInterfaceOf(getScene()))
        system->performWithData(InterfaceControl::ImagePicker, InterfaceAction::Show, configuration);
    // Set even when there is no client interface, and hideImagePicker leaves it set, so load does
    // not bring the picker up again by itself.
    imagePickerShown_ = true;
}

void ImagePickerTextureProvider::hideImagePicker() {
    if (auto* system = clientInterfaceOf(getScene()))
        system->perform(InterfaceControl::ImagePicker, InterfaceAction::Hide);
}

void ImagePickerTextureProvider::onExternalImageUpdate(const std::string& path, const FaceRect& faceRect,
                                                       int orientation) {
    auto file = std::make_shared<FileTextureProvider>(
        getScene(), IO::FileInfo(path, "", Serialization::FileLocation::ABSOLUTE), true);
    // Replaced before didUpdateImage runs the callback, so the script already finds the new
    // picture.
    chainedProvider = file;
    didUpdateImage(file, faceRect, orientation);
}

void ImagePickerTextureProvider::onExternalImageUpdate(const std::shared_ptr<const ImageObjC>& image,
                                                       const FaceRect& faceRect, int orientation) {
    if (!image)
        throw Exception("ImagePickerTextureProvider: no picked image");
    // The steps that can fail come before chainedProvider is assigned, so an image that cannot be
    // used leaves the previous picture in place.
    const std::vector<uint8_t> pixels = packedRgbaPixels(*image, NOT_RGB);
    std::shared_ptr<Graphics::INativeTexture> texture =
        createRgbaTexture(static_cast<uint32_t>(image->width), static_cast<uint32_t>(image->height), pixels.data());
    if (!texture)
        throw Exception("ImagePickerTextureProvider: the back end made no texture");
    auto proxy = std::make_shared<ProxyTextureProvider>(getScene());
    // The flip travels as the proxy's transform, so the pixel rows need no reordering.
    proxy->update(std::move(texture), VERTICAL_FLIP);
    chainedProvider = proxy;
    didUpdateImage(proxy, faceRect, orientation);
}

void ImagePickerTextureProvider::didUpdateImage(const std::shared_ptr<TextureProvider>& provider, const FaceRect&,
                                                int orientation) {
    // Transform and size must be up to date before the callback, which may read them.
    updateTransformAndSize(provider, orientation);
    runCallbacks();
}

void ImagePickerTextureProvider::updateTransformAndSize(const std::shared_ptr<TextureProvider>& provider,
                                                        int orientation) {
    orientation_ = orientation;
    orientationTransform_ = orientationTextureTransform(orientation);
    updateSize(provider);
}

void ImagePickerTextureProvider::updateSize(const std::shared_ptr<TextureProvider>& provider) {
    // The size is stored as the provider reports it, before any turning; getWidth and getHeight
    // apply the orientation when asked.
    if (provider)
        initInternal(provider->getWidth(), provider->getHeight(), provider->getColorspace(), 0, 0);
}

void ImagePickerTextureProvider::runCallbacks() {
    if (!imageChangedCallback_)
        return;
    // A picture may come after the lens's script has gone: that function is not called.
    try {
        (*imageChangedCallback_)();
    } catch (const std::bad_weak_ptr&) {
    }
}

const glm::mat3& ImagePickerTextureProvider::getTransform() {
    // The right-hand matrix acts first, so coordinates are oriented and then given the base
    // transform. The product is rebuilt on each call, and the returned reference shows the latest
    // one.
    combinedTransform_ = getBaseTransform() * orientationTransform_;
    return combinedTransform_;
}

uint32_t ImagePickerTextureProvider::getWidth() {
    // Odd codes swap the sides: a 4000 x 3000 picture with code 1 reports 3000 x 4000, and with
    // code 2 it stays 4000 x 3000.
    return (orientation_ & 1) ? TextureProvider::getHeight() : TextureProvider::getWidth();
}

uint32_t ImagePickerTextureProvider::getHeight() {
    return (orientation_ & 1) ? TextureProvider::getWidth() : TextureProvider::getHeight();
}

// This object's own texture is the shared transparent white one; the picked picture is held by
// chainedProvider.
Graphics::INativeTexture* ImagePickerTextureProvider::acquireInternal() {
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite)
        .get();
}

void ImagePickerTextureProvider::load(LoadHint hint) {
    // There is no picture to fetch here: the first acquire at most opens the picker, and the
    // picture comes later through onExternalImageUpdate.
    if (hint == LoadHint::OnAcquire && autoShowImagePicker_ && !imagePickerShown_)
        showImagePicker();
}

void ImagePickerTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    autoShowImagePicker_ = context->readBool(AUTO_SHOW, autoShowImagePicker_);
}

void ImagePickerTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Serialization::Key("type"), typeNameString);
    writeInternal(context);
}

void ImagePickerTextureProvider::writeInternal(Serialization::ISerializationContext* context) {
    context->writeBool(AUTO_SHOW, autoShowImagePicker_);
}

std::string ImagePickerTextureProvider::toString() const {
    // typeid of *this gives the dynamic type, so a derived class prints its own name. Cutting
    // after the last colon strips the namespaces; a name without one is kept whole.
    std::string name = Utils::demangle(typeid(*this).name());
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    return name + " autoShowImagePicker: " + (autoShowImagePicker_ ? "true" : "false");
}

void ImagePickerTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources
