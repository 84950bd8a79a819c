/*
 * Builds a marker folder on disk in two steps, first the new folder and then a copy of the image
 * with an info.json describing it.
 */
#include "Src/Diorel/Primitives/internal/MarkerFolder.h"

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"

namespace BV::Diorel::Primitives {

void createMarkerFolder(const std::string& folder) {
    // An existing folder is an error, so writeMarkerFolder never fills, or on failure removes, one
    // that was there before.
    if (FileUtils::checkPathExists(folder) || !FileUtils::createDirectoryWithFilesystemPath(folder))
        throw Exception("Couldn't create marker asset");
}

void fillMarkerFolder(const std::string& folder, const std::string& imagePath) {
    const std::string name = FileUtils::getFilenameFromPath(imagePath);
    // For an image path ending in cat.png this gives {"image":"cat.png","type":"planar"}.
    const std::string description = nlohmann::json{{"type", "planar"}, {"image", name}}.dump();
    if (!FileUtils::copyFile(imagePath, folder + "/" + name) ||
        !FileUtils::writeToFile(folder + "/info.json", description.data(), description.size())) {
        // Removed so that a retry does not stop at the existence check.
        FileUtils::remove(folder);
        throw Exception("Couldn't create marker asset");
    }
}

void writeMarkerFolder(const std::string& folder, const std::string& imagePath) {
    createMarkerFolder(folder);
    fillMarkerFolder(folder, imagePath);
}

}  // namespace BV::Diorel::Primitives
