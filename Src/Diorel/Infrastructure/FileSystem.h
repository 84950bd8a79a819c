#pragma once
// The lens's file table: names written with the work-directory macro "~/" resolve inside
// the lens folder (and only there), a few files can be remapped, and full paths inside
// the folder turn back into the macro form.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/Common/IO/File.h"
#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Primitives/ILensFiles.h"

namespace BV::Diorel::Infrastructure {

class FileSystem final : public Object, public Primitives::ILensFiles {
public:
    // The lens folder (the scene gives the lens root followed by "/"); normalised once.
    explicit FileSystem(const std::string& workDirectory);

    // The normalised name, through the table, with its first "~/" (wherever it stands)
    // expanded into the work directory. A name that begins with "~/" (once what comes before
    // resolves to nothing) and climbs out of the folder ("~/../x", "b/../~/../x") throws
    // BV::Exception.
    std::string getFullFilename(const std::string& name) const override;
    // Opens the full file name; openRead throws when the file cannot be opened, tryOpenRead
    // answers as IO::File::tryOpenRead does (no file when it cannot be opened).
    IO::File openRead(const std::string& name) const;
    std::optional<IO::File> tryOpenRead(const std::string& name) const override;

    // The first mapping of a (normalised) name stays.
    void mapFile(std::string from, std::string to);
    // The target for the name exactly as given, or the name itself.
    std::string getMappedFilename(const std::string& name) const;

    // Whether the normalised name is the work directory or lies below it (always true for an
    // empty one); the folder's name must end at a separator in the name.
    bool isFileInWorkDirectory(const std::string& name) const;
    // "~/" followed by the path below the work directory, so that getFullFilename gives the
    // path back; BV::Exception for a name outside it.
    std::string getRelativeFilePath(const std::string& name) const;

private:
    // Throws for a written name (or mapped target) whose leading macro a ".." climbs over.
    void refuseClimbingOut(const std::string& source, const std::string& name) const;
    // The normalised name from the end of the work directory on (empty for the folder itself,
    // else beginning with "/"); nothing for a name outside it.
    std::optional<std::string> partBelowWorkDirectory(const std::string& name) const;

    std::unordered_map<std::string, std::string> mappedFileNames_;
    std::string workDirectory_;
};

}  // namespace BV::Diorel::Infrastructure
