/*
 * Manages a folder of downloaded lenses, one subfolder per lens id, and trims it to a size limit.
 * Three structures are kept in step: the signature records, the measured folder sizes with their
 * running total, and a queue whose front is removed first. loadConfig restores the records and the
 * queue, then initCache measures what is really on disk; until that has happened no trim runs. A
 * lens counts as cached when it has a record and its archive passes the signature check against
 * that record.
 */
#include "app/LensCatalogue/LensCache.h"

#include <limits>
#include <algorithm>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "app/Foundation/FileUtils.h"
#include "app/Foundation/Utils.h"
#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/Network/Deployment.h"
#include "app/Lenses/LensInfo.h"

namespace VCam {

using namespace LensCacheConstants;

QString LensCache::getDefaultCachePath() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }

bool LensCache::isLensFolderName(const QString& name) { return isAcceptableLensId(name); }

QString LensCache::getLensesFolder() const { return cacheLocation_ + QLatin1Char('/') + LENSES_FOLDER_NAME; }

// Gives an empty string for an id that is not acceptable; callers have to test for it before using
// the result as a path.
QString LensCache::getLensPath(const QString& lensId) const {
    if (!isAcceptableLensId(lensId))
        return {};
    return getLensesFolder() + QLatin1Char('/') + lensId;
}

QString LensCache::getLensScenePath(const QString& lensId) const {
    const QString folder = getLensPath(lensId);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + LENS_ARCHIVE_NAME;
}

namespace {
// The stored limit in megabytes, bounded so that it is reported and counted in bytes without overflow
// (a hand-edited file); a value that is no number is refused as the reader's type error.
int64_t cacheSizeMegabytes(const nlohmann::json& config) {
    constexpr int64_t MAX_MB = std::numeric_limits<int>::max();  // the limit is reported in an int
    const auto found = config.find("cacheSize");
    if (found == config.end())
        return DEFAULT_CACHE_SIZE_MB;
    // The conversion to uint64_t is there for its exception: it refuses a boolean as well as text,
    // so control does not go on from here.
    if (!found->is_number())
        return static_cast<int64_t>(found->get<uint64_t>());  // throws the type error
    // Tested before is_number_integer(), which is also true for unsigned values: read as int64_t,
    // a number above its range would turn negative. The minimum is taken while still unsigned for
    // the same reason.
    if (found->is_number_unsigned())
        return static_cast<int64_t>(std::min<uint64_t>(found->get<uint64_t>(), MAX_MB));
    // A negative limit would evict every lens as it arrives: the default is used, and said.
    const auto negative = [&] {
        qWarning().noquote() << QStringLiteral("The lens cache size %1 MB in the settings is negative: %2 MB is used")
                                    .arg(QString::fromStdString(found->dump()))
                                    .arg(DEFAULT_CACHE_SIZE_MB);
        return int64_t{DEFAULT_CACHE_SIZE_MB};
    };
    if (found->is_number_integer()) {
        const int64_t value = found->get<int64_t>();
        return value < 0 ? negative() : std::min<int64_t>(value, MAX_MB);
    }
    const double value = found->get<double>();
    if (value < 0.0)
        return negative();
    // Negative values have already returned, so this catches NaN, for which every ordered
    // comparison is false.
    if (!(value >= 0.0))
        return 0;
    // The bound is compared as a double before the cast, because casting a double that does not
    // fit is undefined. 1e300 gives MAX_MB, and 1.9 gives 1.
    return value >= static_cast<double>(MAX_MB) ? MAX_MB : static_cast<int64_t>(value);
}
}  // namespace

namespace {
// The lens's check, with the reason said when its archive is no file the check reads (a FIFO,
// a device, a folder or more than a download may hold): the lens is then fetched again. A
// regular archive that cannot be opened goes to the signature check, which signs it as the
// empty text.
bool checkArchive(const QString& lensId, const QString& path, const QString& signature, int signatureVersion) {
    const qint64 maxBytes = Deployment::values().maxArchiveBytes;
    const QFileInfo info(path);
    // A missing archive gives no warning here: it goes on to validate(), which returns false for a
    // path that does not exist.
    if (const QString problem = FileUtils::regularFileProblem(path, maxBytes);
        !problem.isEmpty() && info.exists() && !(info.isFile() && info.size() <= maxBytes)) {
        qWarning().noquote() << "The cached lens" << lensId << "is refused:" << problem;
        return false;
    }
    return ChecksumValidator::validate(lensId, path, signature, signatureVersion);
}
}  // namespace

