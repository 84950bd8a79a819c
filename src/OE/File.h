#pragma once
// The vision core's file abstraction: files made by name by a factory rooted
// at a folder, and sub-factories for its sub-folders. The engine plugs its own
// file layer in behind it.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace OE {

class File {
public:
    virtual ~File() = default;
    virtual std::vector<std::uint8_t> ReadBytes() = 0;
    virtual std::string ReadString() = 0;
    // A stream over the bytes of ReadBytes, which it owns.
    virtual std::unique_ptr<std::istream> OpenStream();
    virtual bool Exists() = 0;
    virtual std::string Identifier() = 0;
};

class FileFactory {
public:
    explicit FileFactory(std::string root) : root_(std::move(root)) {}
    virtual ~FileFactory() = default;
    virtual std::unique_ptr<File> CreateFile(const std::string& name) = 0;
    virtual std::unique_ptr<FileFactory> SubFactory(const std::string& name) = 0;
    virtual std::string RootFolder() const { return root_; }

protected:
    std::string root_;
};

}  // namespace OE
