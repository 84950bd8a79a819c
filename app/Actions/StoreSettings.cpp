#include "app/Actions/StoreSettings.h"

#include <QDebug>

namespace VCam {

void loadStoreSettings(const Settings& settings, const StoreMap& stores) {
    for (const auto& [name, store] : stores) {
        try {
            store->loadConfig(settings.state("/" + name));
        } catch (const std::exception& e) {
            // The next save writes this section's defaults: the file as it was is kept first.
            const QString section = QString::fromUtf8(name.c_str());
            const QString copy = settings.keepUnreadableCopy(section);
            qWarning() << QString("Load default settings (%1). Can't read custom: %2")
                              .arg(section, QString::fromUtf8(e.what()))
                       << (copy.isEmpty() ? QStringLiteral("(no copy of the file could be kept)")
                                          : QStringLiteral("(the file as it was is kept as %1)").arg(copy));
            store->loadConfig(nlohmann::json::object());
        }
    }
}

void collectStoreSettings(Settings& settings, const StoreMap& stores) {
    for (const auto& [name, store] : stores)
        settings.setState("/" + name, store->getConfig());
}

}  // namespace VCam
