/*
 * Finds the latest version on the update server, downloads its installer with a detached
 * signature, and starts the installer once that signature verifies. setStep drives the work: it
 * records the step and starts the matching request or action, and network callbacks move it on
 * later from the event loop. A first installUpdate asks for the download address and fetches the
 * files; another call, once step_ is InstallerDownloaded, runs the result. The steps share the
 * cache folder, the installer's file name and requestId_, which identifies the current download
 * request. Callbacks hold a QPointer, so an answer that arrives after the service is deleted does
 * nothing.
 */
#include "app/Update/UpdateService.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QDebug>
#include <QFile>
#include <memory>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "app/Foundation/Constants.h"
#include "app/Foundation/FileUtils.h"
#include "app/Network/Deployment.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/NetworkRequestBuilder.h"

namespace VCam {

namespace {
const QString SIGNATURE_SUFFIX = QStringLiteral(".sig");

// A member as text; another JSON type reads as empty.
QString textOf(const nlohmann::json& answer, const char* key) {
    // For JSON that is not an object find also gives end(), so an array or null answer reads as
    // empty too. The is_string test must precede get, which throws on another type.
    const auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// A plain last path segment, or nothing.
QString plainSegment(const QString& text) {
    // The result is later joined to the cache folder, so neither kind of separator nor a dot name
    // may pass: "setup.bin" comes back unchanged, while "a/setup.bin" and ".." come back empty.
    if (text.isEmpty() || text == "." || text == ".." || text.contains('/') || text.contains('\\') ||
        text.contains(QChar(0)))
        return {};
    return text;
}

// Whether `signature` (base64 of a DER ECDSA signature) signs the SHA-384 of `data`
// with the P-384 key `publicKey` (base64 of its DER SubjectPublicKeyInfo).
bool verifyInstallerSignature(const QByteArray& data, const QByteArray& signature, const QString& publicKey) {
    const QByteArray der = QByteArray::fromBase64(publicKey.toLatin1());
    // The signature comes from a file, so whitespace around the text, such as a final newline, is
    // cut before decoding.
    const QByteArray signatureDer = QByteArray::fromBase64(signature.trimmed());
    if (der.isEmpty() || signatureDer.isEmpty())
        return false;
    // d2i_PUBKEY moves the pointer it is given past the bytes it has read, so it gets a cursor of
    // its own.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, der.size());
    if (!key)
        return false;
    bool valid = false;
    if (EVP_MD_CTX* context = EVP_MD_CTX_new()) {
        // The key type is tested first, so a key that is not elliptic-curve never reaches the
        // digest calls. EVP_DigestVerify gives 1 for a match, 0 for a mismatch and possibly a
        // negative value for other errors, so the result is compared with 1 and not used as a
        // truth value.
        valid = EVP_PKEY_base_id(key) == EVP_PKEY_EC &&
                EVP_DigestVerifyInit(context, nullptr, EVP_sha384(), nullptr, key) == 1 &&
                EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signatureDer.constData()),
                                 signatureDer.size(), reinterpret_cast<const unsigned char*>(data.constData()),
                                 data.size()) == 1;
        EVP_MD_CTX_free(context);
    }
    // The key is owned here from d2i_PUBKEY on, and is freed even when no digest context could be
    // made.
    EVP_PKEY_free(key);
    return valid;
}
}  // namespace

UpdateService::UpdateService(std::shared_ptr<NetworkManager> networkManager, QObject* parent)
    : QObject(parent),
      networkManager_(std::move(networkManager)),
      installerFileName_(Constants::General::DEFAULT_INSTALLER_NAME) {
    // Files left by an earlier run are dropped, so an installer has to be downloaded again after a
    // restart. The folder is the same for every instance, so constructing a second service also
    // clears what the first has downloaded.
    clearUpdateCacheDir();
    installerUrl_.clear();
    forceReport_ = false;
}

QString UpdateService::getUpdateCacheDir() {
    // CacheLocation depends on the application and organization names, so these must be set before
    // the service is constructed and stay the same afterwards.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/update";
}

void UpdateService::requestLatestVCamVersion(bool force) {
    // Stored before the request starts, because the answer's callback reads the member, not a
    // captured copy: the value at the time of the answer counts.
    forceReport_ = force;
    setStep(CheckingLatestVersion);
}

