/*
 * Reads the models folder from the settings and passes it to the engine, which is left alone when
 * none is set.
 */
#include "app/Foundation/ModelsFolder.h"

#include "Src/Common/Utils.h"
#include "app/Foundation/Settings.h"

namespace VCam {

std::string modelsFolderSetting(const Settings& settings) {
    const nlohmann::json value = settings.state("/modelsFolder");
    // An absent entry comes back as an empty object, which is no string either.
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool applyModelsFolderSetting(const Settings& settings) {
    const std::string folder = modelsFolderSetting(settings);
    if (folder.empty())
        return false;
    BV::Utils::setModelsPath(folder);
    return true;
}

}  // namespace VCam
