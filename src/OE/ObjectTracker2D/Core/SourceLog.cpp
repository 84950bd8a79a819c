/*
 * Cuts a source path down to the name log lines carry: first the folders before the last root go,
 * then the extension.
 */
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {

std::string SourceName(std::string_view file) {
    const std::size_t root = file.rfind("src/OE/");
    if (root != std::string_view::npos)
        file.remove_prefix(root);
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    // A dot before the last slash belongs to a folder, so "build.d/Single" stays whole.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        file = file.substr(0, dot);
    return std::string(file);
}

}  // namespace OE::ObjectTracker2D
