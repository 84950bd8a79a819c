#include "app/LensCatalogue/internal/NetworkLensAcquireHelper.h"

#include <QDebug>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "app/Foundation/Constants.h"
#include "app/Foundation/Utils.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/Lenses/CatalogueJson.h"
#include "app/Network/NetworkManager.h"

namespace VCam {
namespace {

// The unlock answer's body, or none for one that is empty or no object. Its keys are read
// where a step needs them: a key of the wrong type fails only the step that reads it.
std::optional<nlohmann::json> unlockAnswerOf(const NetworkResponse& response) {
    nlohmann::json json = response.parsedData();
    if (!json.is_object() || json.empty())
        return std::nullopt;
    return json;
}

}  // namespace

NetworkLensAcquireHelper::NetworkLensAcquireHelper(std::shared_ptr<NetworkManager> networkManager,
                                                   std::shared_ptr<LensCache> lensCache, QObject* parent)
    : QObject(parent), networkManager_(std::move(networkManager)), lensCache_(std::move(lensCache)) {}

NetworkLensAcquireHelper::~NetworkLensAcquireHelper() { networkManager_->abortRequest(requestId_); }

NetworkRequest NetworkLensAcquireHelper::buildUnlockRequest(const LensId& lensId) const {
    return networkManager_->getQuorRequestBuilder()->buildGet(
        QStringLiteral("/explorer/unlock"), nlohmann::json{{"uid", lensId.toStdString()}},
        networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ResendOnNetworkLoss);
}

NetworkRequest NetworkLensAcquireHelper::buildLensArchieveRequest(const QString& address) const {
    NetworkRequest request(NetworkRequest::Get, NetworkErrorHandling::ResendOnNetworkLoss, QUrl(address));
    request.setBodyKind(NetworkRequest::BodyKind::Archive);
    return request;
}

void NetworkLensAcquireHelper::acquireLens(const LensId& lensId) {
    setStep(Step::Idle);
    lensId_ = lensId;
    if (lensesToUpdate_.erase(lensId) > 0) {
        lensCache_->removeLens(lensId);
    } else if (lensCache_->isLensCached(lensId, LensCache::CachedCheckMode::RemoveInvalid)) {
        emit lensAcquireSucceed(lensId, lensCache_->getHintId(lensId));
        setStep(Step::Idle);
        return;
    }
    setStep(Step::Unlock);
}

void NetworkLensAcquireHelper::setStep(Step step) {
    previousStep_ = step_;
    step_ = step;
    switch (step) {
        case Step::Idle: clear(); break;
        case Step::Unlock: unlock(); break;
        case Step::Download: downloadLensArchive(); break;
        case Step::Finished: {
            const QString error = error_;
            const LensId lensId = lensId_;
            const bool downloaded = previousStep_ == Step::Download;
            if (!error.isEmpty()) {
                emit lensDownloadFailed(error, lensId);
                emit lensAcquireFailed(error, lensId);
            } else {
                emit lensAcquireSucceed(lensId, hintId_);
                if (downloaded)
                    emit lensDownloadSucceed(lensId);
            }
            setStep(Step::Idle);
            break;
        }
    }
}

void NetworkLensAcquireHelper::clear() {
    lensId_ = Constants::General::INVALID_LENS_ID;
    hintId_.clear();
    signature_.clear();
    error_.clear();
    networkManager_->abortRequest(requestId_);
    requestId_ = -1;
}

void NetworkLensAcquireHelper::finish(const QString& error) {
    requestId_ = -1;
    error_ = error;
    setStep(Step::Finished);
}

void NetworkLensAcquireHelper::unlock() {
    QPointer<NetworkLensAcquireHelper> self(this);
    requestId_ = networkManager_->doRequest(buildUnlockRequest(lensId_), [self](const NetworkResponse& response) {
        if (self)
            self->onUnlockAnswer(response);
    });
}

void NetworkLensAcquireHelper::onUnlockAnswer(const NetworkResponse& response) {
    requestId_ = -1;
    if (response.hasError()) {
        const QString error = QStringLiteral("Failed to receive lens archive link: %1").arg(response.getError());
        if (response.serverUnreachable())
            emit catalogueUnreachable(error);
        finish(error);
        return;
    }
    const std::optional<nlohmann::json> answer = unlockAnswerOf(response);
    if (!answer) {
        finish(QStringLiteral("Failed to parse lens archive link"));
        return;
    }
    using CatalogueJson::readString;
    try {
        archiveAddress_ = readString(*answer, "lns_url");
        if (!archiveAddress_.isEmpty()) {
            archiveIsLns_ = true;
            signature_ = readString(*answer, "lns_signature");
        } else {
            archiveAddress_ = readString(*answer, "lens_url");
            archiveIsLns_ = false;
            if (archiveAddress_.isEmpty()) {
                finish(QStringLiteral("Failed to parse lens archive link: No 'lens_url' in JSON"));
                return;
            }
            signature_ = readString(*answer, "signature");
        }
        hintId_ = readString(*answer, "hint_id");
    } catch (const nlohmann::json::exception&) {
        // A key that is no text: the callback must not end the process.
        finish(QStringLiteral("Failed to parse lens archive link"));
        return;
    }
    setStep(Step::Download);
}

void NetworkLensAcquireHelper::downloadLensArchive() {
    QPointer<NetworkLensAcquireHelper> self(this);
    requestId_ =
        networkManager_->doRequest(buildLensArchieveRequest(archiveAddress_), [self](const NetworkResponse& response) {
            if (self)
                self->onArchiveAnswer(response);
        });
}

void NetworkLensAcquireHelper::onArchiveAnswer(const NetworkResponse& response) {
    requestId_ = -1;
    if (response.hasError()) {
        finish(QStringLiteral("Failed to download lens archive: %1").arg(response.getError()));
        return;
    }
    const QString target = lensCache_->getLensScenePath(lensId_);
    if (target.isEmpty()) {
        finish(QStringLiteral("Can't save lns archive"));
        return;
    }
    if (archiveIsLns_) {
        onArchiveStored(Utils::saveDataToFile(response.getData(), target) ? QString()
                                                                          : QStringLiteral("Can't save lns archive"));
        return;
    }
    onArchiveStored(Utils::repackZipToLns(response.getData(), target) ? QString()
                                                                      : QStringLiteral("Can't save lns archive"));
}

void NetworkLensAcquireHelper::onArchiveStored(const QString& error) {
    if (!error.isEmpty()) {
        finish(error);
        return;
    }
    if (!lensCache_->addLens(lensId_, signature_, archiveIsLns_ ? 2 : 1, hintId_)) {
        finish(QStringLiteral("Checksum doesn't match for lens archive: %1").arg(lensId_));
        return;
    }
    finish({});
}

void NetworkLensAcquireHelper::checkForUpdatesInBackground(const LensId& lensId) {
    QPointer<NetworkLensAcquireHelper> self(this);
    networkManager_->doRequest(buildUnlockRequest(lensId), [self, lensId](const NetworkResponse& response) {
        if (!self)
            return;
        if (response.hasError()) {
            qWarning() << QStringLiteral("Failed to check lens for updates: %1").arg(response.getError());
            return;
        }
        const std::optional<nlohmann::json> answer = unlockAnswerOf(response);
        if (!answer)
            return;
        using CatalogueJson::readString;
        int version = 2;
        QString signature, hintId;
        try {
            signature = readString(*answer, "lns_signature");
            if (signature.isEmpty()) {
                signature = readString(*answer, "signature");
                version = 1;
            }
            hintId = readString(*answer, "hint_id");
        } catch (const nlohmann::json::exception&) {
            return;
        }
        if (!self->lensCache_->isLensCached(lensId, signature, version, hintId,
                                            LensCache::CachedCheckMode::KeepInvalid))
            self->lensesToUpdate_.insert(lensId);
    });
}

}  // namespace VCam
