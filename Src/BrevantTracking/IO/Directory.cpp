#include "Src/BrevantTracking/IO/Directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "Src/BrevantTracking/IO/Path.h"

namespace BV::IO {
namespace {

bool isDirectory(char const* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && (status.st_mode & 0x4000) != 0;
}

bool counts(std::string_view component) {
    if (component.find_first_not_of('.') != std::string_view::npos)
        return true;
    return component.size() >= 3;
}

bool ensure(std::string const& path) {
    if (isDirectory(path.c_str()))
        return true;
    return ::mkdir(path.c_str(), 0777) == 0 || isDirectory(path.c_str());
}

}  // namespace

List<String> Directory::enumerate(String const& path, bool recursive) {
    List<String> result;
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return result;
    while (dirent* entry = ::readdir(directory)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        String name(entry->d_name);
        result.add(name);
        if (recursive && entry->d_type == DT_DIR) {
            List<String> inner = enumerate(Path::join(path, name), true);
            for (int i = 0; i < inner.size(); ++i)
                result.add(Path::join(name, inner.at(i)));
        }
    }
    ::closedir(directory);
    return result;
}

bool Directory::exists(char const* path) { return isDirectory(path); }

bool Directory::exists(String const& path) { return isDirectory(path.c_str()); }

bool Directory::createDirectory(String const& path) {
    std::string_view p = path.view();
    std::size_t componentStart = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '/' && p[i] != '\\')
            continue;
        if (counts(p.substr(componentStart, i - componentStart)))
            ensure(std::string(p.substr(0, i)));  // failures show at the last component
        componentStart = i + 1;
    }
    if (!counts(p.substr(componentStart)))
        return true;
    return ensure(std::string(p));
}

}  // namespace BV::IO
