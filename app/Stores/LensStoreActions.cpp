// The user's actions on single lenses and on the lists: favourites, the cache
// limit and folder, saving a lens's scannable-code image, its link, a report.
#include <optional>
#include <utility>

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <nlohmann/json.hpp>

#include "app/Actions/ActionProvider.h"
#include "app/Foundation/Constants.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensModels/LensListModels.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/NetworkRequestBuilder.h"
#include "app/Stores/LensStore.h"

namespace VCam {

namespace {
const QString REPORT_PATH = QStringLiteral("/reporting/lens");
constexpr const char* REPORT_REASON = "report_lens_reason_this_lens_is_inappropriate";

// The mode a file made now gets (0666 cut by the umask), read without setting the umask, which
// would race with files other threads make; nullopt where the system does not say.
std::optional<QFileDevice::Permissions> newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (!ok)
            return std::nullopt;
        const uint mode = 0666 & ~mask;
        QFileDevice::Permissions permissions;
        const std::pair<uint, QFileDevice::Permission> bits[] = {
            {0400, QFileDevice::ReadOwner},  {0200, QFileDevice::WriteOwner}, {0040, QFileDevice::ReadGroup},
            {0020, QFileDevice::WriteGroup}, {0004, QFileDevice::ReadOther},  {0002, QFileDevice::WriteOther}};
        for (const auto& [bit, permission] : bits)
            if (mode & bit)
                permissions |= permission;
        return permissions;
    }
    return std::nullopt;
}
}  // namespace

void LensStore::setLensFavorite(const LensId& lensId, bool value) {
    if (value)
        favorites_->addLensId(lensId);
    else
        favorites_->removeLensId(lensId);
    emit isFavoriteChanged(lensId, value);
}

int LensStore::getCacheLimit() const { return lensCache_->getCacheSizeLimit(); }

void LensStore::setCacheLimit(int megabytes) {
    lensCache_->setCacheSizeLimit(megabytes);
    emit cacheLimitChanged();
}

QUrl LensStore::getCacheDir() const { return QUrl(lensCache_->getCacheLocation()); }

QUrl LensStore::getCacheDirDisplayName() const { return QUrl(getCacheDir().path()); }

void LensStore::setCacheDir(const QUrl& url) {
    lensCache_->setCacheLocation(url.toLocalFile());
    emit cacheDirChanged();
}

void LensStore::saveQuorcode(const QuorcodeSavePath& target) {
    const LensInfo lens = lensInfoStorage_->getLens(target.lensId);
    const QString path = target.quorcodePath.toLocalFile();
    NetworkRequest request(NetworkRequest::Get, NetworkErrorHandling::ReportErrors, QUrl(lens.getQuorcodeUrl()));
    QPointer<LensStore> self(this);
    networkManager_->doRequest(request, [self, path](const NetworkResponse& response) {
        if (!self)
            return;
        if (response.hasError()) {
            qCritical() << "Can't download quorcode:" << response.getError();
            return;
        }
        // Into its folder, made where it is missing (as a photo's); written beside the old file and
        // renamed over it: a failure leaves the old one whole. A file that cannot be written is
        // passed over in silence.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A picture to share, made as any new file is: its mode from the umask, not the old file's
        // (which a replacement would otherwise keep).
        const bool replacing = QFileInfo::exists(path);
        QSaveFile file(path);
        const QByteArray data = response.getData();
        bool saved = file.open(QIODevice::WriteOnly);
        if (saved && replacing)
            if (const auto mode = newFileMode())
                saved = file.setPermissions(*mode);
        if (saved && file.write(data) == data.size())
            file.commit();
    });
}

void LensStore::copyLensLinkToClipboard(const LensId& lensId) {
    // Only a GUI application has a clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(lensInfoStorage_->getLens(lensId).getDeepLink(), QClipboard::Clipboard);
    actionProvider_.showPopupMessage(Constants::General::LENS_COPIED_TO_CLIPBOARD_MESSAGE, MessageType::Info);
}

void LensStore::reportLens(const LensReport& report) {
    if (report.type != LensReportType::InappropriateLens)
        return;
    const nlohmann::json body{{"reason_id", REPORT_REASON},
                              {"lens_id", report.lensId.toStdString()},
                              {"context", report.description.toStdString()}};
    const NetworkRequest request = networkManager_->getQuorRequestBuilder()->buildPost(
        REPORT_PATH, body, networkManager_->getQuorRequestSignature(), NetworkErrorHandling::ReportErrors);
    QPointer<LensStore> self(this);
    const LensId lensId = report.lensId;
    networkManager_->doRequest(request, [self, lensId](const NetworkResponse& response) {
        if (!self)
            return;
        if (!response.hasError()) {
            emit self->reportLensSuccess(lensId);
            return;
        }
        emit self->reportLensError(lensId, response.getError());
        qWarning() << "Report error: " + response.getError();
    });
}

}  // namespace VCam
