// The scannable-code overlay of the core store against the local test server:
// the lens's code image becomes the overlay; an image larger than 2048x2048 is
// refused before it is decoded; an answer for a lens left meanwhile is dropped.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/testing/NetworkFixture.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/tests/StoreFixture.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtLogCapture.h"

namespace {

using namespace VCam;
using QuorTesting::HttpResponse;

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CoreStoreOverlayTest : public VCamTest::NetworkFixture {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        NetworkFixture::SetUp();
        server.setHandler([](const QuorTesting::HttpRequest& request) {
            if (request.path() == "/code/small.png")
                return HttpResponse{.body = png(64, 64)};
            if (request.path() == "/code/huge.png")
                return HttpResponse{.body = png(2049, 8)};
            if (request.path() == "/code/moved.png") {
                HttpResponse moved{.status = 302};
                moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/code/small.png")));
                return moved;
            }
            if (request.path() == "/code/empty.png")
                return HttpResponse{.status = 204};
            return HttpResponse::json("{}");
        });
        startManager();
        for (const char* id : {"small", "huge", "moved", "empty"})
            storage->addLens(LensInfo(
                QString(), nlohmann::json{{"unlockable_id", id},
                                          {"quorcode_url", (server.origin() + "/code/" + id + ".png").toStdString()}}));
        store = std::make_shared<CoreStore>(d.provider, storage, manager);
        store->loadConfig({{"showOverlay", true}});
        d.start({store});
    }
    // The overlays dispatched so far, as their sizes.
    std::vector<QSize> overlays() const {
        std::vector<QSize> sizes;
        for (const QVariant& payload : d.recorder->payloads(ActionType::SetCoreProcessingOverlay))
            sizes.push_back(payload.value<QImage>().size());
        return sizes;
    }
    VCamTest::Dispatching d;
    std::shared_ptr<LensInfoStorage> storage = std::make_shared<LensInfoStorage>();
    std::shared_ptr<CoreStore> store;
};

TEST_F(CoreStoreOverlayTest, TheLensCodeBecomesTheOverlayAndAHugeImageIsRefused) {
    QuorTesting::QtLogCapture log;
    d.provider.setCoreProcessingLens("small", "/lens.lns");
    d.settle();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return overlays().size() == 1; }));
    EXPECT_EQ(overlays()[0], QSize(64, 64));

    d.provider.setCoreProcessingLens("huge", "/lens.lns");
    d.settle();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return overlays().size() == 2; }));
    EXPECT_TRUE(log.contains("Can't download quorcode for stream:"));
    EXPECT_TRUE(overlays()[1].isEmpty()) << "the previous lens's code goes, as with a body that does not decode";

    // An answer for a lens the store has left is dropped.
    d.provider.setCoreProcessingLens("small", "/lens.lns");
    d.provider.setCoreProcessingLens("-1", "");
    d.settle();
    QuorTesting::processEventsUntil([&] { return server.requestCount() >= 3; });
    QuorTesting::drainEvents();
    const auto sizes = overlays();
    ASSERT_FALSE(sizes.empty());
    EXPECT_TRUE(sizes.back().isEmpty()) << "no lens: no overlay";
}

// A failed code logs the network's error text (empty for a 204), and the code shown stays; a
// redirection is an answer of its own, not followed, so it fails too.
TEST_F(CoreStoreOverlayTest, AFailedCodeSaysWhyAndLeavesTheShownOne) {
    QuorTesting::QtLogCapture log;
    d.provider.setCoreProcessingLens("small", "/lens.lns");
    d.settle();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return overlays().size() == 1; }));
    EXPECT_EQ(overlays()[0], QSize(64, 64));
    struct Case {
        const char* lens;
        const char* said;
    };
    for (const Case& c : {Case{"moved", "Can't download quorcode for stream:"},
                          Case{"empty", "Can't download quorcode for stream: \"\""}}) {
        SCOPED_TRACE(c.lens);
        const std::size_t before = log.count("Can't download quorcode for stream:");
        d.provider.setCoreProcessingLens(c.lens, "/lens.lns");
        d.settle();
        EXPECT_TRUE(QuorTesting::processEventsUntil([&] {
            return log.count("Can't download quorcode for stream:") > before && log.contains(c.said);
        })) << log.joined().toStdString();
    }
    EXPECT_EQ(overlays().size(), 1u) << "the code shown stays";
    int smallCodes = 0;
    for (const auto& request : server.requests())
        smallCodes += request.path() == "/code/small.png" ? 1 : 0;
    EXPECT_EQ(smallCodes, 1) << "the redirection to it is not followed";
}

// At start the lens runs before its record comes (the lists bringing it fill after its first
// frame): its code is asked for when the record comes, once, and until then no other lens's
// code stays over the stream.
TEST_F(CoreStoreOverlayTest, ALensWhoseRecordComesLaterGetsItsCodeWhenItComes) {
    QuorTesting::QtLogCapture log;
    d.provider.setCoreProcessingLens("small", "/lens.lns");
    d.settle();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return overlays().size() == 1; }));
    d.provider.setCoreProcessingLens("late", "/lens.lns");
    d.settle();
    ASSERT_EQ(overlays().size(), 2u);
    EXPECT_TRUE(overlays().back().isEmpty());
    const int requests = server.requestCount();

    const LensInfo record(QString(),
                          nlohmann::json{{"unlockable_id", "late"},
                                         {"quorcode_url", (server.origin() + "/code/small.png").toStdString()}});
    storage->addLens(record);
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return overlays().size() == 3; }));
    EXPECT_EQ(overlays().back(), QSize(64, 64));
    storage->addLens(record);  // the same record again asks nothing
    QuorTesting::drainEvents();
    EXPECT_EQ(server.requestCount(), requests + 1);
    EXPECT_FALSE(log.contains("Can't download quorcode for stream:")) << log.joined().toStdString();
}

}  // namespace
