#pragma once
// Experiments: values the host may set per experiment and parameter name. The
// engine asks through one helper that falls back to the parameter's built-in
// default when there is no provider or the provider has no value.

#include <string>
#include <vector>

namespace BV::Experiment {

// A parameter name and its default text.
struct ExperimentParameter {
    const char* name;
    const char* defaultValue;
};
// The name most of the engine spells.
using Parameter = ExperimentParameter;

class ExperimentProvider {
public:
    virtual ~ExperimentProvider() = default;
    // An empty text means "no value".
    virtual std::string getString(const std::string& experimentName, const std::string& parameterName) const = 0;

    // `count` numbers separated by white space from the parameter's text:
    // unreadable ones (and every one after them) take `defaultValue`, values
    // out of [lowest, highest] are clamped, both logged. An empty text gives
    // defaults. Instantiated for std::int32_t and float.
    template <class T>
    static std::vector<T> getNumericExperimentValueVector(const ExperimentProvider* provider,
                                                          const std::string& experimentName,
                                                          const ExperimentParameter& parameter, int count,
                                                          T defaultValue, T lowest, T highest);
};

std::string getStringOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                               const ExperimentParameter& parameter);
// True only for the exact text "true".
bool getBoolOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                      const ExperimentParameter& parameter);

}  // namespace BV::Experiment
