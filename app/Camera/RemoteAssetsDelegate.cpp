#include "app/Camera/internal/RemoteAssetsDelegate.h"

#include <QDebug>
#include <QString>
#include <QStringList>

#include "Src/Common/FileUtils.h"

namespace VCam {

namespace {
// An identifier that begins with "/" or has a ".." component would name a file outside the folder.
bool staysInside(const std::string& id) {
    if (id.empty() || id.front() == '/')
        return false;
    for (const QString& part : QString::fromStdString(id).split('/'))
        if (part == QStringLiteral(".."))
            return false;
    return true;
}
}  // namespace

void RemoteAssetsDelegate::downloadAsset(const AssetDescriptor& descriptor, DownloadCallback callback) {
    const std::string path = assetFolder_ + "/" + descriptor.id;
    if (staysInside(descriptor.id) && BV::FileUtils::checkFileExist(path)) {
        callback({path, true});
        return;
    }
    callback({std::string(), false});
    qWarning().noquote() << QStringLiteral("Failed to get remote asset: %1").arg(QString::fromStdString(descriptor.id));
}

}  // namespace VCam