// The limit and the location are set first, since both the removal of an old layout and
// initCache() depend on them. The queue has to be filled before initCache(), which puts each
// folder it does not find there at the front.
void LensCache::loadConfig(const nlohmann::json& config) {
    sizeLimit_ = cacheSizeMegabytes(config) * BYTES_PER_MB;
    cacheLocation_ = QString::fromStdString(config.value("cachePath", getDefaultCachePath().toStdString()));
    // Settings without a version count as version 1.
    if (config.value("cacheVersion", 1) == CACHE_VERSION) {
        if (config.contains("clearingQueue")) {
            cleaningQueue_.clear();
            for (const std::string& id : config.at("clearingQueue").get<std::vector<std::string>>()) {
                const QString lensId = QString::fromStdString(id);
                if (isAcceptableLensId(lensId))
                    cleaningQueue_ << lensId;
            }
        }
        if (!QFileInfo::exists(cacheLocation_))
            FileUtils::createDir(cacheLocation_);
        cachedLenses_.clear();
        const nlohmann::json records = config.value("cachedInfo", nlohmann::json());
        if (!records.is_null()) {
            for (const auto& record : records) {
                const QString lensId = QString::fromStdString(record.value("lensId", std::string()));
                // Ids from the settings become folder names, so a bad one is skipped while the
                // remaining records still load.
                if (!isAcceptableLensId(lensId))
                    continue;
                cachedLenses_[lensId] = CachedLensInfo{QString::fromStdString(record.value("signature", std::string())),
                                                       record.value("signatureVersion", 1),
                                                       QString::fromStdString(record.value("hintId", std::string()))};
            }
        }
    } else {
        // An older layout: its lenses go, whatever else shares the folder stays.
        QDir(getLensesFolder()).removeRecursively();
    }
    initCache();
}

nlohmann::json LensCache::getConfig() const {
    nlohmann::json queue = nlohmann::json::array();
    for (const QString& id : cleaningQueue_)
        queue.push_back(id.toStdString());
    // Stays null when there are no records, which loadConfig() accepts just like a missing key.
    nlohmann::json records;
    for (const auto& [id, info] : cachedLenses_)
        records.push_back({{"lensId", id.toStdString()},
                           {"signature", info.signature.toStdString()},
                           {"signatureVersion", info.signatureVersion},
                           {"hintId", info.hintId.toStdString()}});
    return {{"cacheVersion", CACHE_VERSION},
            {"cachePath", cacheLocation_.toStdString()},
            {"cacheSize", static_cast<uint64_t>(getCacheSizeLimit())},
            {"clearingQueue", queue},
            {"cachedInfo", records}};
}

// Moves no files: the sizes are measured again at the new place, while the records and the queue
// carry over.
void LensCache::setCacheLocation(const QString& path) {
    cacheLocation_ = path;
    initCache();
}

void LensCache::setCacheSizeLimit(int megabytes) {
    // Widened before multiplying, so that the product is computed in 64 bits.
    sizeLimit_ = static_cast<int64_t>(megabytes) * BYTES_PER_MB;
    cleanupCache();
}

// Rebuilds the sizes and the total from the disk, so it can be called again after a change of
// location. With a saved queue of A, B and folders A, B and X on disk, the queue becomes X, A, B.
void LensCache::initCache() {
    lensSizes_.clear();
    cacheSize_ = 0;
    const QDir lenses(getLensesFolder());
    for (const QString& name : lenses.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        // A folder whose name is no lens id could never be removed by name, and would stop
        // every trim at it. One without its archive (a download cut short) is counted and
        // goes first like any folder the cache did not know.
        if (!isLensFolderName(name))
            continue;
        const int64_t size = Utils::getDirectorySize(lenses.filePath(name));
        lensSizes_[name] = size;
        cacheSize_ += size;
        if (!cleaningQueue_.contains(name))
            cleaningQueue_.prepend(name);  // unknown folders go first
    }
    // Has to be set before the trim, which returns at once while it is false.
    initialised_ = true;
    cleanupCache();
}

// Removes lenses from the front of the queue until the total is no more than `size` bytes. The
// index moves on just for the active lens, because removeAt() shifts the next entry into the
// current place. With A (active), B and C of 40, 30 and 50 bytes and a size of 60, the total goes
// from 120 to 90 without B and to 40 without C; A stays.
void LensCache::cleanupCache(int64_t size) {
    if (!initialised_)
        return;
    for (int i = 0; i < cleaningQueue_.size() && cacheSize_ > size;) {
        const QString lensId = cleaningQueue_[i];
        if (lensId == activeLens_) {
            ++i;
            continue;
        }
        // A folder that cannot be removed ends the trim: its entry stays queued and its bytes stay
        // counted, so the next trim tries it again.
        if (!removeLensData(lensId))
            return;
        cleaningQueue_.removeAt(i);
    }
}

