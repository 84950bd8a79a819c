/*
 * Extends the anchor detector with a side and an optional direction for each detected hand. Load
 * adds the extra heads to the configured outputs, which is how they reach the network request and
 * the decoding. The base Postprocess then calls the two hooks: once per head to fetch the raw
 * value pointers, and once per kept anchor to read from them. Those pointers are shared state that
 * belongs to the outputs of the current Postprocess call and must not be used after it.
 */
#include "src/OE/ObjectTracker2D/Detector/NeuralHandDetector.h"

#include <cmath>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"

namespace OE::ObjectTracker2D {

namespace {
constexpr float DIRECTION_EPSILON = 0.000001f;
}

bool HandDetectorConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    if (!NeuralBasedDetectorConfig::Load(reader, deviceClass))
        return false;
    const JsonFileReader& root = *reader;
    const JsonFileReader general = jsonReaderChild(root, "detector");
    const JsonFileReader device = jsonReaderChild(jsonReaderChild(root, GetDeviceClassKey(deviceClass)), "detector");
    // A "layers" section in the device part replaces the general one as a whole; the two are not
    // merged. A head key absent from the chosen section is read straight from the general detector
    // section.
    const JsonFileReader layers =
        Detail::jsonMember(device, "layers") ? jsonReaderChild(device, "layers") : jsonReaderChild(general, "layers");
    for (auto [key, out] : {std::pair{"cls_lr_head", &lrHeads}, std::pair{"direction_head", &directionHeads}}) {
        if (Detail::jsonMember(layers, key))
            jsonReaderRead(layers, key, *out);
        else
            jsonReaderRead(general, key, *out);
    }
    jsonReaderLayeredString(device, general, "direction", directionName);
    // The names are appended after the base load, because the base Detect passes on only the
    // outputs listed in outputNames.
    for (std::size_t i = 0; i < lrHeads.size(); ++i) {
        outputNames.push_back(lrHeads[i]);
        if (i < directionHeads.size())
            outputNames.push_back(directionHeads[i]);
    }
    if (lrHeads.size() != heads.size())
        throw std::runtime_error(
            "[HandDetectorConfig] L/R classification should have same number of heads as regression and presence "
            "classification");
    if (!directionName.empty() && directionHeads.size() != lrHeads.size())
        throw std::runtime_error(
            "[HandDetectorConfig] Direction prediction should have same number of heads as regression and presence "
            "classification");
    return true;
}

bool NeuralHandDetector::Setup(const std::shared_ptr<FileFactory>& files,
                               std::shared_ptr<IDetectorSetupParameters> params) {
    // Taken first: the base's output check asks for the hand heads too.
    handConfig = params ? std::dynamic_pointer_cast<HandDetectorConfig>(params->config) : nullptr;
    if (!NeuralDetectorBase::Setup(files, std::move(params)))
        return false;
    if (!handConfig)
        throw std::runtime_error("[NeuralHandDetector] hand specific config == nullptr");
    return true;
}

std::vector<OutputNeed> NeuralHandDetector::RequiredOutputs() const {
    std::vector<OutputNeed> needs = NeuralDetectorBase::RequiredOutputs();
    if (!handConfig)
        return needs;
    for (std::size_t i = 0; i < handConfig->lrHeads.size(); ++i) {
        // An anchor needs two side scores and three direction components: 100 anchors ask for 200
        // and 300 values.
        needs.push_back({handConfig->lrHeads[i], AnchorCount(i) * 2});
        if (i < handConfig->directionHeads.size())
            needs.push_back({handConfig->directionHeads[i], AnchorCount(i) * 3});
    }
    return needs;
}

void NeuralHandDetector::InitObjectSpecificPostProcess(const ZavaVid::TensorMap& outputs, int head) {
    const auto h = static_cast<std::size_t>(head);
    // Runs before the anchors of a head are decoded, so the per-anchor hook can index the pointers
    // with an anchor number relative to that head.
    if (h >= handConfig->lrHeads.size())
        throw std::runtime_error("[NeuralHandDetector] Head index is out of range for L/R classification");
    lrScores = reinterpret_cast<const float*>(outputs.at(handConfig->lrHeads[h]).GetData());
    if (handConfig->directionHeads.empty())
        return;
    if (h >= handConfig->directionHeads.size())
        throw std::runtime_error("[NeuralHandDetector] Head index is out of range for direction prediction");
    directionValues = reinterpret_cast<const float*>(outputs.at(handConfig->directionHeads[h]).GetData());
}

void NeuralHandDetector::ParseObjectSpecificInformationPerAnchor(const std::shared_ptr<Object>& object, int anchor) {
    const auto j = static_cast<std::size_t>(anchor);
    const float left = lrScores[2 * j];
    const float right = lrScores[2 * j + 1];
    if (!handConfig->directionHeads.empty()) {
        const double dx = directionValues[3 * j], dy = directionValues[3 * j + 1], dz = directionValues[3 * j + 2];
        // The small term keeps the division defined for a zero vector, which stays (0, 0, 0). A
        // vector (3, 0, 4) has length 5 and becomes about (0.6, 0, 0.8).
        const double n = std::sqrt(dx * dx + dy * dy + dz * dz) + static_cast<double>(DIRECTION_EPSILON);
        object->directions[handConfig->directionName] = {static_cast<float>(dx / n), static_cast<float>(dy / n),
                                                         static_cast<float>(dz / n)};
    }
    // The first field is 1 when the left score is strictly greater, so a tie gives 0. The second
    // is the raw left score whichever side wins.
    object->handInfo = Object::HandInfo{left > right ? 1 : 0, left};
}

}  // namespace OE::ObjectTracker2D
