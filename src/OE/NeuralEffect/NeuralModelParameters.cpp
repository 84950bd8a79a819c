/*
 * Fills the record in one pass over "config.json", from the general to the specific. The device
 * class section is chosen first, then the flat members of the top level are read, and the nested
 * "input" and "output" objects replace them where present. The order matters, because values read
 * earlier serve as defaults for later reads. Features, normalisation options, back ends and blend
 * mode follow. An exception on the way leaves no record at all.
 */
#include "src/OE/NeuralEffect/NeuralModelParameters.h"

#include <map>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE::NeuralEffect {
namespace {

const std::map<std::string, std::int32_t>& coreMLModes() {
    static const std::map<std::string, std::int32_t> modes{{"disabled", 0}, {"CPUOnly", 1}, {"auto", 2}};
    return modes;
}

bool has(const JsonFileReader& reader, const std::string& key) { return Detail::jsonMember(reader, key) != nullptr; }

// A size present with fewer than two entries has no width or height to use;
// it is refused rather than guessed.
std::vector<int> readSize(const JsonFileReader& reader, const std::string& key, std::vector<int> fallback) {
    std::vector<int> size = jsonReaderGetIntVector(reader, key, std::move(fallback));
    // Only a key that is present is tested, and further entries are ignored: [256, 128, 3] means
    // 256 by 128. Callers index the first two entries without checking, so their fallback needs
    // two as well.
    if (has(reader, key) && size.size() < 2)
        throw std::runtime_error("NeuralModelParameters: \"" + key + "\" needs a width and a height");
    return size;
}

// Expresses both kinds as a picture shape: an array of length 128 becomes one pixel with 128
// channels, while a texture keeps its width, height and channels.
ZavaVid::TensorShape featureShape(const JsonFileReader& description) {
    const std::string type = jsonReaderGetString(description, "type", "");
    if (type == "array")
        return {1, 1, jsonReaderGetInt(description, "length", 0), 1};
    if (type == "texture") {
        const std::vector<int> size = readSize(description, "size", {0, 0});
        return {size[0], size[1], jsonReaderGetInt(description, "channels", 0), 1};
    }
    throw std::runtime_error("NeuralModelParameters: unknown Feature Type - " + type + " \n");
}

}  // namespace

NeuralModelParameters::NeuralModelParameters(std::shared_ptr<FileFactory> fileFactory, TargetDeviceClass deviceClass)
    : m_fileFactory(std::move(fileFactory)) {
    // The factory stays in the record after this read, because registerModel opens the model file
    // through it.
    std::unique_ptr<File> file = m_fileFactory->CreateFile("config.json");
    const JsonFileReader top(*file);
    const std::string sectionKey = IConfig::GetDeviceClassKey(deviceClass);
    // Without a section for the class, section is the top level itself, so the lookups below need
    // no separate case.
    const JsonFileReader section = has(top, sectionKey) ? jsonReaderChild(top, sectionKey) : top;

    jsonReaderRead(section, "modelName", top, m_modelName);
    std::string coreMLMode;
    jsonReaderRead(section, "coreMLMode", top, coreMLMode);
    // The match is exact and case-sensitive; an absent or unknown word leaves the default of 2,
    // automatic.
    if (const auto found = coreMLModes().find(coreMLMode); !coreMLMode.empty() && found != coreMLModes().end())
        m_coreMLMode = found->second;

    m_inputLayer = jsonReaderGetString(top, "inputLayer", "");
    std::vector<int> size = readSize(top, "textureSize", {0, 0});
    m_texturePosition = jsonReaderGetFloat(top, "texturePosition", m_texturePosition);
    m_textureScale = jsonReaderGetFloatVector(top, "textureScale", m_textureScale);
    m_inputNoiseStddev = jsonReaderGetFloat(top, "inputNoiseStddev", m_inputNoiseStddev);
    m_inputPadding = jsonReaderGetPadding(top, "inputPadding", m_inputPadding);
    m_outputLayer = jsonReaderGetString(top, "outputLayer", "");

    if (has(section, "input") || has(top, "input")) {
        const JsonFileReader input = jsonReaderChildOrDefault(section, "input", top);
        // A nested object without a name clears the flat "inputLayer", whereas position, scale,
        // padding and noise fall back to the values read above.
        m_inputLayer = jsonReaderGetString(input, "name", "");
        // An object without "size" sets no input size.
        size = readSize(input, "size", {0, 0});
        m_texturePosition = jsonReaderGetFloat(input, "position", m_texturePosition);
        m_textureScale = jsonReaderGetFloatVector(input, "scale", m_textureScale);
        m_inputPadding = jsonReaderGetPadding(input, "padding", m_inputPadding);
        m_inputNoiseStddev = jsonReaderGetFloat(input, "noiseStddev", m_inputNoiseStddev);
    }
    // Both sides must be positive: 256 by 0 leaves the shape all zero, which registerEffect
    // refuses. The picture input is fixed at three channels.
    if (size[0] > 0 && size[1] > 0)
        m_inputShape = {size[0], size[1], 3, 1};

    if (has(section, "features") || has(top, "features")) {
        const JsonFileReader features = jsonReaderChildOrDefault(section, "features", top);
        // Each entry becomes a further model input in registerModel under its key, so the keys
        // must be the model's layer names.
        for (const std::string& name : listJsonKeys(features))
            m_features.emplace(name, featureShape(jsonReaderChild(features, name)));
    }

    if (has(section, "output") || has(top, "output")) {
        const JsonFileReader output = jsonReaderChildOrDefault(section, "output", top);
        m_outputLayer = jsonReaderGetString(output, "name", "");
        // While this name is empty, registerModel requests no second output and runInference
        // returns an empty warp picture.
        m_warpLayer = jsonReaderGetString(output, "warp", m_warpLayer);
    }

    if (has(section, "zavaVidOptions") || has(top, "zavaVidOptions")) {
        const JsonFileReader options = jsonReaderChildOrDefault(section, "zavaVidOptions", top);
        // Presence alone turns the step on, so a scale of 1 enables it as well; the same goes for
        // "mean" below.
        if (has(options, "scale")) {
            m_zavaVidOptions->enableScale = true;
            m_zavaVidOptions->scale = jsonReaderGetFloat(options, "scale", 1.0f);
        }
        if (has(options, "mean")) {
            m_zavaVidOptions->enableMeanSubtraction = true;
            m_zavaVidOptions->mean = jsonReaderGetFloatVector(options, "mean", {});
        }
    }

    std::vector<std::string> backends;
    jsonReaderRead(section, "backendPriorityList", top, backends);
    // chooseBackend walks this list from the front.
    m_backendTypes = IConfig::MapToBackendTypes(backends);

    // Tests for presence, not for a nonzero value, so a section's 0 still overrides a 2 at the top
    // level.
    if (has(section, "blendMode"))
        m_blendMode = jsonReaderGetInt(section, "blendMode", m_blendMode);
    else
        m_blendMode = jsonReaderGetInt(top, "blendMode", m_blendMode);
}

}  // namespace OE::NeuralEffect
