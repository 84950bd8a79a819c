#include "app/Actions/StoreSettings.h"

#include <QDebug>

namespace VCam {

void loadStoreSettings(const Settings& settings, const StoreMap& stores) {
    for (const auto& [name, store] : stores) {
        try {
            store->loadConfig(settings.state("/" + name));
        } catch (const std::exception& e) {
            qWarning() << QString("Load default settings (%1). Can't read custom: %2")
                              .arg(QString::fromUtf8(name.c_str()), QString::fromUtf8(e.what()));
            store->loadConfig(nlohmann::json::object());
        }
    }
}

void collectStoreSettings(Settings& settings, const StoreMap& stores) {
    for (const auto& [name, store] : stores)
        settings.setState("/" + name, store->getConfig());
}

}  // namespace VCam
