#pragma once
// Files as the vision systems see them: made by name by a file factory and
// read whole as bytes, as text or as a stream. SystemFileFactory and
// SimpleFile read the local file system; the engine supplies its own pair
// over its file layer. A file that cannot be opened reads as empty after the
// error line "Could not open file: <path>"; nothing here throws.

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/ModelManager.h"

namespace OE {

class File {
public:
    virtual ~File() = default;
    virtual std::vector<char> ReadBytes() = 0;
    virtual std::string ReadString() = 0;
    // A memory stream over ReadBytes; never null (an unreadable file gives an empty stream).
    virtual std::unique_ptr<std::istream> OpenStream();
    virtual bool Exists() = 0;
    virtual std::string Identifier() = 0;
};

class SimpleFile : public File {
public:
    explicit SimpleFile(std::string path) : path_(std::move(path)) {}

    std::vector<char> ReadBytes() override;
    std::string ReadString() override;
    bool Exists() override;
    std::string Identifier() override { return path_; }

private:
    std::string path_;
};

class FileFactory {
public:
    explicit FileFactory(std::string basePath) : basePath_(std::move(basePath)) {}
    virtual ~FileFactory() = default;
    virtual std::unique_ptr<File> CreateFile(const std::string& name) = 0;
    virtual std::unique_ptr<FileFactory> SubFactory(const std::string& name) = 0;
    virtual std::string GetBasePath() const { return basePath_; }

protected:
    std::string basePath_;
};

// Joins names to the base path with "/" (the name alone on an empty base);
// paths are not normalised. Nothing is opened until read.
class SystemFileFactory : public FileFactory {
public:
    explicit SystemFileFactory(std::string basePath) : FileFactory(std::move(basePath)) {}

    std::unique_ptr<File> CreateFile(const std::string& name) override;
    std::unique_ptr<FileFactory> SubFactory(const std::string& name) override;
};

// The whole file; empty after an error line when it cannot be opened.
std::vector<char> readFileBytes(const std::string& path);

// A model source for the model manager reading `stream` (typically OpenStream of a
// file). Throws std::invalid_argument for a null stream.
ZavaVid::ModelManager::ModelSource makeModelSourceFromStream(std::unique_ptr<std::istream> stream);

}  // namespace OE
