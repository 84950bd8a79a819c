#pragma once
// A texture of an image the user picks on the host's side. The provider asks the host to
// show or hide its picker through the scene's client interface system and observes the
// images the host hands back: each one becomes the chained provider (a file texture for a
// path, a proxy over an uploaded texture for an image in memory), turned by the image's
// orientation code. Until then it is the shared 1x1 transparent white texture.

#include <functional>

#include <glm/mat3x3.hpp>

#include "Src/Diorel/Infrastructure/IExternalImageObserver.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class ClientInterfaceData;
}

namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events
namespace BV::Diorel::Resources {

class ImagePickerTextureProvider : public TextureProvider, public IExternalImageObserver {
public:
    static constexpr const char* typeNameString = "Provider.ImagePickerTextureProvider";
    static int32_t getVisibility() { return 100; }
    // Run after every picked image; a script function at the scene's next callback pass.
    using Callback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void>>;

    explicit ImagePickerTextureProvider(Scene* scene);
    ~ImagePickerTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string toString() const override;

    void startObservingExternalImageUpdate() override;
    void stopObservingExternalImageUpdate() override;
    void onExternalImageUpdate(const std::string& path, const FaceRect& faceRect, int orientation) override;
    void onExternalImageUpdate(const std::shared_ptr<const ImageObjC>& image, const FaceRect& faceRect,
                               int orientation) override;

    void showImagePicker();
    void hideImagePicker();
    virtual ClientInterfaceData getPhotoPickerConfiguration() const;
    bool getAutoShowImagePicker() const { return autoShowImagePicker_; }
    void setAutoShowImagePicker(bool value) { autoShowImagePicker_ = value; }
    // Run (queued by the script binding) after every picked image; empty clears it.
    void setOnUpdateEvent(Callback callback) { imageChangedCallback_ = std::move(callback); }

    const glm::mat3& getTransform() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    LoadStatus getLoadStatus() const override { return LoadStatus::Loaded; }
    Graphics::INativeTexture* acquireInternal() override;
    void load(LoadHint hint) override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

protected:
    virtual void didUpdateImage(const std::shared_ptr<TextureProvider>& provider, const FaceRect& faceRect,
                                int orientation);
    virtual void updateSize(const std::shared_ptr<TextureProvider>& provider);
    void updateTransformAndSize(const std::shared_ptr<TextureProvider>& provider, int orientation);
    void runCallbacks();
    void writeInternal(Serialization::ISerializationContext* context);

    glm::mat3 combinedTransform_{1.0f};
    glm::mat3 orientationTransform_{1.0f};
    int32_t orientation_ = 0;

private:
    bool autoShowImagePicker_ = false;
    bool imagePickerShown_ = false;
    bool observing_ = false;
    Callback imageChangedCallback_;
};

}  // namespace BV::Diorel::Resources
