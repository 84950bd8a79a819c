/*
 * Drives the acquisition of single lenses from the scripted server into the cache and compares the
 * signals with an expected ordered list. A test registers answers, starts an acquisition and runs
 * the event loop until the running total of reports reaches a number; one acquisition over the
 * network yields two. The cases cover cache hits, damaged copies, zip packages, failing answers,
 * replacement of an acquisition in flight and updates found in the background.
 */
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/LensCatalogue/internal/NetworkLensAcquireHelper.h"
#include "app/LensCatalogue/tests/CatalogueFixture.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "testing/qt/QtLogCapture.h"

namespace VCam {
// Stands in namespace VCam, outside the anonymous one below, because the helper's friend
// declaration names exactly this struct; one of the same name elsewhere would have no access to
// the private members.
struct NetworkLensAcquireHelperTestAccess {
    static NetworkLensAcquireHelper::Step step(const NetworkLensAcquireHelper& helper) { return helper.step_; }
    static bool isMarkedForUpdate(const NetworkLensAcquireHelper& helper, const LensId& lensId) {
        return helper.lensesToUpdate_.count(lensId) > 0;
    }
};
}  // namespace VCam

namespace {

using nlohmann::json;
using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;
using QuorTesting::processEventsUntil;
using VCam::NetworkLensAcquireHelper;
using VCam::NetworkLensAcquireHelperTestAccess;
using namespace VCamTest;

// What the acquisition reported, in order.
struct Reports {
    // The lambdas capture this and name no receiver object, so the connections last as long as the
    // helper, and the Reports must stay at its address meanwhile.
    explicit Reports(NetworkLensAcquireHelper& helper) {
        QObject::connect(&helper, &NetworkLensAcquireHelper::lensAcquireSucceed,
                         [this](const QString& id, const QString& hint) { events << "acquired " + id + " " + hint; });
        QObject::connect(&helper, &NetworkLensAcquireHelper::lensAcquireFailed,
                         [this](const QString& error, const QString& id) { events << "failed " + id + ": " + error; });
        QObject::connect(&helper, &NetworkLensAcquireHelper::lensDownloadSucceed,
                         [this](const QString& id) { events << "downloaded " + id; });
        QObject::connect(
            &helper, &NetworkLensAcquireHelper::lensDownloadFailed,
            [this](const QString& error, const QString& id) { events << "download failed " + id + ": " + error; });
    }
    // Counts events since construction, not new ones, so a later wait passes the sum of earlier
    // and expected reports. It can return with more than count events.
    bool waitFor(int count) {
        return processEventsUntil([&] { return events.size() >= count; });
    }
    QStringList events;
};

class LensAcquisitionTest : public CatalogueFixture {
protected:
    // The base goes first: it creates the cache and starts the manager that the helper's
    // constructor receives. Reports then connects before a test can start an acquisition, so no
    // signal is missed.
    void SetUp() override {
        CatalogueFixture::SetUp();
        helperOwner = std::make_unique<NetworkLensAcquireHelper>(manager, cache);
        reportsOwner = std::make_unique<Reports>(*helperOwner);
    }

