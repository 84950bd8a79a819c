#include "Src/Audio/KeywordDetector/NetworkReader.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Audio/KeywordDetector/DataStream.h"
#include "Src/Audio/KeywordDetector/VardellUtils.h"

namespace TNet {
namespace {

using Maker = std::function<std::unique_ptr<Component>(std::size_t, std::size_t, Component*)>;

template <class Type>
Maker maker() {
    return
        [](std::size_t in, std::size_t out, Component* previous) { return std::make_unique<Type>(in, out, previous); };
}

const std::map<std::string, Maker>& componentTable() {
    static const std::map<std::string, Maker> table = {
        {"<biasedlinearity>", maker<BiasedLinearity>()},
        {"<sigmoid>", maker<Sigmoid>()},
        {"<relu>", maker<Relu>()},
        {"<softmax>", maker<Softmax>()},
        {"<expand>", maker<Expand>()},
        {"<bias>", maker<Bias>()},
        {"<window>", maker<Window>()},
    };
    return table;
}

void lowercase(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

Component* lastComponent(Network& network) {
    return network.components.empty() ? nullptr : network.components.back().get();
}

// Checks the new component against its parameters and its predecessor before
// it joins, so no run can read or write outside a matrix.
void append(Network& network, std::unique_ptr<Component> component) {
    component->CheckDimensions();
    const Component* previous = lastComponent(network);
    if (previous && previous->GetOutputDimension() != component->GetInputDimension())
        throw std::runtime_error(std::string("Network component ") + component->TagName() + " takes " +
                                 std::to_string(component->GetInputDimension()) + " inputs but " + previous->TagName() +
                                 " gives " + std::to_string(previous->GetOutputDimension()));
    if (component->TypeCode() == Component::EXPAND) {
        const auto& offsets = static_cast<const Expand&>(*component).Offsets();
        network.leftContext = std::abs(offsets[0]);
        network.rightContext = offsets[offsets.Dim() - 1];
    }
    network.components.push_back(std::move(component));
}

std::uint32_t readUnsigned(BIN::DataStream& stream) {
    std::uint32_t value = 0;
    stream.read(&value, sizeof value);
    return value;
}

}  // namespace

std::unique_ptr<Component> ComponentFactory::createComponent(std::string& tag, std::size_t inputDimension,
                                                             std::size_t outputDimension, Component* previous) {
    lowercase(tag);
    if (tag == "<endblock>")
        return nullptr;
    if (tag.size() < 2 || tag.front() != '<' || tag.back() != '>')
        return nullptr;
    const auto& table = componentTable();
    const auto found = table.find(tag);
    if (found == table.end())
        return nullptr;
    return found->second(inputDimension, outputDimension, previous);
}

std::shared_ptr<Network> DefaultReader::readFromFile(const std::string& path) {
    auto network = std::make_shared<Network>();
    const auto stream = VardellUtils::openMemoryStream(path);
    if (stream->good())
        while (readNextComponent(*stream, *network)) {
        }
    return network;
}

bool DefaultReader::readNextComponent(std::istream& stream, Network& network) {
    stream >> std::ws;
    if (!stream.good())
        return false;
    std::string tag;
    stream >> tag;
    std::size_t outputDimension = 0;
    std::size_t inputDimension = 0;
    stream >> outputDimension >> inputDimension;
    auto component = ComponentFactory::createComponent(tag, inputDimension, outputDimension, lastComponent(network));
    if (!component)
        return false;
    if (stream.fail())
        throw std::runtime_error("Failed to read the dimensions of network component " + tag);
    component->ReadText(stream);
    append(network, std::move(component));
    return true;
}

std::shared_ptr<Network> BinaryReader::readFromFile(const std::string& path) {
    auto network = std::make_shared<Network>();
    std::vector<char> bytes;
    if (!VardellUtils::readWholeFile(path, bytes)) {
        BV_LOG_WARNING("[NetworkReader] cannot open keyword model %s\n", path.c_str());
        return network;
    }
    const auto stream = std::make_shared<BIN::DataStream>(bytes.data(), bytes.size());
    while (stream->getPosition() < stream->getSize())
        readNextComponent(stream, *network);
    return network;
}

void BinaryReader::readNextComponent(const std::shared_ptr<BIN::DataStream>& stream, Network& network) {
    const std::uint32_t tagLength = readUnsigned(*stream);
    if (tagLength > stream->remaining())
        throw std::runtime_error("MemoryStream::readData error!");
    std::string tag(tagLength, '\0');
    stream->read(tag.data(), tagLength);
    const std::uint32_t outputDimension = readUnsigned(*stream);
    const std::uint32_t inputDimension = readUnsigned(*stream);
    auto component = ComponentFactory::createComponent(tag, inputDimension, outputDimension, lastComponent(network));
    if (!component) {
        if (tag == "<endblock>")
            return;
        throw std::runtime_error("Unknown network component " + tag + " in a binary model");
    }
    component->ReadBinary(stream);
    append(network, std::move(component));
}

NetworkReader::NetworkReader() : defaultReader_(std::make_unique<DefaultReader>()) {
    readers_["bin"] = std::make_unique<BinaryReader>();
}

std::shared_ptr<Network> NetworkReader::readNetwork(const std::string& path) {
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    lowercase(extension);
    const auto found = readers_.find(extension);
    return (found != readers_.end() ? found->second : defaultReader_)->readFromFile(path);
}

}  // namespace TNet
