#include "lns/EntryPath.h"

#include <stdexcept>

namespace LNS {

bool isSafeEntryPath(std::string_view name) {
    if (name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string joinEntryPath(const std::string& folder, const std::string& name) {
    if (!isSafeEntryPath(name))
        throw std::runtime_error("Unsafe entry name: " + name);
    return folder + name;
}

}  // namespace LNS
