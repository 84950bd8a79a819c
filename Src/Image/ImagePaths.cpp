/*
 * Cuts a path down to its last component and that component's lower-case extension; the second
 * builds on the first, so a dot in a folder name is not taken for an extension.
 */
#include "Src/Image/ImagePaths.h"

namespace BV {

std::string getPathFileName(const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string getPathExtension(const std::string& path) {
    const std::string name = getPathFileName(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    // "a.tar.GZ" gives "gz"; a final dot gives "".
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

}  // namespace BV
