#pragma once
// The network access of the QML interface (icons, previews, image sequences):
// managers that prefer cached answers, send the application's user agent and
// keep every answer in a disk cache for the run. The engine may ask from its
// loader threads; each new manager empties the one cache folder, which all the
// managers then share.

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlNetworkAccessManagerFactory>

#include "app/Foundation/ByteSizes.h"

namespace VCam {

namespace NetworkCacheConstants {
inline const QString CACHE_FOLDER_NAME = QStringLiteral("/qml_network_cache");
constexpr qint64 MAX_CACHE_SIZE = 50_MB;
}  // namespace NetworkCacheConstants

class QmlNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory {
public:
    // Its cache folder is the writable cache location followed by "/qml_network_cache".
    QNetworkAccessManager* create(QObject* parent) override;
};

class CachingNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;
};

// Stores every answer the base cache accepts, also one whose headers ask not to be stored.
class NetworkDiskCache : public QNetworkDiskCache {
    Q_OBJECT
public:
    using QNetworkDiskCache::QNetworkDiskCache;
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
};

}  // namespace VCam
