/*
 * Lets a lens work the host's own interface and passes pictures chosen in the host on to the lens.
 * Requests about controls go through host(), which yields a delegate only together with a lens id,
 * while gallery saves and message recipients travel as JSON through the scene's URI system and
 * answer by callback. An external picture first goes through the face landmarks detector, whose
 * results are stored here, and only then are the registered observers told of it. Controls can be
 * addressed by name, which is checked against tables, or by number, which is not.
 */
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"

#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Infrastructure {

// bindScript registers the interface enums under these spellings. The lookup tables below repeat
// the control and action names in lower case, so a renamed entry has to be changed in both places.
const std::string ClientInterfaceSystem::ToggleCameraButton = "ToggleCameraButton";
const std::string ClientInterfaceSystem::ImagePicker = "ImagePicker";
const std::string ClientInterfaceSystem::Hint = "Hint";
const std::string ClientInterfaceSystem::Modal = "Modal";
const std::string ClientInterfaceSystem::LinkAvatoonCallToAction = "LinkAvatoonCallToAction";
const std::string ClientInterfaceSystem::QuorButton = "QuorButton";
const std::string ClientInterfaceSystem::PlayButton = "PlayButton";
const std::string ClientInterfaceSystem::All = "All";
const std::string ClientInterfaceSystem::ExitFullScreenButton = "ExitFullScreenButton";
const std::string ClientInterfaceSystem::KeepboxButton = "KeepboxButton";
const std::string ClientInterfaceSystem::LensAttachmentButton = "LensAttachmentButton";
const std::string ClientInterfaceSystem::EnableHighlight = "EnableHighlight";
const std::string ClientInterfaceSystem::DisableHighlight = "DisableHighlight";
const std::string ClientInterfaceSystem::Trigger = "Trigger";
const std::string ClientInterfaceSystem::Show = "Show";
const std::string ClientInterfaceSystem::Hide = "Hide";
const std::string ClientInterfaceSystem::SoftNavigationBar = "SoftNavigationBar";
const std::string ClientInterfaceSystem::ClientInterfaceElement = "ClientInterfaceElement";
const std::string ClientInterfaceSystem::ClientInterfaceAction = "ClientInterfaceAction";
const std::string ClientInterfaceSystem::SystemInterfaceElement = "SystemInterfaceElement";

ClientInterfaceSystem::ClientInterfaceSystem(Scene* scene, std::string lensId)
    : lensId_(std::move(lensId)), scene_(scene) {}

ClientInterfaceSystem::~ClientInterfaceSystem() {
    // Observers can outlive the system (scripts and assets hold image pickers until the
    // scene's last parts go): they stop observing now, so that they never reach back.
    const std::set<IExternalImageObserver*> observers = externalImageObservers_;
    // An observer may respond by removing itself, which would invalidate a loop over the live set;
    // hence the walk over the copy.
    for (IExternalImageObserver* observer : observers)
        observer->stopObservingExternalImageUpdate();
    // Drops the observers that did not remove themselves during the loop.
    externalImageObservers_.clear();
}