void UpdateService::installUpdate() {
    // Any step but InstallerDownloaded starts again at the download address. This includes
    // RunningInstaller, where step_ stays after a failed signature check, so the next call
    // downloads afresh.
    setStep(step_ == InstallerDownloaded ? RunningInstaller : RequestingDownloadUrl);
}

void UpdateService::cancelUpdate() {
    networkManager_->abortRequest(requestId_);
    // No pending signature callback holds -1, so one that still arrives sees a different id and
    // does not go on to the installer.
    requestId_ = -1;
    reset();
}

void UpdateService::setStep(Step step) {
    // Recorded before the switch because the work may change the step again: runUpdateInstaller
    // goes back to Idle through reset when the file is missing, and a later assignment would
    // overwrite that.
    step_ = step;
    switch (step) {
        case Idle: reset(); break;
        case CheckingLatestVersion: requestLatestVersion(); break;
        case RequestingDownloadUrl: requestLatestVersionUrl(); break;
        case DownloadingInstaller:
            downloadUpdateInstaller();
            installerUrl_.clear();
            break;
        case RunningInstaller: runUpdateInstaller(); break;
        case InstallerDownloaded: break;
    }
}

void UpdateService::reset() {
    // Written directly, since setStep(Idle) calls this method and the two would recurse without
    // end. The installer's file name and the latest version are kept.
    step_ = Idle;
    clearUpdateCacheDir();
    installerUrl_.clear();
    forceReport_ = false;
}

void UpdateService::clearUpdateCacheDir() {
    const QString folder = getUpdateCacheDir();
    if (!FileUtils::removeDir(folder))
        qCritical() << "Can't remove update, path:" << folder;
}

void UpdateService::requestLatestVersion() {
    const NetworkRequest request = networkManager_->getQuorRequestBuilder()->buildGet(
        QStringLiteral("/update/latest"), {{"platform", Constants::General::getPlatformType().toStdString()}},
        networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ReportErrors);
    QPointer<UpdateService> self(this);
    networkManager_->doRequest(request, [self](const NetworkResponse& response) {
        if (!self)
            return;
        if (response.hasError()) {
            qWarning() << QStringLiteral("Can't get latest Virtual Camera verison: %1").arg(response.getError());
            return;
        }
        const nlohmann::json answer = response.parsedData();
        // An answer whose "version" or "notes" has another type reads as no version.
        const auto notesMember = answer.find("notes");
        const QString version = textOf(answer, "version");
        if ((notesMember != answer.end() && !notesMember->is_string()) || version.isEmpty())
            return;
        const QString notes = textOf(answer, "notes");
        self->latestVersion_.setFromString(version);
        const Version& latest = self->latestVersion_;
        // A forced check reports any valid version. Otherwise the version must differ from both
        // the skipped and the running one: with 2.0 running, an answer of 2.0 is reported only
        // when forced.
        if (latest.isValid() && (self->forceReport_ || (latest != self->skippedVersion_ &&
                                                        latest != Constants::General::VIRTUAL_CAM_VERSION)))
            emit self->latestVersionAvailable(latest.toShortString(), notes);
    });
}

void UpdateService::requestLatestVersionUrl() {
    const NetworkRequest request = networkManager_->getQuorRequestBuilder()->buildGet(
        QStringLiteral("/update/download"), {{"platform", Constants::General::getPlatformType().toStdString()}},
        networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ReportErrors);
    QPointer<UpdateService> self(this);
    networkManager_->doRequest(request, [self](const NetworkResponse& response) {
        if (!self)
            return;
        // The redirect itself is the expected answer: its target is read here and fetched in a
        // later step, so even a 200 ends the attempt.
        if (response.getCode() != 307) {
            qWarning() << QStringLiteral("Redirect code wasn't received. Received code: %1").arg(response.getCode());
            return;
        }
        for (const auto& [name, value] : response.getHeaders()) {
            if (name != "Location")
                continue;
            // Keeps what precedes the first NUL byte, or the whole value if there is none.
            const QByteArray text = value.left(value.indexOf('\0') < 0 ? value.size() : value.indexOf('\0'));
            self->installerUrl_ = QUrl(QString::fromLatin1(text), QUrl::TolerantMode);
            // The name is set before the step changes, as the download saves under it. The return
            // then keeps a second Location header from starting another download.
            self->setInstallerFileNameFromUrl(self->installerUrl_.toString());
            self->setStep(DownloadingInstaller);
            return;
        }
    });
}

