#include "app/Network/QmlNetworkAccessManagerFactory.h"

#include <QDir>
#include <QStandardPaths>

#include "app/Foundation/PictureAddress.h"
#include "app/Network/internal/CheckedPictureReply.h"
#include "app/Network/NetworkConstants.h"

namespace VCam {

QNetworkAccessManager* QmlNetworkAccessManagerFactory::create(QObject* parent) {
    const QString cacheFolder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + NetworkCacheConstants::CACHE_FOLDER_NAME;
    auto* manager = new CachingNetworkAccessManager(parent);
    auto* cache = new NetworkDiskCache(manager);
    cache->setMaximumCacheSize(NetworkCacheConstants::MAX_CACHE_SIZE);
    // Every manager empties the one folder and then shares it with the managers made before:
    // their cached answers go, and they read a missing entry as a miss.
    QDir(cacheFolder).removeRecursively();
    cache->setCacheDirectory(cacheFolder);  // the cache makes the folder again
    manager->setCache(cache);
    return manager;
}

QNetworkReply* CachingNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                          QIODevice* outgoingData) {
    QNetworkRequest changed(request);
    changed.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    changed.setHeader(QNetworkRequest::UserAgentHeader, Constants::Network::getUserAgentString());
    Constants::Network::trustDeploymentAuthorities(changed);
    // Addresses come from the catalogue's answers: only https leaves the application, and the
    // answer reaches the picture reader whole and checked.
    if (!isPictureAddress(request.url().toString()))
        return new CheckedPictureReply(
            changed, operation,
            QStringLiteral("Refused address: %1")
                .arg(request.url().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    return new CheckedPictureReply(QNetworkAccessManager::createRequest(operation, changed, outgoingData));
}

QIODevice* NetworkDiskCache::prepare(const QNetworkCacheMetaData& metaData) {
    QNetworkCacheMetaData changed(metaData);
    changed.setSaveToDisk(true);
    return QNetworkDiskCache::prepare(changed);
}

}  // namespace VCam
