#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"

#include <algorithm>

#include "Src/Common/Exceptions.h"

#include "Src/Common/ClientInterfaceData.h"
#include "Src/Common/ClientInterfaceDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Scene.h"
#include "Src/FaceModel/FaceLandmarksDetectorOnImage.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Infrastructure {

ClientInterfaceSystem::ClientInterfaceSystem(Scene* scene) : scene_(scene) {}

ClientInterfaceSystem::~ClientInterfaceSystem() {
    // Observers can outlive the system (scripts and assets hold image pickers until the
    // scene's last parts go): they stop observing now, so that they never reach back.
    const std::vector<IExternalImageObserver*> observers = observers_;
    for (IExternalImageObserver* observer : observers)
        observer->stopObservingExternalImageUpdate();
    observers_.clear();
}

void ClientInterfaceSystem::setHost(std::weak_ptr<ClientInterfaceDelegate> delegate, std::string identifier) {
    delegate_ = std::move(delegate);
    identifier_ = std::move(identifier);
}

bool ClientInterfaceSystem::perform(int control, int action) {
    return performWithData(control, action, ClientInterfaceData());
}

bool ClientInterfaceSystem::performWithData(int control, int action, const ClientInterfaceData& data) {
    std::shared_ptr<ClientInterfaceDelegate> delegate = delegate_.lock();
    std::string identifier = identifier_;
    const LensContext* lens = scene_ ? scene_->getLensContext().get() : nullptr;
    if (!delegate && lens && lens->delegates) {
        delegate = lens->delegates->getClientInterfaceDelegate().lock();
        identifier = lens->lensId;
    }
    if (!delegate || identifier.empty())
        return false;
    delegate->performAction(identifier, control, action, data);
    return true;
}

void ClientInterfaceSystem::addExternalImageObserver(IExternalImageObserver* observer) {
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ClientInterfaceSystem::removeExternalImageObserver(IExternalImageObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Image>
void ClientInterfaceSystem::notify(const Image& image, const IExternalImageObserver::FaceRect& faceRect,
                                   int orientation) {
    // An observer may register or leave while it hears of the image.
    const std::vector<IExternalImageObserver*> observers = observers_;
    for (IExternalImageObserver* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->onExternalImageUpdate(image, faceRect, orientation);
}

bool ClientInterfaceSystem::setExternalImage(const std::string& path, const IExternalImageObserver::FaceRect& faceRect,
                                             int orientation) {
    {
        const ImageObjC image(path, true, false);
        updateExternalImageLandmarks(image, faceRect, orientation);
    }
    notify(path, faceRect, orientation);
    return true;
}

bool ClientInterfaceSystem::setExternalImage(const std::shared_ptr<const ImageObjC>& image,
                                             const IExternalImageObserver::FaceRect& faceRect, int orientation) {
    if (!image)
        throw Exception("ClientInterfaceSystem: no picked image");
    updateExternalImageLandmarks(*image, faceRect, orientation);
    notify(image, faceRect, orientation);
    return true;
}

void ClientInterfaceSystem::updateExternalImageLandmarks(const ImageObjC& image,
                                                         const IExternalImageObserver::FaceRect& faceRect,
                                                         int orientation) {
    createFaceLandmarksDetector();
    auto [x, y, w, h] = faceRect;
    if (w < 0 || h < 0 || w * h == 0) {
        x = 0, y = 0, w = 1, h = 1;
    } else if (w * h > 1.0001f) {
        // In pixels: normalise, by the turned size when the picture lies on its side.
        const bool turned = (orientation & 1) != 0;
        const float across = 1.0f / static_cast<float>(turned ? image.height : image.width);
        const float down = 1.0f / static_cast<float>(turned ? image.width : image.height);
        x *= across, w *= across, y *= down, h *= down;
    }
    y = static_cast<float>(1.0 - double(y) - double(h));
    FaceOnImageResult result =
        faceLandmarksDetector_->detectOnImage(&image, {x, y, w, h}, 0, orientation, faceMeshRequirements_);
    externalImageLandmarks_ = std::move(result.landmarks);
    externalImageFaceData_ = std::move(result.faceData);
    externalBaseFaceMesh_ = std::move(result.baseFaceMesh);
}

void ClientInterfaceSystem::createFaceLandmarksDetector() {
    if (faceLandmarksDetector_)
        return;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssets;
    const LensContext* lens = scene_ ? scene_->getLensContext().get() : nullptr;
    if (lens && lens->delegates)
        remoteAssets = lens->delegates->getRemoteAssetsDelegate();
    faceLandmarksDetector_ = std::make_unique<FaceLandmarksDetectorOnImage>(nullptr, remoteAssets);
}

bool ClientInterfaceSystem::areResourcesReady() const {
    return faceLandmarksDetector_ && faceLandmarksDetector_->areResourcesReady();
}

void ClientInterfaceSystem::registerHandler(const std::shared_ptr<IClientInterfaceActionHandler>& handler) {
    if (!handler)
        return;
    std::erase_if(handlers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : handlers_)
        if (weak.lock() == handler)
            return;
    handlers_.push_back(handler);
}

void ClientInterfaceSystem::unregisterHandler(const std::shared_ptr<IClientInterfaceActionHandler>& handler) {
    std::erase_if(handlers_, [&](const auto& weak) {
        auto held = weak.lock();
        return !held || held == handler;
    });
}

void ClientInterfaceSystem::handleAction(int32_t control, int32_t action) const {
    // A handler may (un)register others while it runs.
    const auto handlers = handlers_;
    for (const auto& weak : handlers)
        if (auto handler = weak.lock())
            handler->handleAction(control, action);
}

}  // namespace BV::Diorel::Infrastructure
