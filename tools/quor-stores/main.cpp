// quor-stores: the application's stores without a window. The store commons
// start, the dispatcher with the core and lens stores is wired and its
// settings loaded; the lens store fills its lists from the catalogue and, at a
// first start, applies the first featured lens; the core store runs the
// processing thread, which publishes the processed picture to the virtual
// camera while a consumer watches.
//
//   quor-stores [--demo] [--seconds N]
//
// The actions pass the log and the analytics middlewares first.
// --demo serves the demonstration catalogue on 127.0.0.1 in the same process
// (throwaway certificate authority and signing key) and uses it as the lens
// server; the installation id is then kept in memory. Without --seconds it
// runs until SIGTERM or SIGINT; the settings are saved when it ends.
#include "Src/Common/Base/ProgramStartUp.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <csignal>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

#include "Src/Common/NumericLocale.h"
#include "app/Actions/ActionPayloads.h"
#include "app/Actions/LogMiddleware.h"
#include "app/Analytics/AnalyticsMiddleware.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/Settings.h"
#include "app/Network/Deployment.h"
#include "app/Network/StoreCommons.h"
#include "app/Startup/SystemInfoProvider.h"
#include "app/Stores/CoreStore.h"
#include "app/Stores/ApplicationStore.h"
#include "app/Stores/LensStore.h"
#include "app/Stores/StoreSet.h"
#include "platform/keychain/MemorySecretStore.h"
#include "tools/lens-fetch/DemoCatalogue.h"

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(quitPipe[1], &byte, 1);
}

// Prints every lens the core store hands to the processing thread.
class LensPrinter : public Bureau::BaseStore {
public:
    void process(std::shared_ptr<Bureau::Action> action) override {
        if (action->type != static_cast<int32_t>(VCam::ActionType::SetCoreProcessingLens))
            return;
        const auto lens = action->payload.value<VCam::CoreProcessingLens>();
        std::printf("lens %s: %s\n", qPrintable(lens.lensId), lens.path.isEmpty() ? "(none)" : qPrintable(lens.path));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    QCoreApplication app(argc, argv);
    BV::NumericLocale::resetToC();
    QCoreApplication::setOrganizationName("Quor");
    QCoreApplication::setApplicationName("Quor Camera");
    bool demo = false;
    int seconds = -1;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == "--demo")
            demo = true;
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok || (seconds < -1)) {
            std::fprintf(stderr, "usage: quor-stores [--demo] [--seconds N]\n");
            return 2;
        }
    }

    std::unique_ptr<LensFetch::DemoCatalogue> catalogue;
    std::shared_ptr<Platform::Keychain::ISecretStore> secrets;
    if (demo) {
        const QString work = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/quor-demo-catalogue-" +
                             QString::number(QCoreApplication::applicationPid());
        catalogue = std::make_unique<LensFetch::DemoCatalogue>(work);
        if (!catalogue->start()) {
            std::fprintf(stderr, "The demonstration catalogue could not listen on 127.0.0.1.\n");
            return 1;
        }
        VCam::Deployment::Values values = VCam::Deployment::values();
        values.lensServerOrigin = catalogue->origin();
        values.lensServerConfigured = true;
        values.analyticsOrigin = catalogue->origin();
        values.extraCaPem = catalogue->authorityPem();
        values.lensSigningKey = catalogue->signingKey();
        VCam::Deployment::setValues(values);
        secrets = std::make_shared<Platform::Keychain::MemorySecretStore>();
        std::printf("Demonstration catalogue at %s with lenses %s\n", qPrintable(catalogue->origin()),
                    qPrintable(catalogue->lensIds().join(", ")));
        std::fflush(stdout);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [work] { QDir(work).removeRecursively(); });
    }

    // The quit request comes as a signal; the loop hears it through a pipe.
    if (::pipe(quitPipe) != 0)
        return 1;
    std::signal(SIGTERM, onQuitSignal);
    std::signal(SIGINT, onQuitSignal);
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);

    VCam::StoreCommons commons(nullptr, secrets);
    VCam::Settings settings("settings.json");
    settings.load();
    std::unique_ptr<VCam::StoreSet> stores;
    std::function<void()> quit;
    QObject::connect(&commons, &VCam::StoreCommons::started, [&] {
        stores = std::make_unique<VCam::StoreSet>(commons.getNetworkManager(), commons.getKeychain());
        stores->addMiddleware(std::make_shared<VCam::LogMiddleware>());
        stores->addMiddleware(std::make_shared<VCam::AnalyticsMiddleware>(
            commons.getNetworkManager(), commons.getKeychain(), VCam::SystemInfoProvider::Instance()->getSystemInfo()));
        stores->loadSettings(settings);
        stores->dispatcher().registerStoreInternal(std::make_shared<LensPrinter>());
        QObject::connect(stores.get(), &VCam::StoreSet::stopped, &app, &QCoreApplication::quit);
        // A started installer (or any other close request) ends the run in order.
        QObject::connect(&stores->applicationStore(), &VCam::ApplicationStore::closeAppRequested, &app,
                         [&] { quit(); });
        stores->start();
    });
    quit = [&] {
        quitNotifier.setEnabled(false);
        if (!stores) {
            app.quit();
            return;
        }
        stores->saveSettings(settings);
        if (!settings.save())
            std::fprintf(stderr, "The settings could not be saved: %s\n", qPrintable(settings.errorString()));
        stores->stop();
    };
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, [&] { quit(); });
    if (seconds >= 0)
        QTimer::singleShot(seconds * 1000, [&] { quit(); });
    commons.start();
    const int code = app.exec();
    commons.stop();
    stores.reset();
    return code;
}
