/*
 * Gives catalogue tests a scripted lens server, a size-limited cache and a running network
 * manager. Tests fill three maps of prepared answers, and the server's handler looks them up when
 * a request arrives, so an entry changed in mid-test affects the next request. The two serve
 * methods register an archive together with an unlock answer that points to it and carries a
 * signature by the test key. The same key is put into the deployment settings, which is what lets
 * those signatures pass the lens check.
 */
#pragma once
// A lens server on the local HTTPS test server: unlock answers per lens id,
// archives under "/files/", catalogue answers by path; a lens cache in a
// temporary folder; lenses signed by the fixture's key.

#include <QFile>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <map>

#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/tests/LensFixtures.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/TempFolder.h"

namespace VCamTest {

class CatalogueFixture : public NetworkFixture {
protected:
    void configure() override {
        // The public half of the key that serveLns and serveZip sign with; with another key here
        // their lenses would fail the check.
        deployment.lensSigningKey = testSigningKey().publicKeyBase64();
        // Held answers stay held: only an abort may end them.
        deployment.transferTimeoutMs = 10 * 60 * 1000;
        // Ten minutes, 600000 ms, for both deadlines, so that neither ends a held answer while a
        // test is waiting.
        deployment.answerDeadlineMs = deployment.archiveDeadlineMs = 10 * 60 * 1000;
    }

    // The handler is installed before the manager starts, so a request made by the manager already
    // finds the scripted answers.
    void SetUp() override {
        NetworkFixture::SetUp();
        cache = std::make_shared<VCam::LensCache>();
        cache->setCacheSizeLimit(100);
        cache->setCacheLocation(QString::fromStdString(temp.path()) + "/cache");
        server.setHandler([this](const QuorTesting::HttpRequest& request) { return answer(request); });
        startManager();
    }

    // Picks the map by path: unlock by the uid in the query, archives by file name, everything
    // else by the full path. Whatever is not registered gets a 404, so a test has to set up just
    // the answers it needs.
    QuorTesting::HttpResponse answer(const QuorTesting::HttpRequest& request) {
        const QByteArray path = request.path();
        if (path == "/vc/v1/explorer/unlock") {
            const QString id = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue("uid");
            auto found = unlockAnswers.find(id);
            return found == unlockAnswers.end() ? QuorTesting::HttpResponse::json("{}", 404) : found->second;
        }
        if (path.startsWith("/files/")) {
            // Drops the seven characters of "/files/", so "/files/100.lns" is looked up as
            // "100.lns".
            auto found = files.find(QString::fromUtf8(path.mid(7)));
            if (found == files.end())
                return QuorTesting::HttpResponse{.status = 404};
            return found->second;
        }
        // The key keeps its leading slash and leaves out the query, so requests that differ merely
        // in an offset get the same answer.
        auto found = pages.find(QString::fromUtf8(path));
        return found == pages.end() ? QuorTesting::HttpResponse::json("{}", 404) : found->second;
    }

    QString fileUrl(const QString& name) const { return server.origin() + "/files/" + name; }

    // Serves `archive` as a ready lens archive (version 2) for `lensId`.
    void serveLns(const QString& lensId, const QByteArray& archive, const QString& hint = "hint") {
        files[lensId + ".lns"] = QuorTesting::HttpResponse{.body = archive};
        // Signs the hash of the archive's exact bytes together with the lens id; replacing the
        // body in files afterwards leaves a signature that no longer fits.
        const QString signature = signLens(testSigningKey(), hexSha256(archive), lensId);
        unlockAnswers[lensId] = QuorTesting::HttpResponse::json(nlohmann::json{
            {"lns_url", fileUrl(lensId + ".lns").toStdString()},
            {"lns_signature", signature.toStdString()},
            {"hint_id", hint.toStdString()}}.dump()
                                                                    .c_str());
    }
    // Serves the entries as a zip package (version 1) for `lensId`.
    void serveZip(const QString& lensId, const LensEntries& entries, const QByteArray& zip) {
        files[lensId + ".zip"] = QuorTesting::HttpResponse{.body = zip};
        // Signs the digest of the unpacked entries, not of the zip bytes, because the client
        // repacks the zip and the stored file differs from the one sent.
        const QString signature = signLens(testSigningKey(), entriesDigest(entries), lensId);
        // The empty lns_url leads the client to lens_url and signature instead. No hint_id is
        // sent, so the lens is reported with an empty hint.
        unlockAnswers[lensId] = QuorTesting::HttpResponse::json(nlohmann::json{
            {"lns_url", ""},
            {"lens_url", fileUrl(lensId + ".zip").toStdString()},
            {"signature", signature.toStdString()}}.dump()
                                                                    .c_str());
    }
    // Matches a part of the path, so "/files/1" would also count "/files/100.lns". The count
    // starts from the last clearRequests.
    int requestsTo(const QByteArray& pathPart) const {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path().contains(pathPart) ? 1 : 0;
        return count;
    }

    QuorTesting::TempFolder temp;
    std::shared_ptr<VCam::LensCache> cache;
    std::map<QString, QuorTesting::HttpResponse> unlockAnswers;
    std::map<QString, QuorTesting::HttpResponse> files;
    std::map<QString, QuorTesting::HttpResponse> pages;
};

}  // namespace VCamTest
