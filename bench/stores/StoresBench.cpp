// A cached 20 MB lens from the user's choice to the lens the core store gets:
// the SetActiveLensId action through the dispatcher, the lens store's
// acquisition from the cache (with its signature check) and the queued
// SetCoreProcessingLens, against SHA-256 of the archive alone. And the
// analytics middleware's share of every preview frame (an UpdateFrame action)
// against a middleware that only hands the action on.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <random>

#include "app/Actions/ActionProvider.h"
#include "app/Analytics/AnalyticsMiddleware.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/Constants.h"
#include "app/LensCatalogue/ChecksumValidator.h"
#include "app/LensCatalogue/internal/ChecksumParts.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/Lenses/LensInfoStorage.h"
#include "app/Network/Deployment.h"
#include "app/Network/KeychainComponent.h"
#include "app/Network/NetworkManager.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/tests/StoreTestAccess.h"
#include "bench/support/PairedRatio.h"
#include "lns/LZCompressor.h"
#include "platform/keychain/MemorySecretStore.h"
#include "testing/base/TempFolder.h"
#include "testing/network/TestCertificates.h"
#include "testing/qt/QtApplication.h"

namespace {

// Times two paths of the app's action system: a chosen lens travelling from the action provider to
// the core store, and a preview frame passing through the analytics middleware. The first builds a
// signed archive on disk, registers the real lens store and a listening store with one dispatcher,
// and runs the Qt event loop until the listener sees the lens. The second calls the middleware
// directly, with no dispatcher. Both need the Qt application before anything else.
constexpr const char* LENS_ID = "1";

// Sees which lens reaches the core store.
class HandedLens : public Bureau::BaseStore {
public:
    // Called for all dispatched actions; it records the id from the one type it looks for, and the
    // benchmark polls that id to learn that the hand-over is done.
    void process(std::shared_ptr<Bureau::Action> action) override {
        if (action->type == static_cast<int32_t>(VCam::ActionType::SetCoreProcessingLens))
            lensId = action->payload.value<VCam::CoreProcessingLens>().lensId;
    }
    QString lensId;
};

// 20 MB of entries that do not compress, cached and signed by a throwaway key.
struct CachedLens {
    // Builds the archive, writes it where the cache looks for lens 1 and signs it, so the store
    // can take it without a download.
    CachedLens() {
        std::mt19937 random(7);
        std::vector<std::uint8_t> bytes(20u << 20);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        std::vector<LNS::Entry> entries;
        // 20 MB is 20,971,520 bytes, which 40 divides evenly into entries of 524,288 bytes, so no
        // tail is left outside the entries.
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() / 40);
        for (std::uint32_t i = 0; i < 40; ++i)
            entries.push_back(LNS::Entry{.name = "entry" + std::to_string(i), .offset = i * size, .size = size});
        std::vector<std::uint8_t> archive;
        LNSCompressorConfig config;
        config.algorithm = 0;
        LNS::LZCompressor(config).compress(bytes, entries, archive);
        cacheFolder = QString::fromStdString(dir.file("cache"));
        // QFile does not create missing folders, so the path has to exist before the open.
        QDir().mkpath(cacheFolder + "/lenses/" + LENS_ID);
        path = cacheFolder + "/lenses/" + LENS_ID + "/lens.lns";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
        // Closing flushes the buffered bytes; the digest below reads the file by its path and must
        // find it complete.
        file.close();
        // The 2 given here has to match the one passed to addLens, or the signature would cover a
        // different digest.
        const QString digest = VCam::ChecksumValidator::contentDigest(path, 2);
        // The id is appended to the digest before hashing, so the signature holds for this archive
        // under this id only.
        signature = key.signHash(QCryptographicHash::hash((digest + LENS_ID).toUtf8(), QCryptographicHash::Sha384));
    }
    // Declared first and therefore destroyed last, after the other members.
    QuorTesting::TempFolder dir;
    QString cacheFolder, path, signature;
    QuorTesting::TestSigningKey key;
};

// Opening and reading the file are timed along with the hashing, as the store's own check also has
// to read the archive from disk.
double hashFileAlone(const QString& path) {
    return BenchSupport::secondsOf([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        benchmark::DoNotOptimize(hash.result().constData());
    });
}