namespace {
// Shifts only the letters A to Z, whatever the locale: 'Q' is 81, and 81 - 65 + 97 gives 113,
// which is 'q'. The bytes of other UTF-8 characters pass through unchanged.
std::string lowerCase(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Built at program start, before any lens runs.
const std::unordered_map<std::string, InterfaceControl> CONTROL_TABLE{
    {"togglecamerabutton", InterfaceControl::ToggleCameraButton},
    {"imagepicker", InterfaceControl::ImagePicker},
    {"hint", InterfaceControl::Hint},
    {"modal", InterfaceControl::Modal},
    {"linkavatooncalltoaction", InterfaceControl::LinkAvatoonCallToAction},
    {"quorbutton", InterfaceControl::QuorButton},
    {"playbutton", InterfaceControl::PlayButton},
    {"all", InterfaceControl::All},
    {"exitfullscreenbutton", InterfaceControl::ExitFullScreenButton},
    {"keepboxbutton", InterfaceControl::KeepboxButton},
    {"lensattachmentbutton", InterfaceControl::LensAttachmentButton},
};

// The keys must be in lower case, because the name is lowered before the search; a key with a
// capital letter could not be found.
const std::unordered_map<std::string, InterfaceAction> ACTION_TABLE{
    {"enablehighlight", InterfaceAction::EnableHighlight},
    {"disablehighlight", InterfaceAction::DisableHighlight},
    {"trigger", InterfaceAction::Trigger},
    {"show", InterfaceAction::Show},
    {"hide", InterfaceAction::Hide},
};

// Both entries are set even when a text is empty, so the host finds both keys in data built here.
ClientInterfaceData textData(const std::string& header, const std::string& description) {
    ClientInterfaceData data;
    data.setValue(ClientInterfaceData::HeaderIdKey(), Any(header));
    data.setValue(ClientInterfaceData::DescriptionIdKey(), Any(description));
    return data;
}
}  // namespace

// Upper and lower case do not matter: \"HINT\" and \"hint\" both find Hint. An unknown name
// throws, so callers never have to deal with an invalid control.
InterfaceControl ClientInterfaceSystem::getInterfaceControl(const std::string& name) {
    const auto found = CONTROL_TABLE.find(lowerCase(name));
    if (found == CONTROL_TABLE.end())
        throw Exception("Invalid interface control");
    return found->second;
}

InterfaceAction ClientInterfaceSystem::getInterfaceAction(const std::string& name) {
    const auto found = ACTION_TABLE.find(lowerCase(name));
    if (found == ACTION_TABLE.end())
        throw Exception("Invalid interface action");
    return found->second;
}

SystemInterfaceElement ClientInterfaceSystem::getSystemInterfaceElement(const std::string& name) {
    if (lowerCase(name) != "softnavigationbar")
        throw Exception("Invalid system interface element");
    // The leading :: is needed: inside this class the plain name means the static string member
    // SystemInterfaceElement, which hides the enum.
    return ::BV::SystemInterfaceElement::SoftNavigationBar;
}

// Gathers what a request to the host needs. If either half is missing, the whole result is empty,
// so callers test only the delegate and can then rely on a lens id that is not empty.
ClientInterfaceSystem::Host ClientInterfaceSystem::host() const {
    Host found{getDelegate(), lensId_};
    if (!found.delegate || found.lensId.empty())
        return {};
    return found;
}

bool ClientInterfaceSystem::perform(InterfaceControl control, InterfaceAction action) {
    return performWithData(control, action, ClientInterfaceData());
}

// The numbered requests perform and showInterfaceElementWithText end here. True means that the
// request was handed to the host, not that the host carried it out.
bool ClientInterfaceSystem::performWithData(InterfaceControl control, InterfaceAction action,
                                            const ClientInterfaceData& data) {
    const Host to = host();
    if (!to.delegate)
        return false;
    to.delegate->performAction(to.lensId, control, action, data);
    return true;
}

bool ClientInterfaceSystem::showInterfaceControl(const std::string& control, const std::string& header,
                                                 const std::string& description) {
    const Host to = host();
    if (!to.delegate)
        return false;
    // The name is resolved only after a host has been found: an unknown control throws here, but
    // gives a plain false when there is no host.
    to.delegate->performAction(to.lensId, getInterfaceControl(control), InterfaceAction::Show,
                               textData(header, description));
    return true;
}

bool ClientInterfaceSystem::hideInterfaceControl(const std::string& control) {
    const Host to = host();
    if (!to.delegate)
        return false;
    to.delegate->performAction(to.lensId, getInterfaceControl(control), InterfaceAction::Hide, ClientInterfaceData());
    return true;
}

bool ClientInterfaceSystem::isInterfaceControlVisible(const std::string& control) {
    const Host to = host();
    // The name is looked up only when there is a delegate, so without a host even an unknown
    // control is merely reported as not visible.
    return to.delegate && to.delegate->isInterfaceControlVisible(to.lensId, getInterfaceControl(control));
}

bool ClientInterfaceSystem::performAction(const std::string& control, const std::string& action) {
    const Host to = host();
    if (!to.delegate)
        return false;
    // Both names are resolved before anything is sent, so a bad action name cannot leave a request
    // half made. If both are bad, the error names the control.
    const auto resolvedControl = getInterfaceControl(control);
    const auto resolvedAction = getInterfaceAction(action);
    to.delegate->performAction(to.lensId, resolvedControl, resolvedAction, ClientInterfaceData());
    return true;
}

bool ClientInterfaceSystem::showInterfaceElementWithText(InterfaceControl control, const std::string& header,
                                                         const std::string& description) {
    return performWithData(control, InterfaceAction::Show, textData(header, description));
}

bool ClientInterfaceSystem::isInterfaceElementVisible(InterfaceControl control) {
    const Host to = host();
    return to.delegate && to.delegate->isInterfaceControlVisible(to.lensId, control);
}

bool ClientInterfaceSystem::setScreenDimmingEnabled(bool enabled) const {
    const Host to = host();
    if (!to.delegate)
        return false;
    to.delegate->setScreenDimmingEnabled(to.lensId, enabled);
    return true;
}

// Asks for the delegate alone, without regard to the lens id. The returned pointer owns the
// delegate for as long as the caller holds it; it is null without a scene, a lens context, a
// delegate set or a living delegate.
std::shared_ptr<ClientInterfaceDelegate> ClientInterfaceSystem::getDelegate() const {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    return lens && lens->delegates ? lens->delegates->getClientInterfaceDelegate().lock() : nullptr;
}

glm::vec2 ClientInterfaceSystem::getSystemInterfaceElementSize(::BV::SystemInterfaceElement element) const {
    // Uses getDelegate rather than host(), since the size of a system element does not depend on a
    // lens and no lens id is passed.
    const std::shared_ptr<ClientInterfaceDelegate> delegate = getDelegate();
    if (!delegate)
        return {1.0f, 0.0f};
    const auto rect = delegate->getSystemInterfaceElementRect(element);
    // The last two of the rectangle's four numbers are its size: {0, 0.9, 1, 0.1} gives (1, 0.1).
    // Without a delegate the answer above is full width and no height, so a layout that leaves
    // room for the element leaves none.
    return {rect[2], rect[3]};
}

namespace {
constexpr const char* GALLERY_SAVE_URI = "app://keepbox/save";
constexpr const char* ACTION_SYSTEM_URI = "app://quorActionSystem";
constexpr const char* SET_RECIPIENTS_PATH = "/setFriendRecipients";
}  // namespace

// Sends the host the path and size of the texture's file, not its pixels. A texture that is null
// or has no file throws at once, before a request is made; what happens after that is reported
// through the two callbacks.
void ClientInterfaceSystem::saveTextureToGallery(const std::shared_ptr<Primitives::Texture>& texture, GalleryType type,
                                                 const SuccessCallback& onSuccess, const FailureCallback& onFailure) {
    if (!texture)
        throw Exception("Cannot save null texture to Keepbox");
    const auto& provider = texture->getProvider();
    const auto& makers = Primitives::assetProviderMakers();
    // A texture without a provider ends up with a null file and so gets the same error as one
    // whose provider has no file behind it.
    const IO::FileInfo* file =
        provider ? Primitives::requireProviderMaker(makers.textureFile, "texture file")(*provider) : nullptr;
    if (!file)
        throw Exception(
            "Can only save file backed Texture to Keepbox, use Texture.saveFrameToFile to convert any Texture to a "
            "file backed Texture.");
    // The host reads the file after the request: it must outlive the texture.
    Primitives::requireProviderMaker(makers.keepTextureFile, "texture file")(*provider);
    nlohmann::json body = nlohmann::json::object();
    body["path"] = file->getFullPath();
    // Only this type adds a key. Scripts can pass any number as the type, and for the others the
    // request goes out without gallery_type.
    if (type == GalleryType::UserPreference)
        body["gallery_type"] = "preference";
    body["width"] = texture->getWidth();
    body["height"] = texture->getHeight();
    body["content_type"] = "image";
    // A path that is no UTF-8 is sent with its bad bytes replaced rather than not at all.
    servicesOf(scene_)->getUriSystem()->performJsonRequestWithData(
        GALLERY_SAVE_URI, UriSystem::Post, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        onSuccess, onFailure);
}

void ClientInterfaceSystem::setMessageRecipients(const std::vector<VelmoUser>& users, const SuccessCallback& onSuccess,
                                                 const FailureCallback& onFailure) {
    // Created explicitly as an array, so that an empty list of users is sent as [] and not as
    // null.
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& user : users)
        ids.push_back(user.getUserId());
    // The double braces make nlohmann build an object, because the inner pair starts with a
    // string. Two users with the ids \"a\" and \"b\" give {\"userIds\":[\"a\",\"b\"]}, in the
    // order in which they were passed.
    servicesOf(scene_)->getUriSystem()->performJsonRequestWithData(
        std::string(ACTION_SYSTEM_URI) + SET_RECIPIENTS_PATH, UriSystem::Post,
        nlohmann::json{{"userIds", ids}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), onSuccess,
        onFailure);
}

