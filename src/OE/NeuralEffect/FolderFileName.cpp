/*
 * Passes a relative file name through unchanged and throws for one that is empty, absolute, has a
 * root name or contains a ".." part, so "a/../b" is refused too.
 */
#include "src/OE/NeuralEffect/internal/FolderFileName.h"

#include <filesystem>
#include <stdexcept>

namespace OE::NeuralEffect {

std::string folderFileName(const std::string& name, const std::string& refusal) {
    const std::filesystem::path path(name);
    bool escapes = path.is_absolute() || path.has_root_name() || name.empty();
    for (const std::filesystem::path& part : path)
        escapes = escapes || part == "..";
    if (escapes)
        throw std::runtime_error(refusal + name);
    return name;
}

}  // namespace OE::NeuralEffect
