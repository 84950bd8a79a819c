#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QtEndian>
#include <memory>
#include <vector>

#include "app/Network/internal/NetworkConstants.h"
#include "app/Network/QmlNetworkAccessManagerFactory.h"
#include "app/Network/internal/CheckedPictureReply.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/TempFolder.h"

namespace {

using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;

// One PNG chunk: length, type and data, and their check sum.
QByteArray pngChunk(const QByteArray& typeAndData) {
    quint32 crc = 0xffffffffU;
    for (const char byte : typeAndData) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    crc = qToBigEndian(~crc);
    const quint32 length = qToBigEndian(quint32(typeAndData.size() - 4));
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + typeAndData +
           QByteArray(reinterpret_cast<const char*>(&crc), 4);
}

// A PNG that says it is that large, with a few bytes of picture data: enough for a reader to
// tell its size, which is all a picture this large may get.
QByteArray pngHeaderOfSize(quint32 width, quint32 height) {
    QByteArray header("IHDR");
    const quint32 be[2] = {qToBigEndian(width), qToBigEndian(height)};
    header.append(reinterpret_cast<const char*>(be), sizeof be);
    header.append("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk(header) + pngChunk(QByteArray("IDAT\x78\x9c\x03\x00", 8)) +
           pngChunk("IEND");
}

QByteArray pngOfSize(int width, int height) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(7);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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

// Pictures the catalogue names reach the interface only from https addresses, whole and within
// the bounds of bytes and size; everything else fails with the reason before any decoding.
TEST_F(QmlNetworkAccessTest, PicturesFromOtherAddressesOrOfUnboundedSizeAreRefused) {
    using namespace VCam::PictureLimits;
    QuorTesting::TempFolder temp;
    const QByteArray huge = pngHeaderOfSize(40000, 40000);
    const QByteArray fitting = pngOfSize(MAX_PICTURE_SIDE, 8);
    const QByteArray wide = pngOfSize(MAX_PICTURE_SIDE + 1, 8);
    server.setHandler([&](const HttpRequest& request) {
        if (request.path() == "/huge.png")
            return HttpResponse{.body = huge};
        if (request.path() == "/fitting.png")
            return HttpResponse{.body = fitting};
        if (request.path() == "/wide.png")
            return HttpResponse{.body = wide};
        return HttpResponse{.body = QByteArray(MAX_PICTURE_BYTES + 1, 'x')};
    });
    VCam::QmlNetworkAccessManagerFactory factory(QString::fromStdString(temp.path()) + "/cache");
    QObject owner;
    QNetworkAccessManager* access = factory.create(&owner);
    const auto refusal = [&](const QUrl& url) {
        std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(url)));
        EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
        EXPECT_TRUE(reply->readAll().isEmpty()) << url.toString().toStdString();
        return reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    };
    struct Case {
        QUrl url;
        QString reason;
    };
    const Case cases[] = {
        {QUrl("file:///dev/zero"), "Refused address: file:///dev/zero"},
        {QUrl("http://127.0.0.1:1/icon.png"), "Refused address: http://127.0.0.1:1/icon.png"},
        {QUrl("ftp://example.org/icon.png"), "Refused address: ftp://example.org/icon.png"},
        {QUrl(server.origin() + "/huge.png"), "40000x40000 is larger than 4096x4096"},
        {QUrl(server.origin() + "/wide.png"), "4097x8 is larger than 4096x4096"},
        {QUrl(server.origin() + "/endless.png"), "more than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        const QString reason = refusal(c.url);
        EXPECT_TRUE(reason.contains(c.reason)) << c.url.toString().toStdString() << ": " << reason.toStdString();
    }
    // The picture that fits still reads whole.
    std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(QUrl(server.origin() + "/fitting.png"))));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), fitting);
}

// The picture reader's manager may go while pictures are still on their way (the window closes
// as its lists fill): each answer goes with it once, the network's own inside its check.
TEST_F(QmlNetworkAccessTest, AManagerGoesWithThePicturesStillOnTheirWay) {
    QuorTesting::TempFolder temp;
    server.setHandler([](const HttpRequest&) { return HttpResponse{.mode = HttpResponse::Mode::Hold}; });
    VCam::QmlNetworkAccessManagerFactory factory(QString::fromStdString(temp.path()) + "/cache");
    auto owner = std::make_unique<QObject>();
    QNetworkAccessManager* access = factory.create(owner.get());
    std::vector<QPointer<QNetworkReply>> replies;
    for (int i = 0; i < 3; ++i)
        replies.emplace_back(
            access->get(QNetworkRequest(QUrl(server.origin() + QStringLiteral("/held%1.png").arg(i)))));
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return server.requestCount() == 3; }));
    owner.reset();
    for (const QPointer<QNetworkReply>& reply : replies)
        EXPECT_TRUE(reply.isNull());
}

}  // namespace
