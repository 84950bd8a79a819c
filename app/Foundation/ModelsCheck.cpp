#include "app/Foundation/ModelsCheck.h"

#include "Src/Common/Utils.h"

#include <QDebug>
#include <QStringList>
#include <filesystem>
#include <mutex>
#include <set>

namespace VCam {
namespace {

struct Network {
    // Any one of these alternatives serves; each lists the files it needs.
    std::vector<std::vector<const char*>> alternatives;
    const char* network;
    const char* consequence;
};

const std::vector<Network>& networks() {
    static const std::vector<Network> NETWORKS = {
        {{{"engine/facemesh-attention-backbone.dnn"}, {"engine/facemesh.dnn"}},
         "the face mesh network",
         "face lenses follow the face less closely"},
        // A lens may carry its own segmentation network (the demonstration green screen
        // does): only those that rely on the folder's go without.
        {{{"engine/selfie-segmentation.json", "engine/selfie.dnn"}},
         "the person segmentation network",
         "lenses that cut out the person without a network of their own show the camera unchanged"},
        {{{"engine/handdetect.dnn"}}, "the hand detection network", "hand lenses find no hands"},
    };
    return NETWORKS;
}

std::string joined(const std::string& folder, const char* file) {
    return (std::filesystem::path(folder) / file).string();
}

}  // namespace

std::string modelsFolderInUse() { return BV::Utils::getModelsPath(); }

std::vector<MissingNetwork> findMissingNetworks(const std::string& modelsFolder) {
    std::vector<MissingNetwork> missing;
    for (const Network& network : networks()) {
        std::string firstMissing;
        bool served = false;
        for (const auto& files : network.alternatives) {
            std::string absent;
            for (const char* file : files) {
                std::error_code error;
                if (!std::filesystem::is_regular_file(joined(modelsFolder, file), error)) {
                    absent = file;
                    break;
                }
            }
            if (absent.empty()) {
                served = true;
                break;
            }
            // Name the last alternative's file: the one a plain conversion makes.
            firstMissing = absent;
        }
        if (!served)
            missing.push_back(
                {firstMissing, QString::fromUtf8(network.network), QString::fromUtf8(network.consequence)});
    }
    return missing;
}

void logMissingNetworks(const std::string& modelsFolder, const std::vector<MissingNetwork>& missing) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    const std::lock_guard<std::mutex> lock(mutex);
    for (const MissingNetwork& network : missing) {
        const std::string path = joined(modelsFolder, network.file.c_str());
        if (!logged.insert(path).second)
            continue;
        qWarning().noquote() << "Models folder:" << network.network << QString::fromStdString(path)
                             << "is missing:" << network.consequence;
    }
}

QString missingNetworksMessage(const std::string& modelsFolder, const std::vector<MissingNetwork>& missing) {
    if (missing.empty())
        return {};
    // Each network and what goes without it, as a sentence of its own: the banner wraps them.
    QStringList parts;
    for (const MissingNetwork& network : missing) {
        QString part = network.network + QStringLiteral(": ") + network.consequence + QLatin1Char('.');
        part[0] = part[0].toUpper();
        parts << part;
    }
    return QStringLiteral("Not in the models folder %1 (see the log): %2")
        .arg(QString::fromStdString(modelsFolder), parts.join(QLatin1Char(' ')));
}

}  // namespace VCam
