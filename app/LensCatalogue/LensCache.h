#pragma once
// The downloaded lenses on disk, one folder per lens under "<cache>/lenses",
// bounded in total size: a cleaning queue from least to most recently used is
// trimmed from its front, never the active lens. Every lens keeps the
// signature it came with, so it can be checked before use. Only folders named
// by a valid lens id count as lenses, with or without their archive; operations
// refuse invalid ids. GUI thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>

#include "app/Foundation/ByteSizes.h"

namespace VCam {

namespace LensCacheConstants {
inline const QString LENSES_FOLDER_NAME = QStringLiteral("lenses");
inline const QString LENS_ARCHIVE_NAME = QStringLiteral("lens.lns");
constexpr int CACHE_VERSION = 2;
constexpr int DEFAULT_CACHE_SIZE_MB = 200;
constexpr int64_t BYTES_PER_MB = 1_MB;
}  // namespace LensCacheConstants

class LensCache {
public:
    enum class CachedCheckMode { KeepInvalid = 0, RemoveInvalid = 1 };

    struct CachedLensInfo {
        QString signature;
        int signatureVersion = 1;
        QString hintId;
    };

    LensCache() = default;

    // Reads the configuration and scans the folder; a key of the wrong type
    // throws nlohmann::json::type_error. A configuration of another version
    // empties the lenses folder (never anything else of the cache folder).
    void loadConfig(const nlohmann::json& config);
    nlohmann::json getConfig() const;

    void setCacheLocation(const QString& path);
    QString getCacheLocation() const { return cacheLocation_; }
    static QString getDefaultCachePath();
    void setCacheSizeLimit(int megabytes);
    int getCacheSizeLimit() const { return static_cast<int>(sizeLimit_ / LensCacheConstants::BYTES_PER_MB); }

    QString getLensesFolder() const;
    // Empty for an invalid id.
    QString getLensPath(const QString& lensId) const;
    QString getLensScenePath(const QString& lensId) const;

    // Registers a freshly stored archive and checks it; a lens that fails is removed.
    bool addLens(const QString& lensId, const QString& signature, int signatureVersion, const QString& hintId);
    bool isLensCached(const QString& lensId, CachedCheckMode mode);
    // False without running the check unless the record has exactly this signature, version and hint.
    bool isLensCached(const QString& lensId, const QString& signature, int signatureVersion, const QString& hintId,
                      CachedCheckMode mode);
    bool validateLens(const QString& lensId, CachedCheckMode mode);
    QString getHintId(const QString& lensId) const;

    void setActiveLens(const QString& lensId);
    void moveToBackInCleaningQueue(const QString& lensId);
    void updateLensSize(const QString& lensId);
    void updateLens(const QString& lensId);
    void removeLens(const QString& lensId);
    bool removeLensData(const QString& lensId);

    void cleanupCache() { cleanupCache(sizeLimit_); }
    void cleanupCache(int64_t size);
    // Every lens but the active one.
    void clear() { cleanupCache(0); }
    void initCache();

private:
    friend struct LensCacheTestAccess;  // reads the scan's size and cleaning queue

    static bool isLensFolderName(const QString& name);
    // What follows a check of a lens just added.
    bool finishAdding(const QString& lensId, bool valid);
    // Whether the lens's record has exactly this signature, version and hint.
    bool recordMatches(const QString& lensId, const QString& signature, int signatureVersion,
                       const QString& hintId) const;

    // Before a configuration is read, the cache has no place and no room: never a folder at
    // the file system's root.
    QString cacheLocation_;  // empty until configured
    int64_t sizeLimit_ = 0;
    int64_t cacheSize_ = 0;
    QStringList cleaningQueue_;
    std::map<QString, int64_t> lensSizes_;
    std::map<QString, CachedLensInfo> cachedLenses_;
    QString activeLens_;
    bool initialised_ = false;
};

}  // namespace VCam
