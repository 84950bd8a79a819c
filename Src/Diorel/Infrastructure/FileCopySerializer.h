#pragma once
// Writes an object in the binary form into a package folder, copying every file it
// names into the folder and storing the names in the work-directory form ("~/...").
// Names come from lenses: a copy never reads outside the lens root it names nor
// writes outside the package root.

#include <string>

#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace BV::Diorel::Infrastructure {
class FileSystem;
}

namespace BV::Diorel::Serialization {

namespace FileCopyConstants {
inline constexpr const char* EXTERNAL_FOLDER = "FCS_External/";
}

class FileCopySerializer final : public BinarySerializer {
public:
    FileCopySerializer(const ::BV::Diorel::Infrastructure::FileSystem* fileSystem, std::string packageRoot);

    // Writes the rewritten name; copies nothing.
    void writeFilename(const Key& key, const std::string& name) override;
    // Writes the rewritten info, then copies the file or folder into the package.
    void writeFileInfo(const Key& key, const BV::IO::FileInfo& info) override;

    // "~/" in front of a path (its leading "/" dropped); a "~/" path is returned unchanged.
    static std::string toWorkDirectoryPath(const std::string& path);

private:
    struct Rewritten {
        std::string storedName;
        std::string sourcePath;
    };
    Rewritten rewrite(const std::string& name, bool absolute, const std::string& root) const;

    const ::BV::Diorel::Infrastructure::FileSystem* fileSystem_;
    std::string packageRoot_;
};

}  // namespace BV::Diorel::Serialization