    const LensEntries entries{{"scene.scn", "the scene"}, {"a.js", "script"}};
    std::unique_ptr<NetworkLensAcquireHelper> helperOwner;
    std::unique_ptr<Reports> reportsOwner;
    NetworkLensAcquireHelper& helper() { return *helperOwner; }
    Reports& reports() { return *reportsOwner; }
};

TEST_F(LensAcquisitionTest, ALensArchiveIsDownloadedCheckedAndThenServedFromTheCache) {
    serveLns("100", packLens(entries), "h100");
    // The reports come while the acquisition is finished, before it resets.
    std::vector<NetworkLensAcquireHelper::Step> stepsWhenReported;
    QObject::connect(&helper(), &NetworkLensAcquireHelper::lensDownloadSucceed,
                     [&] { stepsWhenReported.push_back(NetworkLensAcquireHelperTestAccess::step(helper())); });
    helper().acquireLens("100");
    ASSERT_TRUE(reports().waitFor(2));
    EXPECT_EQ(reports().events, QStringList({"acquired 100 h100", "downloaded 100"}));
    // The vector also proves the number of calls: one download report, sent while the step was
    // Finished. The step is Idle again once the wait is over.
    EXPECT_EQ(stepsWhenReported, std::vector{NetworkLensAcquireHelper::Step::Finished});
    EXPECT_TRUE(QFile::exists(cache->getLensScenePath("100")));
    EXPECT_EQ(NetworkLensAcquireHelperTestAccess::step(helper()), NetworkLensAcquireHelper::Step::Idle);
    // Request 0 is the unlock and request 1 the archive, as the address is known only from the
    // unlock answer.
    const HttpRequest unlock = server.requests()[0];
    EXPECT_EQ(unlock.query(), "uid=100");
    EXPECT_FALSE(unlock.header("X-Installation-Id").isEmpty());
    EXPECT_TRUE(server.requests()[1].header("X-Installation-Id").isEmpty()) << "archives are fetched unsigned";

    // Cached: answered within the call, with no request and no download report.
    server.clearRequests();
    helper().acquireLens("100");
    // No event loop runs between the call and this check, so the report must have been made inside
    // acquireLens itself.
    EXPECT_EQ(reports().events.mid(2), QStringList({"acquired 100 h100"}));
    EXPECT_EQ(NetworkLensAcquireHelperTestAccess::step(helper()), NetworkLensAcquireHelper::Step::Idle);
    // Gives a late report or a stray request the chance to appear before the counts are checked.
    QuorTesting::drainEvents();
    EXPECT_EQ(reports().events.size(), 3);
    EXPECT_EQ(server.requestCount(), 0);

    // A cached copy that fails its check is removed and fetched again.
    QFile::resize(cache->getLensScenePath("100"), 10);
    helper().acquireLens("100");
    // Three reports exist already, and a fresh download adds two, which makes five.
    ASSERT_TRUE(reports().waitFor(5));
    EXPECT_EQ(reports().events.mid(3), QStringList({"acquired 100 h100", "downloaded 100"}));
    // The request list was cleared after the first download, so the one counted here is the
    // repeat.
    EXPECT_EQ(requestsTo("/files/100.lns"), 1);
}

TEST_F(LensAcquisitionTest, AZipPackageIsRepackedAndCheckedByItsEntries) {
    const LNSTest::Bytes zip = LNSTest::makeZip(entries);
    serveZip("200", entries, QByteArray(reinterpret_cast<const char*>(zip.data()), int(zip.size())));
    helper().acquireLens("200");
    ASSERT_TRUE(reports().waitFor(2));
    // The text after the id is empty because serveZip sends no hint, which leaves the trailing
    // space.
    EXPECT_EQ(reports().events, QStringList({"acquired 200 ", "downloaded 200"}));
    // The stored file is a repacked archive, yet it is recorded as version 1: its signature covers
    // the entries, whose digest repacking preserves.
    EXPECT_EQ(cache->getConfig()["cachedInfo"][0]["signatureVersion"], 1);
}

TEST_F(LensAcquisitionTest, AZipBombIsRefusedBeforeItsEntriesAreInflated) {
    // A few kilobytes stating 480 MB; signed like a real lens of those entries.
    const LNSTest::Bytes zip = LNSTest::makeZipOfZeros({{"scene.scn", 4u << 20, 480u << 20}});
    serveZip("210", entries, QByteArray(reinterpret_cast<const char*>(zip.data()), int(zip.size())));
    QuorTesting::QtLogCapture log;
    helper().acquireLens("210");
    ASSERT_TRUE(reports().waitFor(2));
    // A failure is reported twice with the same text, first for the download and then for the
    // acquisition as a whole.
    EXPECT_EQ(reports().events,
              QStringList({"download failed 210: Can't save lns archive", "failed 210: Can't save lns archive"}));
    EXPECT_TRUE(log.contains("Refused lens package: /scene.scn unpacks ")) << log.joined().toStdString();
    // The refused package leaves no cache entry behind, and the helper is Idle again, ready for
    // another lens.
    EXPECT_FALSE(cache->isLensCached("210", VCam::LensCache::CachedCheckMode::KeepInvalid));
    EXPECT_EQ(NetworkLensAcquireHelperTestAccess::step(helper()), NetworkLensAcquireHelper::Step::Idle);
}

TEST_F(LensAcquisitionTest, UnlockAnswersThatFail) {
    const QString good = fileUrl("x.lns");
    struct Case {
        const char* id;
        HttpResponse answer;
        QString error;
    };
    // No file named x.lns is registered, so answers with a usable address go on to a 404 on the
    // download. Cases 9 and 10 differ in which signature has the wrong type: with lns_url present,
    // lns_signature is read and fails the parse, while signature is left unread and the download
    // is tried.
    const std::vector<Case> cases{
        {"1", HttpResponse::json("{}"), "Failed to parse lens archive link"},
        {"2", HttpResponse::json("not json"), "Failed to parse lens archive link"},
        {"3", HttpResponse::json("\"text\""), "Failed to parse lens archive link"},
        {"4", HttpResponse::json(R"({"lns_url": 5})"), "Failed to parse lens archive link"},
        {"5", HttpResponse::json(R"({"hint_id": "h"})"), "Failed to parse lens archive link: No 'lens_url' in JSON"},
        {"6", HttpResponse::json(R"({"lns_url": "file:///etc/passwd"})"),
         "Failed to download lens archive: Refused address: file:///etc/passwd"},
        {"7", HttpResponse::json(("{\"lns_url\": \"" + good + "\"}").toUtf8()), "Failed to download lens archive: "},
        {"8", HttpResponse::json("{}", 500), "Failed to receive lens archive link: "},
        // A key of the wrong type fails only where a step reads it.
        {"9", HttpResponse::json(("{\"lns_url\": \"" + good + "\", \"signature\": 5}").toUtf8()),
         "Failed to download lens archive: "},
        {"10", HttpResponse::json(("{\"lns_url\": \"" + good + "\", \"lns_signature\": 5}").toUtf8()),
         "Failed to parse lens archive link"},
    };
    int expected = 0;
    // One helper runs all the cases in turn, so each also shows that the failure before it left
    // the helper usable.
    for (const Case& c : cases) {
        unlockAnswers[c.id] = c.answer;
        helper().acquireLens(c.id);
        expected += 2;
        // The total grows by two per case: for the third it is 6, and its reports are at indexes 4
        // and 5.
        ASSERT_TRUE(reports().waitFor(expected)) << c.id;
        // Compares beginnings, because several expected texts stop at the colon where the network
        // layer's own reason follows. The two-argument form of arg fills both places in one pass,
        // so a percent sign in the error is not taken for a placeholder.
        EXPECT_TRUE(reports().events[expected - 2].startsWith(QString("download failed %1: %2").arg(c.id, c.error)))
            << reports().events[expected - 2].toStdString();
        EXPECT_TRUE(reports().events[expected - 1].startsWith(QString("failed %1: %2").arg(c.id, c.error)))
            << reports().events[expected - 1].toStdString();
    }
}

TEST_F(LensAcquisitionTest, AChangedByteFailsTheCheckAndLeavesTheCache) {
    QByteArray archive = packLens(entries);
    serveLns("300", archive);
    // Flips one bit of the last byte after serveLns has signed the original. The unlock answer
    // keeps the old signature, so the download succeeds and the check fails.
    archive[archive.size() - 1] = static_cast<char>(archive[archive.size() - 1] ^ 0x20);
    files["300.lns"].body = archive;
    helper().acquireLens("300");
    ASSERT_TRUE(reports().waitFor(2));
    EXPECT_EQ(reports().events, QStringList({"download failed 300: Checksum doesn't match for lens archive: 300",
                                             "failed 300: Checksum doesn't match for lens archive: 300"}));
    EXPECT_FALSE(QFile::exists(cache->getLensScenePath("300")));
    EXPECT_FALSE(cache->isLensCached("300", VCam::LensCache::CachedCheckMode::KeepInvalid));
}

TEST_F(LensAcquisitionTest, ANewAcquisitionSilencesTheOneInFlight) {
    serveLns("A", packLens(entries));
    serveLns("B", packLens({{"scene.scn", "B"}}));
    // Keeps A's download unanswered, so A is still in flight when B begins.
    files["A.lns"].mode = HttpResponse::Mode::Hold;
    helper().acquireLens("A");
    // Waits until the server has seen A's download; starting B earlier could replace A while it
    // was still unlocking.
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/files/A.lns") == 1; }));
    helper().acquireLens("B");
    ASSERT_TRUE(reports().waitFor(2));
    // The fixture's time limits are ten minutes, so a held connection that ends this soon was
    // aborted by the client.
    EXPECT_TRUE(processEventsUntil([&] { return server.heldConnections() == 0; }))
        << "A's download should have been aborted";
    // A late report about A would arrive here and break the exact list below, which names B alone.
    QuorTesting::drainEvents();
    EXPECT_EQ(reports().events, QStringList({"acquired B hint", "downloaded B"}));
}

TEST_F(LensAcquisitionTest, AnUpdateFoundInTheBackgroundFetchesTheLensAgain) {
    serveLns("400", packLens(entries), "first");
    helper().acquireLens("400");
    ASSERT_TRUE(reports().waitFor(2));

    // Unchanged on the server: nothing to do.
    helper().checkForUpdatesInBackground("400");
    // The acquisition made the first unlock request and the background check makes the second.
    // Draining events afterwards lets its answer be handled before the mark is examined.
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo("/explorer/unlock") == 2; }));
    QuorTesting::drainEvents();
    EXPECT_FALSE(NetworkLensAcquireHelperTestAccess::isMarkedForUpdate(helper(), "400"));

    // Replaces the archive, its signature and the hint under the same id, while the cache still
    // holds the first version.
    serveLns("400", packLens({{"scene.scn", "new"}}), "second");
    helper().checkForUpdatesInBackground("400");
    // The check emits none of the recorded reports, so the test watches the helper's mark instead
    // of waiting for an event.
    ASSERT_TRUE(
        processEventsUntil([&] { return NetworkLensAcquireHelperTestAccess::isMarkedForUpdate(helper(), "400"); }));
    helper().acquireLens("400");  // the old copy passes its check, yet is replaced
    ASSERT_TRUE(reports().waitFor(4));
    // The new hint in the report, and in the cache below, shows that the second version took the
    // place of the first.
    EXPECT_EQ(reports().events.mid(2), QStringList({"acquired 400 second", "downloaded 400"}));
    EXPECT_EQ(cache->getHintId("400"), "second");
}

}  // namespace
