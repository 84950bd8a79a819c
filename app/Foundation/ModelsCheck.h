#pragma once
// The trained networks the application's lenses rely on, looked up in the models folder
// (BV::Utils::getModelsPath) at start-up: each missing one is logged once per process, naming
// its file and what goes without it, and the window gets one message saying so.

#include <QString>
#include <string>
#include <vector>

namespace VCam {

struct MissingNetwork {
    std::string file;     // the first missing file, under the models folder
    QString network;      // "the person segmentation network"
    QString consequence;  // "hand lenses find no hands"
};

// The folder the engine reads its models from (the setting, $QUOR_MODELS_DIR or the default).
std::string modelsFolderInUse();

// In a fixed order: the face mesh, the person segmentation, the hand detector.
std::vector<MissingNetwork> findMissingNetworks(const std::string& modelsFolder);

// A warning per missing network not logged before in this process.
void logMissingNetworks(const std::string& modelsFolder, const std::vector<MissingNetwork>& missing);

// The window's message (one line, which the banner wraps); empty when nothing is missing.
QString missingNetworksMessage(const std::string& modelsFolder, const std::vector<MissingNetwork>& missing);

}  // namespace VCam
