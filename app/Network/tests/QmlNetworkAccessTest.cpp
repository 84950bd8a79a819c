#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <memory>

#include "app/Network/internal/NetworkConstants.h"
#include "app/Network/QmlNetworkAccessManagerFactory.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/TempFolder.h"

namespace {

using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;

class QmlNetworkAccessTest : public VCamTest::NetworkFixture {
protected:
    QByteArray load(QNetworkAccessManager& access, const QString& path) {
        std::unique_ptr<QNetworkReply> reply(access.get(QNetworkRequest(QUrl(server.origin() + path))));
        EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        return reply->readAll();
    }
};

TEST_F(QmlNetworkAccessTest, PicturesComeFromTheCacheWithTheApplicationsUserAgent) {
    QuorTesting::TempFolder temp;
    const QString folder = QString::fromStdString(temp.path()) + "/qml_network_cache";
    // What an earlier run left is removed at the first manager of this run.
    QDir().mkpath(folder + "/old");
    QFile leftover(folder + "/old/file");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    server.setHandler([](const HttpRequest& request) {
        HttpResponse response{.body = "PNGDATA"};
        const QByteArray control = request.path().startsWith("/private") ? "no-store" : "max-age=3600";
        response.headers.append(qMakePair(QByteArray("Cache-Control"), control));
        return response;
    });
    VCam::QmlNetworkAccessManagerFactory factory(folder);
    QObject owner;
    QNetworkAccessManager* first = factory.create(&owner);
    EXPECT_EQ(first->parent(), &owner);
    EXPECT_FALSE(QFile::exists(folder + "/old/file"));

    EXPECT_EQ(load(*first, "/icon.png"), "PNGDATA");
    EXPECT_EQ(load(*first, "/icon.png"), "PNGDATA");
    ASSERT_EQ(server.requestCount(), 1) << "the second load should come from the disk cache";
    EXPECT_EQ(QString(server.requests()[0].header("User-Agent")), VCam::Constants::Network::getUserAgentString());

    // A second manager (another loader thread's) leaves the first one's cache alone.
    QNetworkAccessManager* second = factory.create(&owner);
    auto* firstCache = qobject_cast<QNetworkDiskCache*>(first->cache());
    auto* secondCache = qobject_cast<QNetworkDiskCache*>(second->cache());
    ASSERT_TRUE(firstCache && secondCache);
    EXPECT_NE(firstCache->cacheDirectory(), secondCache->cacheDirectory());
    EXPECT_EQ(secondCache->maximumCacheSize(), VCam::NetworkCacheConstants::MAX_CACHE_SIZE);
    EXPECT_EQ(load(*first, "/icon.png"), "PNGDATA");
    EXPECT_EQ(server.requestCount(), 1);

    // Kept even when the answer asks not to be stored.
    EXPECT_EQ(load(*second, "/private.png"), "PNGDATA");
    EXPECT_TRUE(secondCache->metaData(QUrl(server.origin() + "/private.png")).isValid());
}

}  // namespace
