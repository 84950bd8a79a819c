/*
 * Judges a relative model name by its text alone, without looking at the disk.
 */
#include "src/OE/ObjectDetector/HandConfigBounds.h"

#include <filesystem>

namespace OE::ObjectDetector {

bool isModelPathInsideFolder(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    const std::filesystem::path path(name);
    if (path.has_root_path())
        return false;
    // Whole components are compared, so "a..b" passes, while "a/../b" is refused although it stays
    // inside.
    for (const std::filesystem::path& part : path)
        if (part == "..")
            return false;
    return true;
}

}  // namespace OE::ObjectDetector
