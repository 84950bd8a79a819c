#include "Src/BrevantTracking/IO/Path.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace BV::IO {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t lastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

String Path::join(String const& a, String const& b) {
    std::string_view x = a.view(), y = b.view();
    if (y.empty())
        return a;
    if (x.empty())
        return b;
    auto first = x.find_first_of("/\\");
    char separator = first == std::string_view::npos ? '/' : x[first];
    std::string result(x);
    if (result.back() != separator)
        result += separator;
    result += y.front() == separator ? y.substr(1) : y;
    return String(result);
}

String Path::getExtension(String const& path) {
    std::string_view p = path.view();
    auto dot = p.rfind('.');
    return dot == std::string_view::npos ? String() : String(p.substr(dot));
}

String Path::getFileName(String const& path) {
    std::string_view p = path.view();
    auto at = lastSeparator(p);
    return at == std::string_view::npos ? path : String(p.substr(at + 1));
}

String Path::getFileNameWithoutExtension(String const& path) {
    std::string_view p = path.view();
    auto dot = p.rfind('.');
    std::string_view before = dot == std::string_view::npos ? p : p.substr(0, dot);
    auto at = lastSeparator(before);
    return String(at == std::string_view::npos ? before : before.substr(at + 1));
}

String Path::addSuffix(String const& path, String const& suffix) {
    std::string_view p = path.view();
    String extensionText = getExtension(path);
    std::string_view extension = extensionText.view();
    std::string result(p.substr(0, p.size() - extension.size()));
    result += suffix.view();
    result += extension;
    return String(result);
}

String Path::getParentPath(String const& path) {
    std::string_view p = path.view();
    if (p.empty())
        return path;
    if (isSeparator(p.back()))
        p.remove_suffix(1);
    if (p.empty())
        return String();
    std::string_view before = p.substr(0, p.size() - 1);
    auto at = lastSeparator(before);
    if (at == std::string_view::npos)
        return String();
    // Everything before the first of a run of separators ("a//b" gives "a/").
    return String(p.substr(0, at));
}

String Path::normalizePath(String const& path) {
    std::string_view p = path.view();
    char separator = '/';
    auto last = lastSeparator(p);
    if (last != std::string_view::npos)
        separator = p[last];
    std::vector<std::string_view> parts;
    auto handle = [&parts](std::string_view component, bool final) {
        if (component == ".." && !parts.empty() && parts.back() != ".." && parts.back() != ".") {
            parts.pop_back();
            return;
        }
        if (!component.empty() || final)
            parts.push_back(component);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (isSeparator(p[i])) {
            handle(p.substr(start, i - start), false);
            start = i + 1;
        }
    }
    handle(p.substr(start), true);
    std::string result;
    if (!p.empty() && isSeparator(p.front()))
        result += separator;
    for (auto part : parts) {
        result += part;
        result += separator;
    }
    if (!result.empty() && !parts.empty())
        result.pop_back();
    return String(result);
}

std::chrono::system_clock::time_point Path::getModificationTime(String const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return std::chrono::system_clock::from_time_t(status.st_mtime);
}

}  // namespace BV::IO
