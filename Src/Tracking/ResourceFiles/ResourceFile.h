#pragma once
// The vision core's files over the engine's file layer, so that its reads go
// through the engine's open path (normalised paths, "lns://" archive entries,
// the host's open delegate).

#include <string>

#include "src/OE/Common/Utility/File.h"

namespace BV {

class ResourceFile : public OE::File {
public:
    explicit ResourceFile(std::string path) : path_(std::move(path)) {}

    // Throws BV::FileNotFoundException ("ResourceFile") for a missing file, and
    // BV::Exception naming why for a local path that is no regular file of a
    // plausible size (a FIFO, a device; ZavaVid::ModelFile), without opening it.
    std::vector<char> ReadBytes() override;
    // Throws BV::FileNotFoundException ("FileUtils") for a missing file, and
    // BV::Exception for a refused one.
    std::string ReadString() override;
    // False for a refused one too.
    bool Exists() override;
    std::string Identifier() override { return path_; }

private:
    std::string path_;
};

// Names are joined to the root with "/" (an archive root ending in "@@" takes the
// name as it is); nothing is opened or checked until read.
class ResourceFileFactory : public OE::FileFactory {
public:
    explicit ResourceFileFactory(std::string root) : OE::FileFactory(std::move(root)) {}

    std::unique_ptr<OE::File> CreateFile(const std::string& name) override;
    std::unique_ptr<OE::FileFactory> SubFactory(const std::string& name) override;
};

}  // namespace BV
