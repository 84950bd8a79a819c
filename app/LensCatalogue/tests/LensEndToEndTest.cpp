// A lens made by the engine's own scene writer travels the whole road: served
// by the lens server (as a lens archive and as a zip package), unlocked,
// downloaded, checked, cached, and run on frames by the engine host.
#include <QFile>
#include <filesystem>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/LensCatalogue/tests/CatalogueFixture.h"
#include "lns/LZDecompressor.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "testing/gl/GLTestContext.h"
#include "tools/lens-host/LensHost.h"

namespace {

using QuorTesting::processEventsUntil;
using VCam::NetworkLensProvider;
using namespace VCamTest;

class LensEndToEndTest : public CatalogueFixture {
protected:
    void SetUp() override {
        if (!BV::Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        CatalogueFixture::SetUp();
        provider = std::make_unique<NetworkLensProvider>(manager, cache);
        const std::string archivePath = temp.file("green.lns");
        BV::Diorel::Infrastructure::writeSceneLensArchive({true, glm::vec4(0, 1, 0, 1)}, temp.file("work"),
                                                          archivePath);
        QFile file(QString::fromStdString(archivePath));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        lensArchive = file.readAll();
        // The same lens as a zip package of its entries.
        LNS::LZDecompressor reader;
        reader.initWithMemory(std::vector<std::uint8_t>(lensArchive.begin(), lensArchive.end()));
        reader.decompressAll();
        std::vector<std::uint8_t> bytes;
        std::vector<LNS::Entry> list;
        reader.saveToMemory(bytes, list);
        // Zip entries are named without the archive's leading "/".
        for (const LNS::Entry& entry : list)
            entries.emplace_back(entry.name.substr(entry.name.starts_with('/') ? 1 : 0),
                                 std::string(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.size));
        const LNSTest::Bytes zip = LNSTest::makeZip(entries);
        zipPackage = QByteArray(reinterpret_cast<const char*>(zip.data()), static_cast<int>(zip.size()));
    }

    // Acquires and reports "ok <hint>" or "failed: <error>".
    QString acquire(const QString& id) {
        QString outcome;
        auto ok = QObject::connect(provider.get(), &NetworkLensProvider::lensAcquireSuccess,
                                   [&](const QString&, const QString& hint) { outcome = "ok " + hint; });
        auto failed = QObject::connect(provider.get(), &NetworkLensProvider::lensAcquireFailure,
                                       [&](const QString& error, const QString&) { outcome = "failed: " + error; });
        provider->requestLensAcquire(id);
        EXPECT_TRUE(processEventsUntil([&] { return !outcome.isEmpty(); }));
        QObject::disconnect(ok);
        QObject::disconnect(failed);
        return outcome;
    }

    int runFrames(const QString& id) {
        LensHost::Options options;
        options.lensPath = cache->getLensScenePath(id).toStdString();
        options.frames = 3;
        options.width = 64;
        options.height = 36;
        int frames = 0;
        LensHost::run(options, [&](const LensHost::FrameReport&) { ++frames; });
        return frames;
    }

    std::unique_ptr<NetworkLensProvider> provider;
    QByteArray lensArchive;
    QByteArray zipPackage;
    LensEntries entries;
};

TEST_F(LensEndToEndTest, AcquiredLensesRunOnFrames) {
    serveLns("501", lensArchive, "tap");
    serveZip("502", entries, zipPackage);
    EXPECT_EQ(acquire("501"), "ok tap");
    EXPECT_EQ(acquire("502"), "ok ");
    EXPECT_EQ(runFrames("501"), 3);
    EXPECT_EQ(runFrames("502"), 3);

    // Cached: no request at all.
    server.clearRequests();
    EXPECT_EQ(acquire("501"), "ok tap");
    EXPECT_EQ(server.requestCount(), 0);

    // One changed byte: refused, and nothing of it stays in the cache.
    QByteArray changed = lensArchive;
    changed[changed.size() / 3] = static_cast<char>(changed[changed.size() / 3] ^ 0x01);
    serveLns("503", lensArchive);
    files["503.lns"].body = changed;
    EXPECT_EQ(acquire("503"), "failed: Checksum doesn't match for lens archive: 503");
    EXPECT_FALSE(std::filesystem::exists(cache->getLensPath("503").toStdString()));
}

}  // namespace
