#include "Src/Diorel/Infrastructure/FileSystem.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"

namespace BV::Diorel::Infrastructure {

namespace {
const std::string& macro() { return IO::FileInfo::WorkDirectoryMacro; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Blanks trimmed and "\" as "/".
std::string plain(const std::string& name) {
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = name.find_last_not_of(" \t\r\n");
    std::string text = name.substr(first, last - first + 1);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

bool hasSlip(const std::string& text) { return text.size() > 3 && text.compare(0, 3, "/~/") == 0; }

// The name as written, before "." and ".." are resolved, with the "/~/" slip repaired
// (File::trimFilename logs that repair).
std::string written(const std::string& name) {
    std::string text = plain(name);
    if (hasSlip(text))
        text.erase(0, 1);
    return text;
}
}  // namespace

FileSystem::FileSystem(const std::string& workDirectory) : workDirectory_(IO::File::trimFilename(workDirectory)) {
    mappedFileNames_.max_load_factor(1.0f);
}

std::string FileSystem::expand(const std::string& name) const {
    const std::string text = written(name);
    const auto at = text.find(macro());
    if (at == std::string::npos)
        return Utils::normalizedPath(text);
    if (at > 0)  // only the first macro is expanded; such a name lies outside the folder anyway
        return Utils::normalizedPath(text.substr(0, at) + workDirectory_ + text.substr(at + macro().size()));
    // Resolved only after the folder is in front, so that ".." cannot cancel the macro.
    std::string full = Utils::normalizedPath(workDirectory_ + text.substr(macro().size()));
    if (!isFileInWorkDirectory(full))
        throw Exception("[FileSystem] path is not in the work directory: " + name);
    return full;
}

std::string FileSystem::getFullFilename(const std::string& name) const {
    const std::string trimmed = IO::File::trimFilename(name);
    const auto mapped = mappedFileNames_.find(trimmed);
    return expand(mapped == mappedFileNames_.end() ? name : mapped->second);
}

IO::File FileSystem::openRead(const std::string& name) const { return IO::File::openRead(getFullFilename(name)); }

std::optional<IO::File> FileSystem::tryOpenRead(const std::string& name) const {
    return IO::File::tryOpenRead(getFullFilename(name));
}

void FileSystem::mapFile(std::string from, std::string to) {
    // The target keeps its written form: its macro is expanded (and checked) when used, since
    // resolving "~/.." here would turn it into a name outside the folder. Its "/~/" slip is
    // repaired and told as trimFilename tells it.
    std::string target = plain(to);
    if (hasSlip(target)) {
        BV_LOG_ERROR("[normalizedPath] Caught invalid relative path: %s\n", target.c_str());
        target.erase(0, 1);
        BV_LOG_WARNING("[normalizedPath] Fixed the invalid relative path: %s\n", target.c_str());
    }
    mappedFileNames_.try_emplace(IO::File::trimFilename(std::move(from)), std::move(target));
}

std::string FileSystem::getMappedFilename(const std::string& name) const {
    const auto mapped = mappedFileNames_.find(name);
    return mapped == mappedFileNames_.end() ? name : mapped->second;
}

bool FileSystem::isFileInWorkDirectory(const std::string& name) const {
    if (workDirectory_.empty())
        return true;
    // A byte prefix: the scene gives the folder with its final "/".
    return startsWith(IO::File::trimFilename(name), workDirectory_);
}

std::string FileSystem::getRelativeFilePath(const std::string& name) const {
    if (!isFileInWorkDirectory(name))
        throw Exception("Expected file path to be a subtree of '" + workDirectory_ + "', but got '" + name +
                        "' instead");
    std::string rest = IO::File::trimFilename(name).substr(workDirectory_.size());
    if (startsWith(rest, macro()))
        return rest;
    if (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    return macro() + rest;
}

}  // namespace BV::Diorel::Infrastructure