// Registers the names and methods that scripts see. Most methods go through small lambdas, which
// turn script integers into enums and script functions into callbacks before they call the native
// method.
void ClientInterfaceSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    // The numbers must match the C++ enumerators, because a script's value is cast straight back
    // to the enum. The order of the lines does not matter: Modal with 3 stands before Hint with 2.
    binder.beginScope(ClientInterfaceElement, INTERNAL);
    binder.addEnumValue(ToggleCameraButton, 0, INTERNAL);
    binder.addEnumValue(ImagePicker, 1, INTERNAL);
    binder.addEnumValue(Modal, 3, INTERNAL);
    binder.addEnumValue(Hint, 2, INTERNAL);
    binder.addEnumValue(LinkAvatoonCallToAction, 4, INTERNAL);
    binder.addEnumValue(QuorButton, 5, INTERNAL);
    binder.addEnumValue(PlayButton, 6, INTERNAL);
    binder.addEnumValue(All, 7, INTERNAL);
    binder.addEnumValue(ExitFullScreenButton, 8, INTERNAL);
    binder.addEnumValue(LensAttachmentButton, 10, INTERNAL);
    binder.endScope();
    // The same rule holds for the actions: perform casts these numbers back to InterfaceAction
    // without consulting ACTION_TABLE.
    binder.beginScope(ClientInterfaceAction, INTERNAL);
    binder.addEnumValue(EnableHighlight, 0, INTERNAL);
    binder.addEnumValue(DisableHighlight, 1, INTERNAL);
    binder.addEnumValue(Trigger, 2, INTERNAL);
    binder.addEnumValue(Hide, 4, INTERNAL);
    binder.addEnumValue(Show, 3, INTERNAL);
    binder.endScope();
    binder.beginScope(SystemInterfaceElement, INTERNAL);
    binder.addEnumValue(SoftNavigationBar, 0, INTERNAL);
    binder.endScope();
    binder.beginScope("GalleryType", INTERNAL);
    binder.addEnumValue("UserPreference", 0, INTERNAL);
    binder.endScope();

    using System = ClientInterfaceSystem;
    binder.beginClass<System, ScriptObject>("ClientInterfaceSystem", INTERNAL);
    binder.addMethod("enableExternalImageApi", &System::enableExternalImageApi, INTERNAL);
    // Scripts pass plain integers, unchecked: any value reaches the host.
    const auto control = [](int32_t value) { return static_cast<InterfaceControl>(value); };
    binder.addExternalMethod(
        "perform",
        [control](System& s, int32_t value, int32_t action) {
            return s.perform(control(value), static_cast<InterfaceAction>(action));
        },
        INTERNAL);
    binder.addExternalMethod(
        "isInterfaceElementVisible",
        [control](System& s, int32_t value) { return s.isInterfaceElementVisible(control(value)); }, INTERNAL);
    binder.addExternalMethod(
        "showInterfaceElementWithText",
        [control](System& s, int32_t value, std::string header, std::string description) {
            return s.showInterfaceElementWithText(control(value), header, description);
        },
        INTERNAL);
    binder.addExternalMethod(
        "hideInterfaceElement", [control](System& s, int32_t value) { return s.hideInterfaceElement(control(value)); },
        INTERNAL);
    binder.addExternalMethod(
        "getSystemInterfaceElementSize",
        [](System& s, int32_t element) {
            return s.getSystemInterfaceElementSize(static_cast<::BV::SystemInterfaceElement>(element));
        },
        INTERNAL);
    binder.addExternalMethod(
        "setScreenDimmingEnabled", [](System& s, bool enabled) { return s.setScreenDimmingEnabled(enabled); },
        INTERNAL);
    // Takes names where perform takes numbers, so a spelling mistake is refused with an exception
    // once there is a host to send to.
    binder.addExternalMethod(
        "performAction",
        [](System& s, std::string control, std::string action) { return s.performAction(control, action); }, INTERNAL);
    binder.addExternalMethod(
        "isInterfaceControlVisible",
        [](System& s, std::string control) { return s.isInterfaceControlVisible(control); }, INTERNAL);
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // The functions are wrapped before the native call, which may keep them until the host
    // answers, long after the script's own call has returned.
    binder.addExternalMethod(
        "saveTextureToGallery",
        [](System& s, std::shared_ptr<Primitives::Texture> texture, int32_t type, Function onSuccess,
           Function onFailure) {
            s.saveTextureToGallery(texture, static_cast<GalleryType>(type),
                                   SuccessCallback::element_type::fromScript(Events::holdScriptFunction(onSuccess)),
                                   FailureCallback::element_type::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.addExternalMethod(
        "setMessageRecipients",
        [](System& s, std::vector<std::shared_ptr<VelmoUser>> given, Function onSuccess, Function onFailure) {
            // A script's array may hold null or another object, which arrives as no user.
            std::vector<VelmoUser> users;
            users.reserve(given.size());
            // The native method wants the users themselves, so each one is copied out of its
            // shared pointer. A single null refuses the whole call, and no request is sent for the
            // remaining users.
            for (const auto& user : given) {
                if (!user)
                    throw Exception("setMessageRecipients: a user is null");
                users.push_back(*user);
            }
            s.setMessageRecipients(users,
                                   SuccessCallback::element_type::fromScript(Events::holdScriptFunction(onSuccess)),
                                   FailureCallback::element_type::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.endClass();
}

// Observers are not owned, so each must remove itself before it is destroyed. Null is ignored, and
// adding an observer twice has no further effect because the set holds it once.
void ClientInterfaceSystem::addExternalImageObserver(IExternalImageObserver* observer) {
    if (observer)
        externalImageObservers_.insert(observer);
}

// An observer that is not registered is simply not found, so a second removal changes nothing.
void ClientInterfaceSystem::removeExternalImageObserver(IExternalImageObserver* observer) {
    externalImageObservers_.erase(observer);
}

// Written as a template because the two setExternalImage overloads announce different things, one
// a path and the other a shared image.
template <typename Image>
void ClientInterfaceSystem::notify(const Image& image, const IExternalImageObserver::FaceRect& faceRect,
                                   int orientation) {
    // An observer may register or leave while it hears of the image.
    const std::set<IExternalImageObserver*> observers = externalImageObservers_;
    // The copy gives the order of the walk and the live set decides who is still called. If A
    // removes B while hearing of the image, B is skipped and its pointer is not touched; if A adds
    // C, C first hears of the next image.
    for (IExternalImageObserver* observer : observers)
        if (externalImageObservers_.count(observer))
            observer->onExternalImageUpdate(image, faceRect, orientation);
}

bool ClientInterfaceSystem::setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                                             int orientation) {
    {
        // Loaded only for the detector and released at the end of this block, before the observers
        // run. They receive the path, so this decoded picture is not held in memory while they
        // work.
        const ImageObjC image(path, true, false);
        updateExternalImageLandmarks(image, faceRect, orientation);
    }
    notify(path, faceRect, orientation);
    return true;
}

bool ClientInterfaceSystem::setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                                             const IExternalImageObserver::FaceRect& faceRect, int orientation) {
    // Tested before anything is stored, so a refused call leaves the landmarks of the previous
    // picture in place.
    if (!image)
        throw Exception("External image is empty");
    // Has to precede notify, so that an observer that asks for the landmarks while being told gets
    // those of this picture.
    updateExternalImageLandmarks(*image, faceRect, orientation);
    notify(image, faceRect, orientation);
    return true;
}

// Brings the face rectangle into fractions of the picture measured from the bottom, runs the
// detector on it and stores the result. The rectangle arrives as x, y, width and height in the
// vector's x, y, z and w.
void ClientInterfaceSystem::updateExternalImageLandmarks(const ImageObjC& image,
                                                         const IExternalImageObserver::FaceRect& faceRect,
                                                         int orientation) {
    createFaceLandmarksDetector();
    float x = faceRect.x, y = faceRect.y, w = faceRect.z, h = faceRect.w;
    // The area decides how the rectangle is read. A negative side or an area of zero means the
    // whole picture, an area up to 1.0001 means fractions, and anything larger means pixels. The
    // small margin keeps a full rectangle with a rounding error, such as 1.00001 by 1, from being
    // taken for pixels.
    if (w < 0 || h < 0 || w * h == 0) {
        x = 0, y = 0, w = 1, h = 1;
    } else if (w * h > 1.0001f) {
        // In pixels: normalise, by the turned size when the picture lies on its side.
        const bool turned = (orientation & 1) != 0;
        // An odd orientation swaps the sides. For a picture 4000 wide and 3000 high with
        // orientation 1, across is 1/3000 and down is 1/4000, so the pixels (300, 400, 600, 800)
        // become (0.1, 0.1, 0.2, 0.2).
        const float across = 1.0f / static_cast<float>(turned ? image.height : image.width);
        const float down = 1.0f / static_cast<float>(turned ? image.width : image.height);
        x *= across, w *= across, y *= down, h *= down;
    }
    // Turns the distance from the top into the distance of the lower edge from the bottom: y 0.1
    // with height 0.2 becomes 0.7, and the whole picture keeps 0. This must follow the scaling,
    // since it counts on fractions.
    y = static_cast<float>(1.0 - double(y) - double(h));
    FaceOnImageResult result =
        faceLandmarksDetector_->detectOnImage(&image, {x, y, w, h}, 0, orientation, faceMeshRequirements_);
    // The three results are replaced together, whatever the detector found, so they describe the
    // same picture and nothing from an earlier one remains.
    externalImageLandmarks_ = std::move(result.landmarks);
    externalImageFaceData_ = std::move(result.faceData);
    externalBaseFaceMesh_ = std::move(result.baseFaceMesh);
}

// Makes the detector on first need and keeps it, so calling this before each picture costs only
// the test.
void ClientInterfaceSystem::createFaceLandmarksDetector() {
    if (faceLandmarksDetector_)
        return;
    // Stays empty when the scene, the lens context or the delegates are missing; the detector is
    // created all the same.
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets;
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    if (lens && lens->delegates)
        remoteAssets = lens->delegates->getRemoteAssetsDelegate();
    // The current context is read at the moment of creation. Without one the detector gets a null
    // experiment provider, and a context that appears later is not passed on to it.
    const auto* context = DiorelContext::current();
    faceLandmarksDetector_ = std::make_unique<FaceLandmarksDetectorOnImage>(
        context ? context->getSharedExperimentProvider() : nullptr, remoteAssets);
}

// False until createFaceLandmarksDetector has run; after that the detector's own answer counts.
// Asking does not create the detector.
bool ClientInterfaceSystem::areResourcesReady() const {
    return faceLandmarksDetector_ && faceLandmarksDetector_->areResourcesReady();
}

}  // namespace BV::Diorel::Infrastructure
