#include "Src/Common/Experiment.h"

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

}  // namespace BV::Experiment
