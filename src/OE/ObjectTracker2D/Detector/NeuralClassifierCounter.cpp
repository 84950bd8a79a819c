/*
 * Runs on the base detector's set-up and prediction path, but reads the first configured output as
 * one score per label and files it under a count class. The base's object list stays unfilled, so
 * results are read from countScores.
 */
#include "src/OE/ObjectTracker2D/Detector/NeuralClassifierCounter.h"

#include <stdexcept>

namespace OE::ObjectTracker2D {

std::vector<std::shared_ptr<Object>> NeuralClassifierCounter::GetObjects() {
    throw std::logic_error("Get objects on classification job is wrong.");
}

std::vector<OutputNeed> NeuralClassifierCounter::RequiredOutputs() const {
    std::vector<OutputNeed> needs = NeuralDetectorBase::RequiredOutputs();
    if (!config->outputNames.empty())
        needs.push_back({config->outputNames.front(), config->labels.size()});
    return needs;
}

bool NeuralClassifierCounter::Postprocess(const ZavaVid::TensorMap& outputs, const PostprocessParameters&) {
    if (config->outputNames.empty())
        return true;
    const auto found = outputs.find(config->outputNames.front());
    if (found == outputs.end())
        return true;
    const std::size_t available = ElementCount(found->second);
    const auto* values = reinterpret_cast<const float*>(found->second.GetData());
    countScores.clear();
    for (std::size_t i = 0; i < config->labels.size() && i < available; ++i) {
        const std::string& label = config->labels[i];
        // Labels other than "1" and "2+" fall into class 0, and labels sharing a class overwrite
        // each other. Labels {"0", "1", "2+"} with values {0.1, 0.7, 0.2} give {0: 0.1, 1: 0.7, 2:
        // 0.2}.
        const int countClass = label == "1" ? 1 : label == "2+" ? 2 : 0;
        countScores[countClass] = values[i];
    }
    return true;
}

}  // namespace OE::ObjectTracker2D