// Deletes the folder first and forgets the size and the record once that has worked, so the total
// keeps matching the disk after a failure. The queue is left to the callers, as cleanupCache() is
// walking it by index.
bool LensCache::removeLensData(const QString& lensId) {
    const QString path = getLensPath(lensId);
    // An empty path must not reach QDir, which takes it as the current directory and would delete
    // that recursively.
    if (path.isEmpty())
        return false;
    if (!QDir(path).removeRecursively()) {
        qCritical() << "Can't remove lens, path:" << path;
        return false;
    }
    auto size = lensSizes_.find(lensId);
    if (size != lensSizes_.end()) {
        cacheSize_ -= size->second;
        lensSizes_.erase(size);
    }
    cachedLenses_.erase(lensId);
    return true;
}

// Takes the lens out of the queue as well. The active lens is not spared here; that protection
// applies to trims.
void LensCache::removeLens(const QString& lensId) {
    if (!isAcceptableLensId(lensId))
        return;
    removeLensData(lensId);
    cleaningQueue_.removeOne(lensId);
}

// Expects the archive to be in its place already. The record is stored before the check because
// validateLens() takes the signature from it. KeepInvalid leaves the removal of a failed lens to
// finishAdding().
bool LensCache::addLens(const QString& lensId, const QString& signature, int signatureVersion, const QString& hintId) {
    if (!isAcceptableLensId(lensId))
        return false;
    cachedLenses_[lensId] = CachedLensInfo{signature, signatureVersion, hintId};
    return finishAdding(lensId, validateLens(lensId, CachedCheckMode::KeepInvalid));
}

bool LensCache::finishAdding(const QString& lensId, bool valid) {
    if (!valid) {
        removeLens(lensId);
        return false;
    }
    // The size has to be counted and the lens moved to the back before the trim, so that the trim
    // sees the new total and takes older lenses first.
    updateLensSize(lensId);
    moveToBackInCleaningQueue(lensId);
    cleanupCache();
    return true;
}

bool LensCache::isLensCached(const QString& lensId, CachedCheckMode mode) { return validateLens(lensId, mode); }

bool LensCache::isLensCached(const QString& lensId, const QString& signature, int signatureVersion,
                             const QString& hintId, CachedCheckMode mode) {
    // The record is compared first: a mismatch spares reading the archive, and it removes nothing
    // even with RemoveInvalid.
    return recordMatches(lensId, signature, signatureVersion, hintId) && validateLens(lensId, mode);
}

bool LensCache::recordMatches(const QString& lensId, const QString& signature, int signatureVersion,
                              const QString& hintId) const {
    auto found = cachedLenses_.find(lensId);
    return found != cachedLenses_.end() && found->second.signature == signature &&
           found->second.signatureVersion == signatureVersion && found->second.hintId == hintId;
}

bool LensCache::validateLens(const QString& lensId, CachedCheckMode mode) {
    auto found = cachedLenses_.find(lensId);
    if (found == cachedLenses_.end() || !isAcceptableLensId(lensId))
        return false;
    const bool valid =
        checkArchive(lensId, getLensScenePath(lensId), found->second.signature, found->second.signatureVersion);
    // The removal erases the record `found` points to, so the iterator must not be used after
    // this.
    if (!valid && mode == CachedCheckMode::RemoveInvalid)
        removeLens(lensId);
    return valid;
}

// An unknown lens and one stored without a hint both give an empty string.
QString LensCache::getHintId(const QString& lensId) const {
    auto found = cachedLenses_.find(lensId);
    return found == cachedLenses_.end() ? QString() : found->second.hintId;
}

// Protects the lens from trims and ends the protection of the previous one, which becomes
// removable at its place in the queue. No trim runs here. An id that is not acceptable protects
// nothing, as the queue never holds one.
void LensCache::setActiveLens(const QString& lensId) {
    moveToBackInCleaningQueue(lensId);
    activeLens_ = lensId;
}

void LensCache::moveToBackInCleaningQueue(const QString& lensId) {
    if (!isAcceptableLensId(lensId))
        return;
    cleaningQueue_.removeOne(lensId);
    cleaningQueue_.append(lensId);
}

void LensCache::updateLensSize(const QString& lensId) {
    const QString path = getLensPath(lensId);
    if (path.isEmpty())
        return;
    const int64_t size = Utils::getDirectorySize(path);
    // A lens not measured before starts at 0 here, so its whole size is added; one that grew from
    // 10 to 25 bytes adds 15.
    int64_t& recorded = lensSizes_[lensId];
    cacheSize_ += size - recorded;
    recorded = size;
}

// For a lens whose folder has changed: it is measured again but keeps its place in the queue,
// unlike in finishAdding(), and goes to the back if it was not queued.
void LensCache::updateLens(const QString& lensId) {
    if (!isAcceptableLensId(lensId))
        return;
    updateLensSize(lensId);
    if (!cleaningQueue_.contains(lensId))
        cleaningQueue_.append(lensId);
    cleanupCache();
}

}  // namespace VCam
