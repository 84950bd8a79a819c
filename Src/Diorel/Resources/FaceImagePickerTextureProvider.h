#pragma once
// The image picker for lenses that work on the face in a picked photo: the host's picker
// is asked to filter for faces, and every picked image feeds a face texture (the crop of
// the face, shown while "cropToFace" is on) and the face's landmarks, data and base face
// mesh found on it, which this provider publishes as a face-landmarks provider.

#include <functional>
#include <memory>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Resources/ImagePickerTextureProvider.h"

namespace BV::Diorel::Resources {

class FaceImagePickerTextureProvider : public ImagePickerTextureProvider,
                                       public FaceLandmarksProvider,
                                       public Infrastructure::IUseSceneEvents {
public:
    static constexpr const char* typeNameString = "Provider.FaceImagePickerTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit FaceImagePickerTextureProvider(Scene* scene);
    FaceImagePickerTextureProvider(Scene* scene, std::shared_ptr<FaceTextureProvider> faceTexture);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ImagePickerTextureProvider::isOfType(name);
    }
    std::string toString() const override;

    ClientInterfaceData getPhotoPickerConfiguration() const override;
    bool getCropToFace() const { return cropToFace_; }
    void setCropToFace(bool value);
    const std::shared_ptr<FaceTextureProvider>& getFaceTexture() const { return faceTexture_; }
    // A null provider is ignored; another one is pointed at the current picked image.
    void setFaceTexture(const std::shared_ptr<FaceTextureProvider>& provider);
    const FaceRect& getFaceRect() const { return faceRect_; }
    const std::shared_ptr<TextureProvider>& getExternalImageProvider() const { return externalImageProvider_; }
    // The callback runs (queued by the script binding) once the face mesh can be made.
    void requestFaceMesh(std::function<void()> callback);

    const glm::mat3& getTransform() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    const std::vector<glm::vec2>& getFaceLandmarksCoords() const override;
    void update() override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

protected:
    void didUpdateImage(const std::shared_ptr<TextureProvider>& provider, const FaceRect& faceRect,
                        int orientation) override;

private:
    bool showsCrop() const { return cropToFace_ && faceTexture_; }

    bool cropToFace_ = true;
    FaceRect faceRect_{0, 0, 0, 0};
    Infrastructure::SceneEntity registration_;
    bool faceMeshRequested_ = false;
    std::function<void()> faceMeshCallback_;
    std::shared_ptr<TextureProvider> externalImageProvider_;
    std::shared_ptr<FaceTextureProvider> faceTexture_;
};

}  // namespace BV::Diorel::Resources
