#pragma once
// The trained models' folder the user chose: "modelsFolder" in the settings
// file. Set, it wins over $QUOR_MODELS_DIR and the default the engine's
// foundation falls back to (BV::Utils::getModelsPath); the engine takes it
// once, before the first model is looked up.

#include <string>

namespace VCam {

class Settings;

// The folder the settings name; empty when they name none or no string.
std::string modelsFolderSetting(const Settings& settings);

// Hands the setting to the engine; false when the settings name no folder.
bool applyModelsFolderSetting(const Settings& settings);

}  // namespace VCam
