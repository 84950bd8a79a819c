/*
 * Serves a picked image either whole or cropped to the face in it. A picked image arrives in
 * didUpdateImage, which passes it with its face rectangle and orientation to a face texture
 * provider and takes over the face data the client interface holds. The crop flag decides which of
 * the two providers is chained, and the transform, size and landmark getters answer for the
 * picture shown. A face mesh request is separate: it is stored and answered from update once the
 * client's resources are ready.
 */
#include "Src/Diorel/Resources/FaceImagePickerTextureProvider.h"

#include <cstdio>
#include <typeinfo>

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key CROP_TO_FACE("cropToFace");
constexpr Serialization::Key FACE_PROVIDER("faceProvider");

// Null without a scene or without the system in it, so callers check before use.
Infrastructure::ClientInterfaceSystem* clientInterfaceOf(Scene* scene) {
    return scene ? servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>() : nullptr;
}
}  // namespace

FaceImagePickerTextureProvider::FaceImagePickerTextureProvider(Scene* scene)
    : FaceImagePickerTextureProvider(scene, nullptr) {}

FaceImagePickerTextureProvider::FaceImagePickerTextureProvider(Scene* scene,
                                                               std::shared_ptr<FaceTextureProvider> faceTexture)
    : ImagePickerTextureProvider(scene), faceTexture_(std::move(faceTexture)) {
    if (scene)
        registration_.registerInSceneAsUseSceneEvents(scene, this);
}

// Asks the picker to turn on its face filtering.
ClientInterfaceData FaceImagePickerTextureProvider::getPhotoPickerConfiguration() const {
    ClientInterfaceData data;
    data.setValue(ClientInterfaceData::FaceFilteringEnabledKey(), Any(true));
    return data;
}

void FaceImagePickerTextureProvider::didUpdateImage(const std::shared_ptr<TextureProvider>& provider,
                                                    const FaceRect& faceRect, int orientation) {
    faceRect_ = faceRect;
    // Made on the first image when neither the constructor, setFaceTexture nor read supplied one;
    // from here on faceTexture_ is not null.
    if (!faceTexture_) {
        faceTexture_ = std::make_shared<FaceTextureProvider>(getScene(), true);
        faceTexture_->setLegacyScale();
    }
    externalImageProvider_ = provider;
    if (cropToFace_)
        chainedProvider = faceTexture_;
    // Comes before the hand-over to the face texture, which is given orientationTransform_.
    updateTransformAndSize(provider, orientation);
    faceTexture_->setExternalImageProvider(externalImageProvider_, faceRect_, orientationTransform_);
    // Runs before the client's landmarks, face data and mesh are taken over below, so a callback
    // must not count on those of the new image.
    runCallbacks();
    if (auto* system = clientInterfaceOf(getScene())) {
        // Each of the three is optional; one that is absent is skipped and its setter isn't
        // called.
        if (const auto& landmarks = system->getExternalImageLandmarks())
            updateFaceCoordsFromLandmarks(*landmarks, glm::mat3(1.0f));
        if (const auto& data = system->getExternalImageFaceData())
            setFaceData(*data);
        if (const auto& mesh = system->getExternalBaseFaceMesh())
            setBaseFaceMesh(*mesh);
    }
}

// Until there is both a face texture and an image, only the flag is stored, and didUpdateImage
// applies it when an image comes. After that the chained provider and the size are switched
// together, so that the size belongs to the picture shown.
void FaceImagePickerTextureProvider::setCropToFace(bool value) {
    if (value == cropToFace_)
        return;
    cropToFace_ = value;
    if (!faceTexture_ || !externalImageProvider_)
        return;
    if (value) {
        chainedProvider = faceTexture_;
        updateSize(faceTexture_);
    } else {
        chainedProvider = externalImageProvider_;
        updateSize(externalImageProvider_);
    }
}

