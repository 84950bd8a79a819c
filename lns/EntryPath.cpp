#include "lns/internal/EntryPath.h"

#include <algorithm>
#include <stdexcept>

namespace LNS {

std::vector<std::string_view> pathSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

bool isSafeEntryPath(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return false;
    return std::ranges::none_of(pathSegments(name), [](std::string_view segment) { return segment == ".."; });
}

std::string joinEntryPath(const std::string& folder, const std::string& name) {
    if (!isSafeEntryPath(name))
        throw std::runtime_error("Unsafe entry name: " + name);
    return folder + name;
}

}  // namespace LNS
