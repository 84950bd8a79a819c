// The main road of a lens: the user's choice becomes the current lens, its
// acquisition is asked for, and the acquired archive is handed to the core
// store; with no lens chosen the built-in retouch lens (or nothing) runs.
#include <QCoreApplication>
#include <QDebug>

#include "app/Actions/ActionProvider.h"
#include "app/Foundation/Constants.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/LensProvider.h"
#include "app/LensModels/LensListModels.h"
#include "app/LensModels/RecentsLensModel.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Stores/LensStore.h"

namespace VCam {

using Constants::General::INVALID_LENS_ID;

void LensStore::setAcquiring(bool value) {
    if (value == acquiring_)
        return;
    acquiring_ = value;
    emit isAcquiringChanged();
}

void LensStore::setCurrentLensId(const LensId& lensId) {
    currentLensId_ = lensId;
    if (lensId == INVALID_LENS_ID) {
        // Switching off ends any acquisition: nothing is being waited for any more.
        setAcquiring(false);
        const QString path = applyRetouchLens_ ? Constants::General::getRetouchLensPath() : QString();
        appliedLensId_ = INVALID_LENS_ID;
        actionProvider_.setCoreProcessingLens(INVALID_LENS_ID, path);
        validationTimer_->stop();
    } else {
        setAcquiring(true);
        recents_->addLensId(lensId);
        provider_->requestLensAcquire(lensId);
    }
    emit currentLensChanged();
}

void LensStore::toggleCurrentLensId(const LensId& lensId) {
    setCurrentLensId(lensId == currentLensId_ ? INVALID_LENS_ID : lensId);
}

void LensStore::toggleLens(ActionContext::LensActionContext context) {
    LensId candidate = INVALID_LENS_ID;
    if (currentLensId_ == INVALID_LENS_ID)
        candidate = recents_->getLastActivatedLensId();
    if (currentLensId_ != candidate)
        actionProvider_.setActiveLens(candidate, context, QString());
}

void LensStore::applyFirstScheduledLens(const std::vector<LensInfo>& lenses) {
    if (lenses.empty())
        return;
    actionProvider_.setActiveLens(lenses.front().getLensId(), ActionContext::None, QString());
    applyFirstScheduledLens_ = false;
    disconnect(firstScheduledConnection_);
}

void LensStore::setApplyRetouchLens(bool value) {
    if (value == applyRetouchLens_)
        return;
    applyRetouchLens_ = value;
    if (currentLensId_ == INVALID_LENS_ID)
        setCurrentLensId(INVALID_LENS_ID);
    emit applyRetouchLensChanged();
}

void LensStore::removeLens(const LensId& lensId) {
    if (lensId == currentLensId_)
        setCurrentLensId(INVALID_LENS_ID);
    lensInfoStorage_->removeLens(lensId);
}

void LensStore::handleLensAcquired(const LensId& lensId, const QString& hintId) {
    if (lensId != currentLensId_)
        return;
    setAcquiring(false);
    if (lensId == appliedLensId_)
        return;
    appliedLensId_ = lensId;
    lensCache_->setActiveLens(lensId);
    actionProvider_.setCoreProcessingLens(lensId, lensCache_->getLensScenePath(lensId));
    emit showHintRequested(Constants::Hints::getHint(hintId), true);
    actionProvider_.setMainLensHintId(hintId);
    validateCurrentLens();
    validationTimer_->start();
}

void LensStore::handleLensAcquireFailure(const QString& reason, const LensId& lensId) {
    qCritical() << reason;
    // The current lens will not arrive: stop showing it as on its way and tell
    // the user; the lens applied before keeps running, so it is the current one again.
    if (lensId != currentLensId_)
        return;
    setAcquiring(false);
    actionProvider_.showPopupMessage(
        QCoreApplication::translate("VCam::LensStore", "The lens could not be loaded: %1").arg(reason),
        MessageType::Warning);
    currentLensId_ = appliedLensId_;
    emit currentLensChanged();
}

void LensStore::handleLensApplyFailure(const LensId& lensId, const QString& reason) {
    if (lensId == INVALID_LENS_ID || lensId != appliedLensId_)
        return;
    if (lensId == currentLensId_)
        actionProvider_.showPopupMessage(
            QCoreApplication::translate("VCam::LensStore", "The lens could not be loaded: %1").arg(reason),
            MessageType::Warning);
    // The processing thread dropped the lens it ran before trying this one: nothing chosen
    // runs, so the choice is off (the retouch lens comes back).
    setCurrentLensId(INVALID_LENS_ID);
}

void LensStore::handleLensDownloaded(const LensId& lensId) { actionProvider_.notifyLensDownloaded(lensId); }

void LensStore::handleLensDownloadFailure(const QString& reason, const LensId&) { qCritical() << reason; }

void LensStore::validateCurrentLens() {
    if (currentLensId_ == INVALID_LENS_ID)
        return;
    provider_->requestLensesInfo({currentLensId_});
    provider_->checkForUpdates(currentLensId_);
}

void LensStore::handleLensInfosReceived(const std::set<LensId>& invalidIds, const std::vector<LensInfo>& lensInfos) {
    for (const LensId& id : invalidIds)
        actionProvider_.takeDownLens(id);
    for (const LensInfo& lens : lensInfos)
        lensInfoStorage_->addLens(lens);
}

// Favourites and recents restored from the settings have no record until this answer comes:
// a failed one is asked again with the catalogue's other failed lists, or their tiles would
// stay blank (and withdrawn lenses listed) for the rest of the run.
void LensStore::handleLensesInfoFailure(const QString& reason, const std::vector<LensId>& ids) {
    qCritical() << reason;
    if (ids.empty())
        return;
    failedLists_.lensesInfo.push_back(ids);
    armCatalogueRetry();
}

}  // namespace VCam
