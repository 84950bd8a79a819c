#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QVector>
#include <QtEndian>
#include <map>
#include <memory>
#include <vector>

#include "app/Network/NetworkConstants.h"
#include "app/Network/QmlNetworkAccessManagerFactory.h"
#include "app/Network/internal/CheckedPictureReply.h"
#include "app/Network/PictureCheck.h"
#include "app/Network/testing/NetworkFixture.h"
#include "testing/base/TempFolder.h"

namespace {

using QuorTesting::HttpRequest;
using QuorTesting::HttpResponse;

// The CRC-32 of PNG chunks and gzip files.
quint32 crc32Of(const QByteArray& bytes) {
    quint32 crc = 0xffffffffU;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value) {
    const quint32 be = qToBigEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&be), 4);
}

// One PNG chunk: length, type and data, and their check sum.
QByteArray pngChunk(const QByteArray& typeAndData) {
    return bigEndian(quint32(typeAndData.size() - 4)) + typeAndData + bigEndian(crc32Of(typeAndData));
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

// A zlib stream of `bytes` (qCompress puts the unpacked length first).
QByteArray zlibStream(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// The gzip file of `bytes`, as an .svgz is.
QByteArray gzipped(const QByteArray& bytes) {
    const QByteArray stream = zlibStream(bytes);
    const quint32 le[2] = {qToLittleEndian(crc32Of(bytes)), qToLittleEndian(quint32(bytes.size()))};
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10) + stream.mid(2, stream.size() - 6) +
           QByteArray(reinterpret_cast<const char*>(le), sizeof le);
}

// A drawing of many circles: each costs its renderer, whatever size the document declares.
QByteArray svgOfCircles(int circles) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">";
    for (int i = 0; i < circles; ++i)
        svg += "<circle cx=\"32\" cy=\"32\" r=\"30\"/>";
    return svg + "</svg>";
}

// The PNG with `chunks` (type and data each) after its header chunk.
QByteArray pngWith(const QByteArray& png, const QVector<QByteArray>& chunks) {
    constexpr int SIGNATURE_AND_HEADER = 8 + 25;
    QByteArray result = png.left(SIGNATURE_AND_HEADER);
    for (const QByteArray& chunk : chunks)
        result += pngChunk(chunk);
    return result + png.mid(SIGNATURE_AND_HEADER);
}

// A progressive JPEG whose last scan is repeated until it has `scans` of them.
QByteArray jpegOfScans(int scans) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    const QByteArray startOfScan("\xff\xda", 2);
    const int last = bytes.lastIndexOf(startOfScan);
    const int end = bytes.lastIndexOf(QByteArray("\xff\xd9", 2));
    QByteArray result = bytes.left(end);
    for (int count = result.count(startOfScan); count < scans; ++count)
        result += bytes.mid(last, end - last);
    return result + bytes.mid(end);
}

class QmlNetworkAccessTest : public VCamTest::NetworkFixture {
protected:
    // The cache goes under the platform's cache location, here a folder of the test's own.
    void SetUp() override {
        NetworkFixture::SetUp();
        previousCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cacheHome.path()));
    }
    void TearDown() override {
        qputenv("XDG_CACHE_HOME", previousCacheHome);
        NetworkFixture::TearDown();
    }
    static QString cacheFolder() {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
               VCam::NetworkCacheConstants::CACHE_FOLDER_NAME;
    }
    QByteArray load(QNetworkAccessManager& access, const QString& path) {
        std::unique_ptr<QNetworkReply> reply(access.get(QNetworkRequest(QUrl(server.origin() + path))));
        EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        return reply->readAll();
    }

    QuorTesting::TempFolder cacheHome;
    QByteArray previousCacheHome;
};

