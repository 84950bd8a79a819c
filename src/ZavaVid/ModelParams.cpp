#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {
namespace {
std::vector<std::string> namesOf(const std::vector<ModelInputOutput>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}
}  // namespace

ModelParams::ModelParams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    for (const auto& name : inputs)
        m_modelInputs.push_back({name, {}});
    for (const auto& name : outputs)
        m_modelOutputs.push_back({name, {}});
}

std::vector<std::string> ModelParams::GetInputNames() const { return namesOf(m_modelInputs); }
std::vector<std::string> ModelParams::GetOutputNames() const { return namesOf(m_modelOutputs); }

bool ModelParams::AreInputsComplete() const {
    if (m_modelInputs.empty())
        return false;
    for (const auto& input : m_modelInputs)
        if (input.name.empty() || input.shape.IsUnspecified())
            return false;
    return true;
}

bool ModelParams::AreOutputsComplete() const {
    if (m_modelOutputs.empty())
        return false;
    for (const auto& output : m_modelOutputs)
        if (output.name.empty())
            return false;
    return true;
}

}  // namespace ZavaVid