// Null is ignored and keeps the present face texture. A new one first receives the current image,
// rectangle and orientation, so it is up to date before it can be chained; before the first pick
// that image is null.
void FaceImagePickerTextureProvider::setFaceTexture(const std::shared_ptr<FaceTextureProvider>& provider) {
    if (!provider)
        return;
    provider->setExternalImageProvider(externalImageProvider_, faceRect_, orientationTransform_);
    faceTexture_ = provider;
    if (cropToFace_)
        chainedProvider = faceTexture_;
}

// Holds one callback at a time: a second request before the answer replaces the first one's
// callback. The request is marked as pending even when no client interface is there to receive it.
void FaceImagePickerTextureProvider::requestFaceMesh(std::function<void()> callback) {
    faceMeshCallback_ = std::move(callback);
    if (auto* system = clientInterfaceOf(getScene()))
        system->requestFaceMesh();
    faceMeshRequested_ = true;
}

void FaceImagePickerTextureProvider::update() {
    auto* system = clientInterfaceOf(getScene());
    // The request stays pending until every condition holds, so this check is repeated on each
    // update.
    if (!faceMeshRequested_ || !system || !system->areResourcesReady() || !faceMeshCallback_)
        return;
    // Cleared so that one request leads to one call; the callback itself stays stored, and the
    // flag is what keeps later updates from running it again.
    faceMeshRequested_ = false;
    faceMeshCallback_();
}

// This getter and the three below branch on the same test, so transform, width, height and
// landmarks describe one picture. A mix would pair the crop's size with the whole image's
// transform.
const glm::mat3& FaceImagePickerTextureProvider::getTransform() {
    return showsCrop() ? faceTexture_->getTransform() : ImagePickerTextureProvider::getTransform();
}

uint32_t FaceImagePickerTextureProvider::getWidth() {
    return showsCrop() ? faceTexture_->getWidth() : ImagePickerTextureProvider::getWidth();
}

uint32_t FaceImagePickerTextureProvider::getHeight() {
    return showsCrop() ? faceTexture_->getHeight() : ImagePickerTextureProvider::getHeight();
}

const std::vector<glm::vec2>& FaceImagePickerTextureProvider::getFaceLandmarksCoords() const {
    return showsCrop() ? faceTexture_->getFaceLandmarksCoords() : FaceLandmarksProvider::getFaceLandmarksCoords();
}

void FaceImagePickerTextureProvider::read(Serialization::IDeserializationContext* context) {
    ImagePickerTextureProvider::read(context);
    // The present value serves as the default, so a file without the key leaves the flag alone.
    cropToFace_ = context->readBool(CROP_TO_FACE, cropToFace_);
    if (!context->hasValue(FACE_PROVIDER))
        return;
    context->begin(FACE_PROVIDER);
    std::shared_ptr<Serialization::ISerializable> object = context->deserializeSerializable(nullptr);
    // An object of another type, or none, keeps the face texture there was; the group is closed
    // either way.
    if (auto face = std::dynamic_pointer_cast<FaceTextureProvider>(object))
        faceTexture_ = std::move(face);
    context->end();
}

void FaceImagePickerTextureProvider::write(Serialization::ISerializationContext* context) {
    writeInternal(context);
    context->writeString(Serialization::Key("type"), typeNameString);
    context->writeBool(CROP_TO_FACE, cropToFace_);
    // The group is opened and closed even without a face texture, and is then empty.
    context->begin(FACE_PROVIDER);
    if (faceTexture_)
        faceTexture_->write(context);
    context->end();
}

void FaceImagePickerTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string FaceImagePickerTextureProvider::toString() const {
    std::string name = Utils::demangle(typeid(*this).name());
    // Cuts the namespaces off at the last colon:
    // BV::Diorel::Resources::FaceImagePickerTextureProvider leaves FaceImagePickerTextureProvider.
    // A name without a colon is used whole.
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    std::string text = name + " cropToFace: " + (cropToFace_ ? "true" : "false") + ", faceRect: vec4(";
    for (glm::length_t i = 0; i < FaceRect::length(); ++i) {
        // The separator goes before each number but the first, giving the form vec4(a, b, c, d).
        text += (i ? ", " : "") + NumberText::fixed(faceRect_[i]);
    }
    return text + ")";
}

}  // namespace BV::Diorel::Resources
