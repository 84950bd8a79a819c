/*
 * Rewrites each file name to a package-relative form, lets the binary serializer store it, and for
 * file infos then copies the file to the matching place under the package root. Both write methods
 * share one rewriting step, which gives the stored name together with the path to copy from. An
 * empty source path is its sign of refusal, and the copying method turns that into an exception.
 */
#include "Src/Diorel/Infrastructure/FileCopySerializer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Common/Utils.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"

namespace BV::Diorel::Serialization {

namespace {
const std::string& macro() { return BV::IO::FileInfo::WorkDirectoryMacro; }

bool startsWithMacro(const std::string& name) { return name.compare(0, macro().size(), macro()) == 0; }

// Never returning matters to writeFileInfo, which dereferences the optional destination after the
// check that calls this.
[[noreturn]] void failCopy(const std::string& source, const std::string& destination) {
    throw Exception(string_format("FileCopySerializer::Unable to copy file from '%s' to '%s'", source.c_str(),
                                  destination.c_str()));
}
}  // namespace

// The file system is borrowed and may be null; every absolute name then goes to the external
// folder.
FileCopySerializer::FileCopySerializer(const ::BV::Diorel::Infrastructure::FileSystem* fileSystem,
                                       std::string packageRoot)
    : fileSystem_(fileSystem), packageRoot_(std::move(packageRoot)) {}

std::string FileCopySerializer::toWorkDirectoryPath(const std::string& path) {
    if (startsWithMacro(path))
        return path;
    // The first character is dropped unseen, so a path without the macro must begin with "/":
    // "/a/b.png" becomes "~/a/b.png", and an empty path becomes "~/".
    return macro() + (path.empty() ? std::string() : path.substr(1));
}

FileCopySerializer::Rewritten FileCopySerializer::rewrite(const std::string& name, bool absolute,
                                                          const std::string& root) const {
    if (absolute) {
        // With the work directory "/lens/", "/lens/a/b.png" is stored as "~/a/b.png" and keeps its
        // place in the tree.
        if (fileSystem_ && fileSystem_->isFileInWorkDirectory(name))
            return {fileSystem_->getRelativeFilePath(name), name};
        // A file from elsewhere keeps only its last part: "/tmp/x/pic.png" is stored as
        // "~/FCS_External/pic.png".
        return {macro() + FileCopyConstants::EXTERNAL_FOLDER + FileUtils::getFilenameFromPath(name), name};
    }
    // A lens's name stays inside its root; one that climbs out names nothing to copy.
    auto source = Utils::joinInsideRoot(root, BV::IO::FileInfo::expandWorkDirectoryMacro(name));
    return {toWorkDirectoryPath(name), source ? *source : std::string()};
}

void FileCopySerializer::writeFilename(const Key& key, const std::string& name) {
    // Only a full path of an existing file counts as absolute.
    const bool absolute = !name.empty() && name[0] == '/' && FileUtils::checkFileExist(name);
    // The empty root affects only the source path, which is not used here.
    BinarySerializer::writeFilename(key, rewrite(name, absolute, std::string()).storedName);
}

void FileCopySerializer::writeFileInfo(const Key& key, const BV::IO::FileInfo& info) {
    // Unlike in writeFilename, the info's own location decides, with no look at the disk.
    const bool absolute = info.location == FileLocation::ABSOLUTE;
    Rewritten names = rewrite(info.name, absolute, info.root);
    // The record goes out before the checks and the copy, so an exception below leaves the name
    // already written to the output.
    BinarySerializer::writeFileInfo(key, BV::IO::FileInfo(names.storedName, std::string(), 0));

    const std::string inPackage = BV::IO::FileInfo::expandWorkDirectoryMacro(names.storedName);
    const auto destination = Utils::joinInsideRoot(packageRoot_, inPackage);
    // Without a source path the original name stands in, only for the error text, as the next
    // check then throws.
    const std::string source = names.sourcePath.empty() ? info.name : BV::IO::File::trimFilename(names.sourcePath);
    const std::string bareName = FileUtils::getFilenameFromPath(names.storedName);
    // All refusals come before the disk is touched. A bare name that is empty, "." or ".." would
    // make a folder itself the target instead of an entry in it.
    if (names.sourcePath.empty() || !destination || bareName.empty() || bareName == "." || bareName == "..")
        failCopy(source, destination ? *destination : packageRoot_ + inPackage);
    const std::string target = BV::IO::File::trimFilename(*destination);
    const bool copied =
        FileUtils::isDirectory(source) ? FileUtils::copyDir(source, target) : FileUtils::copyFile(source, target);
    if (!copied)
        failCopy(source, target);
}

}  // namespace BV::Diorel::Serialization
