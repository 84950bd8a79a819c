// lens-fetch: acquires a lens from the lens server into a lens cache folder,
// as the application does (unlock, download, signature check, cache), then
// runs it on generated camera frames and prints each frame's time.
//
//   lens-fetch --lens <id> --cache <folder> [--frames N] [--size WxH] [--demo] [--system-keychain]
//
// --demo serves a demonstration catalogue on 127.0.0.1 in the same process
// (throwaway certificate authority and signing key) and fetches from it;
// without it the deployment's lens server is used (QUOR_LENS_SERVER,
// QUOR_LENS_SIGNING_KEY, QUOR_EXTRA_CA_FILE). The installation id is kept in
// memory unless --system-keychain asks for the desktop's keychain.
#include "Src/Common/Base/ProgramStartUp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "Src/Common/NumericLocale.h"
#include "app/LensCatalogue/LensCache.h"
#include "app/LensCatalogue/NetworkLensProvider.h"
#include "app/Network/Deployment.h"
#include "app/Network/NetworkManager.h"
#include "app/Network/StoreCommons.h"
#include "platform/keychain/MemorySecretStore.h"
#include "tools/lens-fetch/DemoCatalogue.h"
#include "tools/lens-host/LensHost.h"

namespace {

// Gives back the exit code for bad arguments, 2, which keeps them apart from a failed fetch or
// run, which ends with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: lens-fetch --lens <id> --cache <folder> [--frames N] [--size WxH] [--demo] "
                 "[--system-keychain]\n");
    return 2;
}

// The defaults stand for whatever the command line leaves out; the lens id and the cache folder
// have none, and parse() refuses to go on without them.
struct Arguments {
    QString lensId;
    QString cacheFolder;
    int frames = 30;
    int width = 1280;
    int height = 720;
    bool demo = false;
    bool systemKeychain = false;
};

// Reads the options in any order, a repeated one replacing the earlier value. Nothing comes back
// on the first unknown option, bad number or missing value, and main() then prints the usage.
std::optional<Arguments> parse(const QStringList& args) {
    Arguments a;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option that needs a value but stands last matches no branch that takes one, so it
        // falls through to the final else and is refused.
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == "--lens" && hasValue) {
            a.lensId = args[++i];
        } else if (arg == "--cache" && hasValue) {
            a.cacheFolder = args[++i];
        } else if (arg == "--frames" && hasValue) {
            a.frames = args[++i].toInt(&ok);
            // Zero frames is allowed: the lens is then fetched and the run is asked for no frames.
            ok = ok && a.frames >= 0;
        } else if (arg == "--size" && hasValue) {
            // "1280x720" gives two parts, 1280 and 720. For "1280" alone, value(1) yields an empty
            // string instead of reading past the list, and its toInt fails; "1280x720x2" parses
            // both numbers but is refused for its three parts.
            const QStringList parts = args[++i].split('x');
            bool okWidth = false, okHeight = false;
            a.width = parts.value(0).toInt(&okWidth);
            a.height = parts.value(1).toInt(&okHeight);
            ok = parts.size() == 2 && okWidth && okHeight && a.width > 0 && a.height > 0 && a.width <= 8192 &&
                 a.height <= 8192;
        } else if (arg == "--demo") {
            a.demo = true;
        } else if (arg == "--system-keychain") {
            a.systemKeychain = true;
        } else {
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    if (a.lensId.isEmpty() || a.cacheFolder.isEmpty())
        return std::nullopt;
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    QCoreApplication app(argc, argv);
    BV::NumericLocale::resetToC();
    QCoreApplication::setApplicationName("Quor Camera");
    const std::optional<Arguments> args = parse(QCoreApplication::arguments());
    if (!args)
        return usage();

    // Declared out here rather than inside the branch because the catalogue must go on serving
    // from this process while the event loop below runs the download.
    std::unique_ptr<LensFetch::DemoCatalogue> demo;
    if (args->demo) {
        demo = std::make_unique<LensFetch::DemoCatalogue>(args->cacheFolder + "/demo-catalogue");
        if (!demo->start()) {
            std::fprintf(stderr, "The demonstration catalogue could not listen on 127.0.0.1.\n");
            return 1;
        }
        // Starts from the current deployment values and replaces just the ones that lead to the
        // demonstration server, its authority and its signing key. They are set before the network
        // objects below are built, so those find the replaced values from the start.
        VCam::Deployment::Values values = VCam::Deployment::values();
        values.lensServerOrigin = demo->origin();
        values.lensServerConfigured = true;
        values.analyticsOrigin = demo->origin();
        values.extraCaPem = demo->authorityPem();
        values.lensSigningKey = demo->signingKey();
        VCam::Deployment::setValues(values);
        std::printf("Demonstration catalogue at %s with lenses %s\n", qPrintable(demo->origin()),
                    qPrintable(demo->lensIds().join(", ")));
    }

    // Stays null with --system-keychain; otherwise the secrets live in memory and are gone when
    // the process ends.
    std::shared_ptr<Platform::Keychain::ISecretStore> secrets;
    if (!args->systemKeychain)
        secrets = std::make_shared<Platform::Keychain::MemorySecretStore>();
    VCam::StoreCommons commons(nullptr, secrets);
    auto cache = std::make_shared<VCam::LensCache>();
    cache->setCacheSizeLimit(VCam::LensCacheConstants::DEFAULT_CACHE_SIZE_MB);
    cache->setCacheLocation(args->cacheFolder);
    VCam::NetworkLensProvider provider(commons.getNetworkManager(), cache);

    // Failure is assumed until the success handler clears it, so the failure handler only has to
    // print its message and quit.
    int exitCode = 1;
    QElapsedTimer clock;
    QObject::connect(&provider, &VCam::LensProvider::lensAcquireSuccess, [&](const QString& id, const QString&) {
        std::printf("Lens %s ready in %lld ms: %s\n", qPrintable(id), static_cast<long long>(clock.elapsed()),
                    qPrintable(cache->getLensScenePath(id)));
        exitCode = 0;
        app.quit();
    });
    QObject::connect(&provider, &VCam::LensProvider::lensAcquireFailure, [&](const QString& error, const QString&) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        app.quit();
    });
    // The request waits for the started signal, and the clock starts with it, so the printed time
    // covers the acquisition and not the start-up before it. The handlers are connected before
    // start() so that no signal is missed.
    QObject::connect(&commons, &VCam::StoreCommons::started, [&] {
        clock.start();
        provider.requestLensAcquire(args->lensId);
    });
    commons.start();
    // Blocks until one of the two acquire handlers quits the loop. The network side is then
    // stopped before any frame is run, so the two don't overlap.
    app.exec();
    commons.stop();
    if (exitCode != 0)
        return exitCode;

    LensHost::Options options;
    // The scene is taken from the cache by id, the same path the success handler printed.
    options.lensPath = cache->getLensScenePath(args->lensId).toStdString();
    options.frames = args->frames;
    options.width = args->width;
    options.height = args->height;
    try {
        double total = 0;
        LensHost::run(options, [&](const LensHost::FrameReport& frame) {
            total += frame.milliseconds;
            std::printf("frame %d: %.2f ms\n", frame.index, frame.milliseconds);
        });
        // The average is skipped for zero frames, which would divide by zero. With 30 frames
        // totalling 150 ms it prints 5.00 ms.
        if (args->frames > 0)
            std::printf("%d frames at %dx%d, %.2f ms per frame on average\n", args->frames, args->width, args->height,
                        total / args->frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The lens could not run: %s\n", e.what());
        return 1;
    }
    return 0;
}