void UpdateService::setInstallerFileNameFromUrl(const QString& url) {
    // A URL without a query leaves the current name as it is. With one, "/files/setup.bin?x=1"
    // gives "setup.bin", and "/files/?x=1" has an empty last segment and gives the default name.
    const int query = url.indexOf('?');
    if (query < 0)
        return;
    const QString before = url.left(query);
    // Only a plain last segment names the file: never a path, "." or "..".
    const QString name = plainSegment(before.mid(before.lastIndexOf('/') + 1));
    installerFileName_ = name.isEmpty() ? Constants::General::DEFAULT_INSTALLER_NAME : name;
}

void UpdateService::downloadUpdateInstaller() {
    // A copy, because setStep clears installerUrl_ as soon as this method returns, while the
    // callback needs the address later.
    const QUrl address = installerUrl_;
    // The detached signature beside the installer is fetched first, so the installer is on
    // disk with it, ready to be started, as soon as its own download (the progress the
    // window shows) ends. A cancel meanwhile drops both.
    QUrl signatureAddress = address;
    // Only the path is extended, so a query stays in place: "/files/setup.bin?x=1" becomes
    // "/files/setup.bin.sig?x=1".
    signatureAddress.setPath(address.path() + SIGNATURE_SUFFIX);
    NetworkRequest signatureRequest(NetworkRequest::Get, NetworkErrorHandling::ReportErrors, signatureAddress);
    QPointer<UpdateService> self(this);
    // The request's id is known only once doRequest has returned, after the callback was built, so
    // the callback shares this holder and reads the id from it later.
    auto signatureId = std::make_shared<int>(-1);
    *signatureId = requestId_ = networkManager_->doRequest(signatureRequest, [self, address, signatureId](
                                                                                 const NetworkResponse& signature) {
        if (!self || self->requestId_ != *signatureId)
            return;
        // A missing signature is kept as none: the installer then fails its check.
        const QByteArray signatureBytes = signature.hasError() ? QByteArray() : signature.getData();
        NetworkRequest request(NetworkRequest::Get, NetworkErrorHandling::ReportErrors, address);
        request.setBodyKind(NetworkRequest::BodyKind::Archive);
        self->requestId_ = self->networkManager_->doRequest(request, [self,
                                                                      signatureBytes](const NetworkResponse& response) {
            if (!self)
                return;
            if (response.hasError()) {
                qWarning() << QStringLiteral("Can't get download Virtual Camera verison: %1").arg(response.getError());
                return;
            }
            const QString folder = getUpdateCacheDir();
            FileUtils::createDir(folder);
            const QString path = folder + "/" + self->installerFileName_;
            FileUtils::removeFile(path);
            // The old signature goes together with the old installer, so it cannot be paired with
            // the new one if a later write fails.
            FileUtils::removeFile(path + SIGNATURE_SUFFIX);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return;
            const QByteArray installer = response.getData();
            if (file.write(installer) != installer.size())
                return;
            file.close();
            QFile signatureFile(path + SIGNATURE_SUFFIX);
            if (signatureFile.open(QIODevice::WriteOnly))
                signatureFile.write(signatureBytes);
            // Reached only after the whole installer was written. The earlier returns leave the
            // step at DownloadingInstaller, so the next installUpdate asks for the address again.
            // Nothing is started here.
            self->step_ = InstallerDownloaded;
        });
        // Subscribed for the installer's request only, so the small signature transfer does not
        // show up as progress.
        self->networkManager_->subscribeOnDownloadProgressEvent(
            self->requestId_, self.data(),
            [raw = self.data()](qint64 received, qint64 total) { emit raw->downloadProgressChanged(received, total); });
    });
}

void UpdateService::runUpdateInstaller() {
    const QString path = getUpdateCacheDir() + "/" + installerFileName_;
    QFile installer(path);
    if (!installer.exists()) {
        reset();
        emit error(tr("Unable to find installer"));
        return;
    }
    QFile signature(path + SIGNATURE_SUFFIX);
    const bool signedByUs =
        installer.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly) &&
        verifyInstallerSignature(installer.readAll(), signature.readAll(), Deployment::values().installerSigningKey);
    installer.close();
    // The signature test comes first, so the opener is not started for an installer that fails it.
    // A failed check and an opener that does not start end alike: the folder is cleared and the
    // same error is emitted.
    if (signedByUs && QProcess::startDetached(Deployment::values().installerOpener, {path})) {
        emit installerStarted();
        return;
    }
    clearUpdateCacheDir();
    emit error(tr("Unable to run installer"));
}

}  // namespace VCam
