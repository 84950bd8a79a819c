#include "Src/Common/Experiment.h"

#include <cstdint>
#include <sstream>

#include "Src/Common/Log.h"

namespace BV::Experiment {

std::string getStringOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                               const Parameter& parameter) {
    if (!provider)
        return parameter.defaultValue;
    std::string value = provider->getString(experimentName, parameter.name);
    return value.empty() ? std::string(parameter.defaultValue) : value;
}

bool getBoolOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                      const Parameter& parameter) {
    return getStringOrDefault(provider, experimentName, parameter) == "true";
}

template <class T>
std::vector<T> ExperimentProvider::getNumericExperimentValueVector(const ExperimentProvider* provider,
                                                                   const std::string& experimentName,
                                                                   const Parameter& parameter, int count,
                                                                   T defaultValue, T lowest, T highest) {
    const std::string text = getStringOrDefault(provider, experimentName, parameter);
    std::istringstream stream(text);
    std::vector<T> values;
    for (int i = 0; i < count; ++i) {
        T value = defaultValue;
        if (!text.empty()) {
            if (!(stream >> value)) {
                BV_LOG_ERROR("Unable to read parameter \"%s\" for experiment \"%s\", resetting to default\n",
                             parameter.name, experimentName.c_str());
                value = defaultValue;
            }
            if (value < lowest || value > highest) {
                BV_LOG_ERROR("Got insane value %s for parameter \"%s\" for experiment \"%s\"",
                             std::to_string(value).c_str(), parameter.name, experimentName.c_str());
                value = value < lowest ? lowest : highest;
            }
        }
        values.push_back(value);
    }
    return values;
}

template std::vector<std::int32_t> ExperimentProvider::getNumericExperimentValueVector<std::int32_t>(
    const ExperimentProvider*, const std::string&, const Parameter&, int, std::int32_t, std::int32_t, std::int32_t);
template std::vector<float> ExperimentProvider::getNumericExperimentValueVector<float>(const ExperimentProvider*,
                                                                                       const std::string&,
                                                                                       const Parameter&, int, float,
                                                                                       float, float);

}  // namespace BV::Experiment
