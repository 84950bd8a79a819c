#include "Src/Diorel/Infrastructure/FileSystem.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/FileCopySerializer.h"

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

void FileSystem::refuseClimbingOut(const std::string& source, const std::string& name) const {
    if (workDirectory_.empty())
        return;
    const auto at = source.find(macro());
    if (at == std::string::npos || (at > 0 && source[at - 1] != '/'))
        return;
    const std::string before = Utils::normalizedPath(source.substr(0, at));
    if (!before.empty() && before != "." && before != "./")
        return;  // a macro further in: such a name lies outside the folder anyway
    // The name addresses the lens folder; a ".." that reaches above the macro would let the
    // resolution cancel it and leave the folder.
    int depth = 0;
    std::size_t position = at + macro().size();
    while (position <= source.size()) {
        auto next = source.find('/', position);
        if (next == std::string::npos)
            next = source.size();
        const std::string_view part(source.data() + position, next - position);
        if (part == ".." && --depth < 0)
            throw Exception("[FileSystem] path is not in the work directory: " + name);
        if (!part.empty() && part != "." && part != "..")
            ++depth;
        position = next + 1;
    }
}

std::string FileSystem::getFullFilename(const std::string& name) const {
    const std::string trimmed = IO::File::trimFilename(name);
    const auto mapped = mappedFileNames_.find(trimmed);
    const bool isMapped = mapped != mappedFileNames_.end();
    refuseClimbingOut(isMapped ? mapped->second : written(name), name);
    std::string full = isMapped ? Utils::normalizedPath(mapped->second) : trimmed;
    const auto at = full.find(macro());
    if (at != std::string::npos)  // only the first macro
        full.replace(at, macro().size(), workDirectory_);
    return IO::File::trimFilename(full);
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

std::optional<std::string> FileSystem::partBelowWorkDirectory(const std::string& name) const {
    std::string trimmed = IO::File::trimFilename(name);
    if (workDirectory_.empty()) {
        // Every name lies in an empty folder; a relative one is below it as it stands.
        if (!trimmed.empty() && trimmed.front() != '/' && !startsWith(trimmed, macro()))
            trimmed.insert(0, 1, '/');
        return trimmed;
    }
    // The folder ends at a separator: "/lens2/x" is a sibling of "/lens", not inside it.
    std::string_view folder = workDirectory_;
    if (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder == "/")
        return trimmed.starts_with('/') ? std::optional<std::string>(std::move(trimmed)) : std::nullopt;
    if (!trimmed.starts_with(folder) || (trimmed.size() > folder.size() && trimmed[folder.size()] != '/'))
        return std::nullopt;
    return trimmed.substr(folder.size());
}

bool FileSystem::isFileInWorkDirectory(const std::string& name) const {
    return partBelowWorkDirectory(name).has_value();
}

std::string FileSystem::getRelativeFilePath(const std::string& name) const {
    const auto below = partBelowWorkDirectory(name);
    if (!below)
        throw Exception("Expected file path to be a subtree of '" + workDirectory_ + "', but got '" + name +
                        "' instead");
    return Serialization::FileCopySerializer::toWorkDirectoryPath(*below);
}

}  // namespace BV::Diorel::Infrastructure
