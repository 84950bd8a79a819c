// Feeds JSON configurations to the readers of the neural models' "config.json": the
// neural effects' model settings (through a file factory, for a device class), their
// aligner and segmentation settings, and the expression network's labels. The first
// byte picks the device class and the form: the rest as JSON text, or a complete
// configuration (made here) with the input's bytes written over its text at the
// offsets the input names. The aligner and segmentation readers also get the
// document's "aligner" and "segmentation" members. A refusal is a std::exception;
// crashes, hangs and runaway allocations are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/FacialExpression/Label.h"
#include "src/OE/NeuralEffect/AlignerParameters.h"
#include "src/OE/NeuralEffect/NeuralModelParameters.h"

namespace {

// A folder holding one "config.json" of the given text; its sub-folders are empty.
class ConfigFolder : public OE::FileFactory {
public:
    explicit ConfigFolder(std::string text, bool holdsConfig = true)
        : FileFactory(""), text_(std::move(text)), holdsConfig_(holdsConfig) {}
    std::unique_ptr<OE::File> CreateFile(const std::string& name) override {
        return std::make_unique<Entry>(name, holdsConfig_ && name == "config.json" ? &text_ : nullptr);
    }
    std::unique_ptr<OE::FileFactory> SubFactory(const std::string&) override {
        return std::make_unique<ConfigFolder>("", false);
    }

private:
    class Entry : public OE::File {
    public:
        Entry(std::string name, const std::string* text) : name_(std::move(name)), text_(text) {}
        std::vector<char> ReadBytes() override {
            return text_ ? std::vector<char>(text_->begin(), text_->end()) : std::vector<char>();
        }
        std::string ReadString() override { return text_ ? *text_ : std::string(); }
        bool Exists() override { return text_ != nullptr; }
        std::string Identifier() override { return name_; }

    private:
        std::string name_;
        const std::string* text_;
    };

    std::string text_;
    bool holdsConfig_;
};

std::string completeConfiguration() {
    const nlohmann::json document = {
        {"modelName", "net.dnn"},
        {"coreMLMode", "CPUOnly"},
        {"input", {{"name", "in"}, {"size", {64, 32}}, {"position", 0.5}, {"scale", {1, 1, 1, 1}}}},
        {"inputPadding", {1, 2, 3, 4}},
        {"features",
         {{"mask", {{"type", "texture"}, {"size", {16, 16}}, {"channels", 1}}},
          {"pose", {{"type", "array"}, {"length", 6}}}}},
        {"output", {{"name", "out"}, {"warp", "flow"}}},
        {"zavaVidOptions", {{"scale", 0.5}, {"mean", {1, 2, 3}}}},
        {"backendPriorityList", {"darido"}},
        {"blendMode", 1},
        {"ios_high_end", {{"input", {{"size", {32, 16}}}}, {"blendMode", 2}}},
        {"aligner",
         {{"targetSize", 256},
          {"alignmentType", "rotationv3"},
          {"stitchingType", "segmentation"},
          {"hairStrategy", "blend_hair"},
          {"maskLabels", {"skin", "hair"}}}},
        {"segmentation", {{"resolution", 128}, {"modelName", "seg.dnn"}, {"labels", {{"skin", 1}, {"hair", 2}}}}},
        {"labels",
         {{{"index", 1}, {"facialExpressionType", "happiness"}, {"threshold", 0.5}},
          {{"index", 0}, {"facialExpressionType", "surprise"}, {"threshold", 0.25}}}}};
    return document.dump();
}

template <typename F>
void attempt(F&& read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

void readSettings(const nlohmann::json& value) {
    const OE::JsonFileReader reader(value);
    attempt([&] { (void)OE::NeuralEffect::AlignerParameters(reader); });
    attempt([&] { (void)OE::NeuralEffect::SegmentationParameters(reader); });
    attempt([&] { (void)OE::FacialExpression::jsonReaderGetLabelVector(reader, "labels", {}); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string complete = completeConfiguration();
    if (size == 0)
        return 0;
    const auto deviceClass = static_cast<OE::TargetDeviceClass>(data[0] % 5);
    std::string text;
    if ((data[0] / 5) % 2 == 0) {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        // Triples of (offset high, offset low, byte) written over the complete configuration.
        text = complete;
        for (std::size_t i = 1; i + 2 < size; i += 3) {
            const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % text.size();
            text[offset] = static_cast<char>(data[i + 2]);
        }
    }
    auto files = std::make_shared<ConfigFolder>(text);
    attempt([&] { (void)OE::NeuralEffect::NeuralModelParameters(files, deviceClass); });
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;
    readSettings(value);
    for (const char* member : {"aligner", "segmentation"})
        if (value.is_object() && value.contains(member))
            readSettings(value[member]);
    return 0;
}
