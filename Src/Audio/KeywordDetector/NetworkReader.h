#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <string>

#include "Src/Audio/KeywordDetector/Network.h"

namespace BIN {
class DataStream;
}

namespace TNet {

class ComponentFactory {
public:
    // Lowercases the tag in place; null for "<endblock>" and unknown tags. The
    // new component reads the previous one's output.
    static std::unique_ptr<Component> createComponent(std::string& tag, std::size_t inputDimension,
                                                      std::size_t outputDimension, Component* previous);
};

class FileReader {
public:
    virtual ~FileReader() = default;
    // Errors are std::runtime_error with the reason; a file that cannot be
    // opened is an empty network.
    virtual std::shared_ptr<Network> readFromFile(const std::string& path) = 0;
};

// The text form, token by token, up to the end, "<endblock>" or an unknown tag.
class DefaultReader : public FileReader {
public:
    std::shared_ptr<Network> readFromFile(const std::string& path) override;
    bool readNextComponent(std::istream& stream, Network& network);
};

// The binary form; an unknown tag refuses the file, since its payload length
// is not stored.
class BinaryReader : public FileReader {
public:
    std::shared_ptr<Network> readFromFile(const std::string& path) override;
    void readNextComponent(const std::shared_ptr<BIN::DataStream>& stream, Network& network);
};

// Picks the reader by the path's extension (case-blind): "bin" binary, else text.
class NetworkReader {
public:
    NetworkReader();
    std::shared_ptr<Network> readNetwork(const std::string& path);

private:
    std::map<std::string, std::unique_ptr<FileReader>> readers_;
    std::unique_ptr<FileReader> defaultReader_;
};

}  // namespace TNet