TEST_F(QmlNetworkAccessTest, PicturesComeFromTheCacheWithTheApplicationsUserAgent) {
    const QString folder = cacheFolder();
    ASSERT_TRUE(folder.startsWith(QString::fromStdString(cacheHome.path())));
    // What an earlier run left is removed by the manager.
    QDir().mkpath(folder + "/old");
    QFile leftover(folder + "/old/file");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    const QByteArray picture = pngOfSize(2, 2);
    server.setHandler([&picture](const HttpRequest& request) {
        HttpResponse response{.body = picture};
        const QByteArray control = request.path().startsWith("/private") ? "no-store" : "max-age=3600";
        response.headers.append(qMakePair(QByteArray("Cache-Control"), control));
        return response;
    });
    VCam::QmlNetworkAccessManagerFactory factory;
    QObject owner;
    QNetworkAccessManager* first = factory.create(&owner);
    EXPECT_EQ(first->parent(), &owner);
    EXPECT_FALSE(QFile::exists(folder + "/old/file"));

    EXPECT_EQ(load(*first, "/icon.png"), picture);
    EXPECT_EQ(load(*first, "/icon.png"), picture);
    ASSERT_EQ(server.requestCount(), 1) << "the second load should come from the disk cache";
    EXPECT_EQ(QString(server.requests()[0].header("User-Agent")), VCam::Constants::Network::getUserAgentString());

    // A second manager (another loader thread's) empties the one folder and then shares it: the
    // first one's copy is gone, so it asks the server again and gets the picture whole, and what
    // it keeps now answers the second one without a request.
    QNetworkAccessManager* second = factory.create(&owner);
    auto* firstCache = qobject_cast<QNetworkDiskCache*>(first->cache());
    auto* secondCache = qobject_cast<QNetworkDiskCache*>(second->cache());
    ASSERT_TRUE(firstCache && secondCache);
    EXPECT_EQ(firstCache->cacheDirectory().toStdString(), secondCache->cacheDirectory().toStdString());
    EXPECT_EQ(QDir::cleanPath(secondCache->cacheDirectory()).toStdString(), folder.toStdString());
    EXPECT_EQ(secondCache->maximumCacheSize(), VCam::NetworkCacheConstants::MAX_CACHE_SIZE);
    EXPECT_EQ(load(*first, "/icon.png"), picture);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(load(*second, "/icon.png"), picture);
    EXPECT_EQ(server.requestCount(), 2);

    // Kept even when the answer asks not to be stored.
    EXPECT_EQ(load(*second, "/private.png"), picture);
    EXPECT_TRUE(secondCache->metaData(QUrl(server.origin() + "/private.png")).isValid());
}

// Pictures the catalogue names reach the interface only from https addresses, whole and within
// the bounds of bytes and size; everything else fails with the reason before any decoding.
TEST_F(QmlNetworkAccessTest, PicturesFromOtherAddressesOrOfUnboundedSizeAreRefused) {
    using namespace VCam::PictureLimits;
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
    VCam::QmlNetworkAccessManagerFactory factory;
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

// A picture is taken only as a PNG or a JPEG, told by its first bytes whatever its address
// says, and only one whose decoding is bounded in work; each refusal names the address and
// what it refused. Qt's readers decode every refused one but the empty answer.
TEST_F(QmlNetworkAccessTest, OnlyPngsAndJpegsOfBoundedWorkReachThePictureReader) {
    using namespace VCam::PictureCheck;
    const QByteArray png = pngOfSize(8, 8);
    const QByteArray text = zlibStream(QByteArray(3'000'000, 'a'));
    const QByteArray zText = QByteArray("zTXtComment\0\0", 13) + text;
    const QByteArray iText = QByteArray("iTXtXML:com.adobe.xmp\0\1\0\0\0", 26) + zlibStream(QByteArray(5'000'000, 'b'));
    const QByteArray gif =
        QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
    const std::map<QString, QByteArray> bodies = {
        {"/drawing.svg", svgOfCircles(1000)},
        {"/drawing.svgz", gzipped(svgOfCircles(100000))},
        {"/prolog.png", "<?xml version=\"1.0\"?>" + svgOfCircles(10)},
        {"/animation.gif", gif},
        {"/empty.png", QByteArray()},
        {"/scans.jpg", jpegOfScans(MAX_JPEG_SCANS + 1)},
        {"/chunks.png", pngWith(png, QVector<QByteArray>(MAX_PNG_CHUNKS, QByteArray("quOR")))},
        {"/texts.png", pngWith(png, {zText, zText})},
        {"/metadata.png", pngWith(png, {iText})},
        {"/icon.png", png},
        {"/photo.jpg", jpegOfScans(MAX_JPEG_SCANS)},
    };
    server.setHandler([&](const HttpRequest& request) {
        const auto body = bodies.find(QString::fromUtf8(request.path()));
        return body == bodies.end() ? HttpResponse{.status = 404} : HttpResponse{.body = body->second};
    });
    VCam::QmlNetworkAccessManagerFactory factory;
    QObject owner;
    QNetworkAccessManager* access = factory.create(&owner);
    struct Case {
        const char* path;
        QString refused;  // empty: read whole
    };
    const Case cases[] = {
        {"/drawing.svg", "not a PNG or JPEG picture (it begins with 3c 73 76 67)"},
        {"/drawing.svgz", "not a PNG or JPEG picture (it begins with 1f 8b 08 00)"},
        {"/prolog.png", "not a PNG or JPEG picture (it begins with 3c 3f 78 6d)"},
        {"/animation.gif", "not a PNG or JPEG picture (it begins with 47 49 46 38)"},
        {"/empty.png", "not a PNG or JPEG picture (it is empty)"},
        {"/scans.jpg", "a JPEG of more than 100 scans"},
        {"/chunks.png", "a PNG of more than 16384 chunks"},
        {"/texts.png", "a PNG whose compressed text and profile chunks unpack to more than 4194304 bytes"},
        {"/metadata.png", "a PNG whose compressed text and profile chunks unpack to more than 4194304 bytes"},
        {"/icon.png", {}},
        {"/photo.jpg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url(server.origin() + c.path);
        std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(url)));
        ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
        if (c.refused.isEmpty()) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
            EXPECT_EQ(reply->readAll(), bodies.at(c.path));
            continue;
        }
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownContentError);
        EXPECT_EQ(reply->errorString().toStdString(),
                  ("Refused picture: " + url.toDisplayString() + ": " + c.refused).toStdString());
        EXPECT_TRUE(reply->readAll().isEmpty());
    }
}