void BM_CachedLensToCoreStore(benchmark::State& state) {
    QuorTesting::qtApplication();
    // Static, so that repeated calls by the library do not build and sign the 20 MB archive again.
    static CachedLens lens;
    // Reads the current values, replaces only the signing key and writes them back, before the
    // store exists, so the check accepts the throwaway signature.
    VCam::Deployment::Values values = VCam::Deployment::values();
    values.lensSigningKey = lens.key.publicKeyBase64();
    VCam::Deployment::setValues(values);

    auto dispatcher = std::make_shared<Bureau::Dispatcher>();
    VCam::ActionProvider provider(dispatcher);
    auto keychain =
        std::make_shared<VCam::KeychainComponent>(std::make_shared<Platform::Keychain::MemorySecretStore>());
    auto network = std::make_shared<VCam::NetworkManager>(keychain);
    auto store = std::make_shared<VCam::LensStore>(provider, std::make_shared<VCam::LensInfoStorage>(), network);
    store->loadConfig({{"apply_first_scheduled", false}, {"retouch", false}});
    VCam::LensStoreTestAccess::lensCache(*store)->setCacheLocation(lens.cacheFolder);
    // Adding the lens happens before the dispatcher starts, so this early return has nothing to
    // stop.
    if (!VCam::LensStoreTestAccess::lensCache(*store)->addLens(LENS_ID, lens.signature, 2, QString())) {
        state.SkipWithError("the cached lens was not taken");
        return;
    }
    auto handed = std::make_shared<HandedLens>();
    dispatcher->registerStoreInternal(store);
    dispatcher->registerStoreInternal(handed);
    dispatcher->start();
    // Handles the events that starting up has queued, so they do not fall into the first measured
    // round.
    QCoreApplication::processEvents();

    // Clears the recorded id first, since a value left from before could end the wait at once. The
    // loop then has to keep processing events, because queued steps of the hand-over are delivered
    // through this thread's event loop.
    const auto handOver = [&](const QString& id) {
        handed->lensId.clear();
        provider.setActiveLens(id, VCam::ActionContext::Featured);
        while (handed->lensId != id)
            QCoreApplication::processEvents();
    };
    BenchSupport::runPaired(
        state,
        [&] {
            handOver(VCam::Constants::General::INVALID_LENS_ID);  // off again, outside the measure
            return BenchSupport::secondsOf([&] { handOver(LENS_ID); });
        },
        [&] { return hashFileAlone(lens.path); });
    dispatcher->stop();
    // The lens checks run on the global pool: none may outlive the store they answer.
    QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_CachedLensToCoreStore)->UseManualTime()->Unit(benchmark::kMillisecond);

class PassOn : public Bureau::Middleware {
public:
    // Returns the same action untouched, which leaves only the virtual call and the handling of
    // the shared pointer as cost.
    std::shared_ptr<Bureau::Action> process(std::shared_ptr<Bureau::Action> action) override { return action; }
};

void BM_AnalyticsUpdateFrame(benchmark::State& state) {
    QuorTesting::qtApplication();
    auto keychain =
        std::make_shared<VCam::KeychainComponent>(std::make_shared<Platform::Keychain::MemorySecretStore>());
    auto network = std::make_shared<VCam::NetworkManager>(keychain);
    VCam::AnalyticsMiddleware analytics(network, keychain, VCam::SystemInfo{});
    PassOn empty;
    // Both sides are called through the base class, so that they go through the same kind of call
    // and differ only in what process does.
    Bureau::Middleware& measured = analytics;
    Bureau::Middleware& baseline = empty;
    // One action serves all the frames, so creating it is not part of either time.
    auto frame = std::make_shared<Bureau::Action>(static_cast<int32_t>(VCam::ActionType::UpdateFrame));
    // A single call is too short to time well, so a sample holds this many, and runPaired is given
    // the same count.
    constexpr int FRAMES = 1000;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FRAMES; ++i)
                    benchmark::DoNotOptimize(measured.process(frame));
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FRAMES; ++i)
                    benchmark::DoNotOptimize(baseline.process(frame));
            });
        },
        FRAMES);
}
BENCHMARK(BM_AnalyticsUpdateFrame)->UseManualTime();

}  // namespace
