/*
 * Runs LensCache against real folders in a temporary place and checks what stays on disk, what the
 * saved configuration holds and which lenses pass their signature check. The fixture installs the
 * public half of the test key before each test, so archives signed by storeSignedLens can be
 * verified. The trimming tests need only folders of a known size, while the record tests first
 * store a signed archive in the cache folder and then call addLens, which checks what it finds
 * there. State passes from one cache object to the next through the folders on disk and the JSON
 * of getConfig and loadConfig.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include <algorithm>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QThread>
#include <nlohmann/json.hpp>

#include "app/Foundation/Utils.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/tests/LensFixtures.h"
#include "app/Network/Deployment.h"
#include "testing/base/TempFolder.h"
#include "testing/qt/QtApplication.h"

namespace VCam {
// Declared in VCam and not in the unnamed namespace below, since a type there could not be named
// by a header, for example in a friend declaration. It reads the members directly, so renaming
// them breaks these tests.
struct LensCacheTestAccess {
    // This count is in bytes, whereas the configured limit is in megabytes.
    static int64_t cacheSize(const LensCache& cache) { return cache.cacheSize_; }
    static QStringList cleaningQueue(const LensCache& cache) { return cache.cleaningQueue_; }
};
}  // namespace VCam

namespace {

using nlohmann::json;
using VCam::LensCache;
using VCam::LensCacheTestAccess;
using namespace VCamTest;
constexpr int KB = 1024;

class LensCacheTest : public ::testing::Test {
protected:
    // The key has to be in place before a test adds a lens, because signatures are checked inside
    // addLens. The other deployment values stay at their defaults.
    void SetUp() override {
        QuorTesting::qtApplication();
        VCam::Deployment::Values values;
        values.lensSigningKey = testSigningKey().publicKeyBase64();
        VCam::Deployment::setValues(values);
    }
    // The deployment values are shared by the whole process, so the test key is taken out again
    // and does not reach later tests.
    void TearDown() override { VCam::Deployment::setValues({}); }

    // The folder is named but not created here, which lets a test see the cache create it or put a
    // plain file in its place.
    QString root() const { return QString::fromStdString(temp.path()) + "/cache"; }
    // Keys in `extra` replace the defaults, so config({{"cacheSize", 10}}) gives a limit of 10 MB
    // instead of 1 and keeps the version and path.
    json config(json extra = json::object()) const {
        json c{{"cacheVersion", 2}, {"cachePath", root().toStdString()}, {"cacheSize", 1}};
        c.update(extra);
        return c;
    }
    // A lens folder with an archive of about `bytes`.
    void putLens(const QString& id, int bytes) {
        // The filler is no valid archive, which is enough where only sizes count. A failed
        // assertion leaves this helper but does not stop the test that called it.
        ASSERT_TRUE(VCam::Utils::saveDataToFile(QByteArray(bytes, 'l'), root() + "/lenses/" + id + "/lens.lns"));
    }
    // Looks for the folder and not the archive, so a lens folder holding other files, or none,
    // still counts as present.
    bool onDisk(const QString& id) const { return QDir(root() + "/lenses/" + id).exists(); }

    // A real, signed archive stored as the cache expects it.
    QString storeSignedLens(LensCache& cache, const QString& id) {
        const QByteArray archive = packLens({{"scene.scn", "scene of " + id.toStdString()}});
        // EXPECT is used because ASSERT can only return from a void function, and this one returns
        // the signature.
        EXPECT_TRUE(VCam::Utils::saveDataToFile(archive, cache.getLensScenePath(id)));
        // Signs the digest of the whole archive, which goes with signature version 2 in the
        // addLens calls. The id is part of the signed text, so the signature fits no other lens.
        return signLens(testSigningKey(), hexSha256(archive), id);
    }

    // A new fixture object is made for each test, so no test sees the lenses of another.
    QuorTesting::TempFolder temp;
};

TEST_F(LensCacheTest, TrimsTheOldestButNeverTheActiveLens) {
    for (const char* id : {"1", "2", "3"})
        putLens(id, 600 * KB);
    {
        LensCache cache;
        // Three lenses make 1800 KB against a limit of 1024 KB. Dropping "1" leaves 1200 KB, still
        // too much, and dropping "2" leaves 600 KB, so "3" stays.
        cache.loadConfig(config({{"clearingQueue", {"1", "2", "3"}}}));
        EXPECT_FALSE(onDisk("1"));
        EXPECT_FALSE(onDisk("2"));
        EXPECT_TRUE(onDisk("3"));
        EXPECT_EQ(LensCacheTestAccess::cleaningQueue(cache), QStringList({"3"}));
    }
    for (const char* id : {"1", "2"})
        putLens(id, 600 * KB);
    LensCache cache;
    // Set before loading, because loading already trims. "3" now heads the queue but is passed
    // over, and "1" and "2" go instead: 1800, 1200, then 600 KB.
    cache.setActiveLens("3");
    cache.loadConfig(config({{"clearingQueue", {"3", "1", "2"}}}));
    EXPECT_TRUE(onDisk("3"));
    EXPECT_FALSE(onDisk("1"));
    EXPECT_FALSE(onDisk("2"));

    // Written behind the cache's back, so it learns of these two folders from the scan in
    // initCache.
    putLens("4", 100 * KB);
    putLens("5", 100 * KB);
    // Raised to 300 MB so that initCache trims nothing and clear is what removes the two new
    // lenses.
    cache.setCacheSizeLimit(300);
    EXPECT_EQ(cache.getCacheSizeLimit(), 300);
    cache.initCache();
    EXPECT_TRUE(onDisk("4"));
    cache.clear();
    EXPECT_TRUE(onDisk("3"));
    EXPECT_FALSE(onDisk("4"));
    EXPECT_FALSE(onDisk("5"));
}

TEST_F(LensCacheTest, UnknownFoldersGoFirstEvenWithoutAnArchive) {
    putLens("old", 600 * KB);
    putLens("known", 600 * KB);
    QDir().mkpath(root() + "/lenses/no-archive-here");
    ASSERT_TRUE(VCam::Utils::saveDataToFile(QByteArray(10, 'x'), root() + "/lenses/no-archive-here/partial"));
    LensCache cache;
    // Loading drops the ids that are no valid folder name, keeps "missing" although it has no
    // folder, and puts folders absent from the queue ahead of the listed ones. The total of 1200
    // KB and 10 bytes exceeds 1024 KB, and removing "old" is enough.
    cache.loadConfig(config({{"clearingQueue", {"known", "missing", "../escape", ""}}}));
    EXPECT_FALSE(onDisk("old")) << "a folder the cache did not know goes first";
    EXPECT_TRUE(onDisk("known"));
    EXPECT_EQ(LensCacheTestAccess::cleaningQueue(cache), QStringList({"no-archive-here", "known", "missing"}));
    EXPECT_EQ(LensCacheTestAccess::cacheSize(cache), 600 * KB + 10) << "a folder left without its archive is counted";

    // The argument is in bytes. The cache is 10 bytes over it, so removing the 10-byte folder
    // lands exactly on the limit, and a total equal to the limit is not trimmed further.
    cache.cleanupCache(600 * KB);
    EXPECT_FALSE(onDisk("no-archive-here")) << "and trimmed before the lenses the cache knows";
    EXPECT_TRUE(onDisk("known"));
    EXPECT_EQ(LensCacheTestAccess::cacheSize(cache), 600 * KB);
}

TEST_F(LensCacheTest, AnotherVersionEmptiesOnlyTheLensesFolder) {
    putLens("1", 10);
    // Lies inside the cache folder but beside "lenses", so it shows how far the emptying reaches.
    ASSERT_TRUE(VCam::Utils::saveDataToFile("precious", root() + "/other/file.txt"));
    LensCache cache;
    cache.loadConfig(json{{"cachePath", root().toStdString()}});  // no "cacheVersion": version 1
    EXPECT_FALSE(onDisk("1"));
    EXPECT_TRUE(QFile::exists(root() + "/other/file.txt"));
    EXPECT_EQ(cache.getCacheSizeLimit(), VCam::LensCacheConstants::DEFAULT_CACHE_SIZE_MB);
    EXPECT_EQ(LensCacheTestAccess::cacheSize(cache), 0);

    const json saved = cache.getConfig();
    EXPECT_EQ(saved["cacheVersion"], 2);
    EXPECT_EQ(saved["cacheSize"], 200u);
    // Without records the saved value is null and not an empty array, unlike the queue below.
    EXPECT_TRUE(saved["cachedInfo"].is_null());
    EXPECT_EQ(saved["clearingQueue"], json::array());

    // Limits no byte count holds are bounded; a negative one (which would evict every lens as
    // it arrives) is the default.
    cache.loadConfig(json{{"cacheSize", 1e300}});
    EXPECT_EQ(cache.getCacheSizeLimit(), std::numeric_limits<int>::max());
    cache.loadConfig(json{{"cacheSize", std::numeric_limits<uint64_t>::max()}});
    EXPECT_EQ(cache.getCacheSizeLimit(), std::numeric_limits<int>::max());
    // Integers and floating-point numbers are distinct JSON types, so a negative value of each is
    // tried.
    for (const json& negative : {json(-3), json(-5.5)}) {
        cache.loadConfig(json{{"cacheSize", negative}});
        EXPECT_EQ(cache.getCacheSizeLimit(), VCam::LensCacheConstants::DEFAULT_CACHE_SIZE_MB) << negative;
    }
    // Zero is a valid limit and is kept; it does not mean "use the default".
    cache.loadConfig(json{{"cacheSize", 0}});
    EXPECT_EQ(cache.getCacheSizeLimit(), 0);
    // A value of the wrong type is reported to the caller and not replaced by a default.
    EXPECT_THROW(cache.loadConfig(json{{"cacheSize", "big"}}), json::type_error);
    EXPECT_THROW(cache.loadConfig(config({{"clearingQueue", "1"}})), json::type_error);
}

// A missing cache folder is made; one that exists, chosen or not, keeps its mode.
TEST_F(LensCacheTest, AMissingCacheFolderIsMadeAndAnExistingOneKeepsItsMode) {
    // Returns the permission bits alone, without the file type. A path that cannot be read gives
    // 0, which matches neither mode expected below.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    LensCache made;
    made.loadConfig(config());
    EXPECT_TRUE(QFileInfo(root()).isDir());
    // Sets a known mode on the folder just made, so that a change by the second cache would show.
    ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0755), 0);
    LensCache again;
    again.loadConfig(config());
    EXPECT_EQ(mode(root()), 0755u);
    const QString chosen = QString::fromStdString(temp.path()) + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0750), 0);
    LensCache kept;
    kept.loadConfig(config({{"cachePath", chosen.toStdString()}}));
    EXPECT_EQ(kept.getCacheLocation(), chosen);
    EXPECT_EQ(mode(chosen), 0750u);
}

// The stored cache folder stays the cache folder, also where it cannot hold lenses (here a
// file): the lenses then fail to be stored, and the file is left alone.
TEST_F(LensCacheTest, AStoredCachePathIsKeptEvenWhereItCannotHoldLenses) {
    // A plain file takes the place of the cache folder, so no "lenses" folder can be created
    // beneath it.
    ASSERT_TRUE(VCam::Utils::saveDataToFile("not a folder", root()));
    LensCache cache;
    cache.loadConfig(config());
    EXPECT_EQ(cache.getCacheLocation(), root());
    EXPECT_FALSE(VCam::Utils::saveDataToFile("lens", cache.getLensScenePath("7")));
    EXPECT_EQ(cache.getConfig()["cachePath"], root().toStdString());
    EXPECT_EQ(QuorTesting::TempFolder::read(root().toStdString()), "not a folder");
}

TEST_F(LensCacheTest, RecordsAreCheckedAndSurviveASaveAndLoad) {
    LensCache cache;
    // A limit of 10 MB keeps trimming out of this test, so a lens disappears only through its
    // check.
    cache.loadConfig(config({{"cacheSize", 10}}));
    const QString signature = storeSignedLens(cache, "42");
    ASSERT_TRUE(cache.addLens("42", signature, 2, "hint"));
    EXPECT_EQ(cache.getHintId("42"), "hint");
    EXPECT_TRUE(cache.isLensCached("42", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_TRUE(cache.isLensCached("42", signature, 2, "hint", LensCache::CachedCheckMode::KeepInvalid));
    EXPECT_FALSE(cache.isLensCached("42", signature, 2, "other", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(cache.isLensCached("42", signature, 1, "hint", LensCache::CachedCheckMode::RemoveInvalid));
    // Another signature is another lens even though the kept one still checks out.
    EXPECT_FALSE(cache.isLensCached("42", "bm9wZQ==", 2, "hint", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_TRUE(onDisk("42")) << "a mismatch of the record runs no check and removes nothing";

    LensCache reloaded;
    // The second cache knows the lens only from the saved JSON, so the signature, version and hint
    // must all have been written and read back.
    reloaded.loadConfig(cache.getConfig());
    EXPECT_TRUE(reloaded.isLensCached("42", signature, 2, "hint", LensCache::CachedCheckMode::KeepInvalid));

    // A record that fails its check: kept or removed as asked.
    const QString forged = storeSignedLens(cache, "43");
    ASSERT_TRUE(cache.addLens("43", forged, 2, ""));
    // Cutting the archive to 3 bytes changes its digest while the record stays the same, so the
    // signature no longer fits.
    QFile::resize(cache.getLensScenePath("43"), 3);
    EXPECT_FALSE(cache.isLensCached("43", LensCache::CachedCheckMode::KeepInvalid));
    EXPECT_TRUE(onDisk("43"));
    EXPECT_FALSE(cache.isLensCached("43", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(onDisk("43"));
    EXPECT_FALSE(LensCacheTestAccess::cleaningQueue(cache).contains("43"));

    // An archive that is no regular file (a FIFO would block the check for ever, /dev/zero
    // feed it without end) fails at once and goes, to be fetched again.
    const QString fifoLens = storeSignedLens(cache, "45");
    ASSERT_TRUE(cache.addLens("45", fifoLens, 2, ""));
    QFile::remove(cache.getLensScenePath("45"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(cache.getLensScenePath("45")).constData(), 0600), 0);
    EXPECT_FALSE(cache.isLensCached("45", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(onDisk("45"));
    const QString zeroLens = storeSignedLens(cache, "46");
    ASSERT_TRUE(cache.addLens("46", zeroLens, 2, ""));
    QFile::remove(cache.getLensScenePath("46"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), cache.getLensScenePath("46")));
    EXPECT_FALSE(cache.isLensCached("46", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(onDisk("46"));

    // A regular archive that cannot be opened is left to the signature check, which signs
    // it as the empty text.
    if (::geteuid() != 0) {
        // Root can open a file whatever its permissions, hence the condition above. The returned
        // signature is not used, as it covers the real content.
        storeSignedLens(cache, "47");
        ASSERT_TRUE(QFile::setPermissions(cache.getLensScenePath("47"), QFileDevice::Permissions()));
        // With an empty digest the signed text is just the id, "47".
        EXPECT_TRUE(cache.addLens("47", signLens(testSigningKey(), QString(), "47"), 2, ""));
        EXPECT_TRUE(onDisk("47"));
    }

    EXPECT_FALSE(cache.addLens("44", "bm9wZQ==", 2, ""));  // nothing stored under that id
    const json saved = cache.getConfig();
    for (const json& record : saved["cachedInfo"])
        EXPECT_NE(record["lensId"], "44");
}

// A lens added or found cached is checked in the call: kept, or removed where asked.
TEST_F(LensCacheTest, LensesAreCheckedInTheCallAndKeptOrRemovedByTheCheck) {
    LensCache cache;
    cache.loadConfig(config({{"cacheSize", 10}}));
    const QString signature = storeSignedLens(cache, "42");
    storeSignedLens(cache, "43");
    EXPECT_TRUE(cache.addLens("42", signature, 2, "hint"));
    // The archive of "43" is sound and only the signature is wrong, yet the folder is removed as
    // well.
    EXPECT_FALSE(cache.addLens("43", "bm9wZQ==", 2, ""));
    EXPECT_FALSE(cache.addLens("..", signature, 2, ""));
    EXPECT_EQ(cache.getHintId("42"), "hint");
    EXPECT_TRUE(LensCacheTestAccess::cleaningQueue(cache).contains("42"));
    EXPECT_TRUE(onDisk("42"));
    EXPECT_FALSE(onDisk("43")) << "a lens that fails its check is removed";

    EXPECT_TRUE(cache.isLensCached("42", signature, 2, "hint", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(cache.isLensCached("42", signature, 2, "other hint", LensCache::CachedCheckMode::RemoveInvalid));
    // The record still matches after this, so the two calls below get as far as checking the
    // archive, and the mode decides whether the folder survives.
    QFile::resize(cache.getLensScenePath("42"), 3);
    EXPECT_FALSE(cache.isLensCached("42", signature, 2, "hint", LensCache::CachedCheckMode::KeepInvalid));
    EXPECT_TRUE(onDisk("42"));
    EXPECT_FALSE(cache.isLensCached("42", signature, 2, "hint", LensCache::CachedCheckMode::RemoveInvalid));
    EXPECT_FALSE(onDisk("42"));
}

TEST_F(LensCacheTest, BeforeAConfigurationItHasNoPlaceAndNoRoom) {
    LensCache fresh;
    EXPECT_TRUE(fresh.getCacheLocation().isEmpty());
    // Zero here means nothing has been loaded yet; loading even an empty object below brings in
    // the default path and limit.
    EXPECT_EQ(fresh.getCacheSizeLimit(), 0);
    EXPECT_EQ(LensCacheTestAccess::cacheSize(fresh), 0);
    EXPECT_TRUE(LensCacheTestAccess::cleaningQueue(fresh).isEmpty());
    fresh.loadConfig(json::object());
    EXPECT_EQ(fresh.getCacheLocation(), LensCache::getDefaultCachePath());
    EXPECT_EQ(fresh.getCacheSizeLimit(), VCam::LensCacheConstants::DEFAULT_CACHE_SIZE_MB);
}

TEST_F(LensCacheTest, InvalidIdsAreRefused) {
    LensCache cache;
    // Of the two records, the one with the id ".." is dropped, and "ok" is kept although it has no
    // signature.
    cache.loadConfig(
        config({{"cacheSize", 10}, {"cachedInfo", {{{"lensId", ".."}, {"signature", "x"}}, {{"lensId", "ok"}}}}}));
    // As a folder under "lenses", ".." would be the cache folder itself, so a removal that
    // accepted it would take this file along.
    ASSERT_TRUE(VCam::Utils::saveDataToFile("sibling", root() + "/keep.txt"));
    for (const QString id : {"..", ".", "a/b", "", "-1"}) {
        EXPECT_TRUE(cache.getLensPath(id).isEmpty()) << id.toStdString();
        EXPECT_FALSE(cache.addLens(id, "x", 2, ""));
        cache.removeLens(id);
        cache.setActiveLens(id);
    }
    EXPECT_TRUE(QFile::exists(root() + "/keep.txt"));
    EXPECT_TRUE(QDir(root()).exists());
    const json records = cache.getConfig()["cachedInfo"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["lensId"], "ok");
}

}  // namespace