// A redirection reaches the picture reader as one, without its body: the reader follows it
// itself through the same manager, so the address it leads to is checked as the first one was.
TEST_F(QmlNetworkAccessTest, ARedirectionGoesToTheReaderWhichFollowsItToACheckedAddress) {
    const QByteArray png = pngOfSize(8, 8);
    const auto moved = [](const QByteArray& to) {
        HttpResponse answer{.status = 302, .body = pngOfSize(4, 4)};
        answer.headers.append(qMakePair(QByteArray("Location"), to));
        return answer;
    };
    server.setHandler([&](const HttpRequest& request) {
        const QByteArray path = request.path();
        if (path == "/icon.png")
            return HttpResponse{.body = png};
        if (path == "/moved.png")
            return moved("/icon.png");
        return moved("http://127.0.0.1:1/icon.png");
    });
    VCam::QmlNetworkAccessManagerFactory factory;
    QObject owner;
    QNetworkAccessManager* access = factory.create(&owner);
    // As the picture reader does: a redirection's target asked for anew, until an answer is no
    // redirection.
    const auto follow = [&](const QString& path, QStringList* redirections) {
        QUrl url(server.origin() + path);
        for (;;) {
            std::unique_ptr<QNetworkReply> reply(access->get(QNetworkRequest(url)));
            EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return reply->isFinished(); }));
            const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
            if (!target.isValid())
                return std::make_pair(reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray(),
                                      reply->errorString());
            EXPECT_EQ(reply->error(), QNetworkReply::NoError);
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
            EXPECT_TRUE(reply->readAll().isEmpty()) << "a redirection's body is no picture";
            *redirections << target.toUrl().toString();
            url = reply->url().resolved(target.toUrl());
        }
    };
    QStringList redirections;
    EXPECT_EQ(follow("/moved.png", &redirections).first, png);
    EXPECT_EQ(redirections, QStringList({"/icon.png"}));
    redirections.clear();
    const auto [body, error] = follow("/plain.png", &redirections);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(error.toStdString(), "Refused address: http://127.0.0.1:1/icon.png");
}

// The picture reader's manager may go while pictures are still on their way (the window closes
// as its lists fill): each answer goes with it once, the network's own inside its check.
TEST_F(QmlNetworkAccessTest, AManagerGoesWithThePicturesStillOnTheirWay) {
    server.setHandler([](const HttpRequest&) { return HttpResponse{.mode = HttpResponse::Mode::Hold}; });
    VCam::QmlNetworkAccessManagerFactory factory;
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
