#pragma once
// The scene's link to the host's interface controls: requests go to the host's
// client-interface delegate under the lens's identifier, and the images the host hands
// back (a picked photo) go to every registered external-image observer.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Common/InterfaceControls.h"
#include "Src/Diorel/Infrastructure/IExternalImageManager.h"
#include "Src/Diorel/Infrastructure/IExternalImageObserver.h"
#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"

namespace BV {
class ClientInterfaceData;
class ClientInterfaceDelegate;
class FaceLandmarksDetectorOnImage;
}  // namespace BV

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Infrastructure {

class VelmoUser;

class ClientInterfaceSystem final : public ScriptObject, public IExternalImageManager, public ISceneSystem {
public:
    // The lens id is that of the scene's lens; every host call but the size query is made under it.
    ClientInterfaceSystem(Scene* scene, std::string lensId);
    ~ClientInterfaceSystem() override;
    std::string_view systemName() const override { return "ClientInterfaceSystem"; }
    void sceneTurnedOff() override { turnOff(); }
    int sceneTurnedOffStage() const override { return TURN_OFF_CLIENT_INTERFACE; }
    bool isOfType(std::string_view name) const override {
        return name == "ClientInterfaceSystem" || name == "ScriptObject";
    }
    bool shouldUseWeakPtr() const override { return false; }
    // Lets the screen dim again.
    bool turnOff() { return setScreenDimmingEnabled(true); }

    // Names in any letter case; an unknown name throws BV::Exception.
    static ::BV::InterfaceControl getInterfaceControl(const std::string& name);
    static ::BV::InterfaceAction getInterfaceAction(const std::string& name);
    static ::BV::SystemInterfaceElement getSystemInterfaceElement(const std::string& name);

    // Each is true when the host was called: false without a delegate or a lens id, and
    // then names are not looked up.
    bool showInterfaceControl(const std::string& control, const std::string& header, const std::string& description);
    bool hideInterfaceControl(const std::string& control);
    // The host's answer; false without a call.
    bool isInterfaceControlVisible(const std::string& control);
    bool performAction(const std::string& control, const std::string& action);
    bool showInterfaceElementWithText(::BV::InterfaceControl control, const std::string& header,
                                      const std::string& description);
    bool hideInterfaceElement(::BV::InterfaceControl control) { return perform(control, ::BV::InterfaceAction::Hide); }
    bool isInterfaceElementVisible(::BV::InterfaceControl control);
    bool setScreenDimmingEnabled(bool enabled) const;
    // The lens's client-interface delegate, fetched anew; empty when there is none.
    std::shared_ptr<ClientInterfaceDelegate> getDelegate() const;
    // Width and height; (1, 0) without a delegate. Asked even without a lens id.
    glm::vec2 getSystemInterfaceElementSize(::BV::SystemInterfaceElement element) const;

    // The two callbacks of the requests sent through the URI system: (body) and (status, message).
    using SuccessCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, std::string>>;
    using FailureCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void, int32_t, std::string>>;

    // Other values than UserPreference leave the gallery to the host.
    enum class GalleryType : int16_t { UserPreference = 0 };
    // POSTs to the host's gallery address through the URI system. Only a file-backed texture
    // can be saved; its file then stays on disk for the host (it is no longer removed with
    // the texture). Refusals throw BV::Exception before anything changes.
    void saveTextureToGallery(const std::shared_ptr<Primitives::Texture>& texture, GalleryType type,
                              const SuccessCallback& onSuccess, const FailureCallback& onFailure);
    // POSTs the users' ids, in order, as the recipients of the lens's message.
    void setMessageRecipients(const std::vector<VelmoUser>& users, const SuccessCallback& onSuccess,
                              const FailureCallback& onFailure);

    static void bindScript(Scripting::Binder& binder);

    // False, and nothing reaches the host, when the delegate is gone or the identifier is
    // empty.
    bool perform(::BV::InterfaceControl control, ::BV::InterfaceAction action);
    bool performWithData(::BV::InterfaceControl control, ::BV::InterfaceAction action, const ClientInterfaceData& data);

    // A set: adding twice keeps one entry, removing an absent observer does nothing. Observers
    // still registered when the system goes are told to stop observing.
    void addExternalImageObserver(IExternalImageObserver* observer) override;
    void removeExternalImageObserver(IExternalImageObserver* observer) override;

    // The lens takes pictures the host hands over (every scene lens does).
    bool usesExternalImageApi() const override { return true; }
    // Called by the host with the image the user picked: the face in it is looked for
    // first (inside the face rectangle, in pixels or normalised, rows counted from the
    // bottom; empty: the whole image), then every observer hears of it. A file that
    // cannot be read throws before anything changes.
    bool setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                          int orientation) override;
    bool setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                          const IExternalImageObserver::FaceRect& faceRect, int orientation) override;

    // Runs the landmark detector on the image and replaces the stored results.
    void updateExternalImageLandmarks(const ImageObjC& image, const IExternalImageObserver::FaceRect& faceRect,
                                      int orientation);
    void createFaceLandmarksDetector();
    // Makes the detector ahead of the first image, so that its resources load early.
    void requestFaceMesh() { createFaceLandmarksDetector(); }
    bool areResourcesReady() const;
    // The results for the last picked image; empty before the first.
    const std::optional<Landmarks>& getExternalImageLandmarks() const { return externalImageLandmarks_; }
    const std::optional<FaceData>& getExternalImageFaceData() const { return externalImageFaceData_; }
    const std::optional<std::shared_ptr<BaseFaceMesh>>& getExternalBaseFaceMesh() const {
        return externalBaseFaceMesh_;
    }
    // Once set, every later image is searched for the face mesh too.
    void setFaceMeshRequirements(bool value) { faceMeshRequirements_ = value; }
    bool getFaceMeshRequirements() const { return faceMeshRequirements_; }
    // Lenses still call it; the external image reaches every lens without it.
    void enableExternalImageApi() {}

    // The names of the controls, of the actions, of the system element and of the three script enumerations.
    static const std::string ToggleCameraButton;
    static const std::string ImagePicker;
    static const std::string Hint;
    static const std::string Modal;
    static const std::string LinkAvatoonCallToAction;
    static const std::string QuorButton;
    static const std::string PlayButton;
    static const std::string All;
    static const std::string ExitFullScreenButton;
    static const std::string KeepboxButton;
    static const std::string LensAttachmentButton;
    static const std::string EnableHighlight;
    static const std::string DisableHighlight;
    static const std::string Trigger;
    static const std::string Show;
    static const std::string Hide;
    static const std::string SoftNavigationBar;
    static const std::string ClientInterfaceElement;
    static const std::string ClientInterfaceAction;
    static const std::string SystemInterfaceElement;

private:
    struct Host {
        std::shared_ptr<ClientInterfaceDelegate> delegate;
        std::string lensId;
    };
    // Empty when there is no delegate or no lens id.
    Host host() const;

    template <typename Image>
    void notify(const Image& image, const IExternalImageObserver::FaceRect& faceRect, int orientation);

    std::string lensId_;
    std::set<IExternalImageObserver*> externalImageObservers_;
    std::optional<Landmarks> externalImageLandmarks_;
    std::optional<FaceData> externalImageFaceData_;
    std::optional<std::shared_ptr<BaseFaceMesh>> externalBaseFaceMesh_;
    std::unique_ptr<FaceLandmarksDetectorOnImage> faceLandmarksDetector_;
    Scene* scene_;
    bool faceMeshRequirements_ = false;
};

}  // namespace BV::Diorel::Infrastructure
