#pragma once
// A file named relative to a root folder (a lens folder, an archive root).

#include <cstdint>
#include <optional>
#include <string>

namespace BV::IO {

class FileInfo {
public:
    // A name beginning with this stands for the root itself: "~/a" is "<root>/a".
    static const std::string WorkDirectoryMacro;
    // "~/a" becomes "/a" (the macro's tilde goes, its slash stays); other names are kept.
    static std::string expandWorkDirectoryMacro(const std::string& name);

    FileInfo() = default;
    FileInfo(std::string name, std::string root, std::int32_t location = 0)
        : name(std::move(name)), root(std::move(root)), location(location) {}
    // A path as the name, under an empty root.
    static FileInfo constructFromPath(std::string path, std::int32_t location) {
        return FileInfo(std::move(path), std::string(), location);
    }

    // Root followed by the name; throws BV::Exception when the name (which
    // may come from a lens) climbs out of the root.
    std::string getFullPath() const;
    // The same, or nothing when the name climbs out of the root.
    std::optional<std::string> tryGetFullPath() const;
    // Root followed by the name as written, whether or not it stays inside: the text
    // that messages show for the file.
    std::string joinedPath() const;

    // The same name under the same root and location.
    friend bool operator==(const FileInfo&, const FileInfo&) = default;

    std::string name;
    std::string root;
    std::int32_t location = 0;
};

}  // namespace BV::IO
