#include "app/Actions/StoreSettings.h"

#include <QDebug>

namespace VCam {

void logKeptCopy(const QString& copy, const QString& refusal) {
    if (copy.isEmpty())
        qWarning().noquote() << QStringLiteral("No copy of the settings file was kept: %1").arg(refusal);
    else
        qWarning().noquote() << QStringLiteral("The settings file as it was is kept as %1").arg(copy);
}

void loadStoreSettings(Settings& settings, const StoreWalk& foreachStore) {
    bool defaultsTaken = false;
    foreachStore([&](const std::string& name, const std::shared_ptr<Store>& store) {
        try {
            store->loadConfig(settings.state("/" + name));
        } catch (const std::exception& e) {
            // This section's defaults are written at once: the file as it was is kept first.
            const QString section = QString::fromUtf8(name.c_str());
            QString refusal;
            const QString copy = settings.keepUnreadableCopy(section, &refusal);
            qWarning() << QString("Load default settings (%1). Can't read custom: %2")
                              .arg(section, QString::fromUtf8(e.what()));
            logKeptCopy(copy, refusal);
            store->loadConfig(nlohmann::json::object());
            settings.setState("/" + name, store->getConfig());
            defaultsTaken = true;
        }
    });
    // Written now, not at the exit's save: a start that ends before it would copy the file again.
    if (defaultsTaken && !settings.save())
        qWarning() << "Settings couldn't be written:" << settings.errorString();
}

void collectStoreSettings(Settings& settings, const StoreWalk& foreachStore) {
    foreachStore([&](const std::string& name, const std::shared_ptr<Store>& store) {
        settings.setState("/" + name, store->getConfig());
    });
}

}  // namespace VCam
