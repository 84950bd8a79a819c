#pragma once
// Experiments: values the host may set per experiment and parameter name. The
// engine asks through one helper that falls back to the parameter's built-in
// default when there is no provider or the provider has no value.

#include <string>

namespace BV::Experiment {

class ExperimentProvider {
public:
    virtual ~ExperimentProvider() = default;
    // An empty text means "no value".
    virtual std::string getString(const std::string& experimentName, const std::string& parameterName) const = 0;
};

struct Parameter {
    const char* name;
    const char* defaultValue;
};

std::string getStringOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                               const Parameter& parameter);
// True only for the exact text "true".
bool getBoolOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                      const Parameter& parameter);

}  // namespace BV::Experiment
