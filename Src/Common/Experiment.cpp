#include "Src/Common/Experiment.h"

#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <type_traits>

#include "Src/Common/Log.h"

namespace BV::Experiment {

namespace {
// The standard decimal text of a number (six decimals for a float), with a point in any locale.
template <typename T>
std::string decimalText(T value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if constexpr (std::is_floating_point_v<T>)
        text << std::fixed << std::setprecision(6);
    text << value;
    return text.str();
}
}  // namespace

std::string getStringOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                               const ExperimentParameter& parameter) {
    if (!provider)
        return parameter.defaultValue;
    std::string value = provider->getString(experimentName, parameter.name);
    return value.empty() ? std::string(parameter.defaultValue) : value;
}

bool getBoolOrDefault(const ExperimentProvider* provider, const std::string& experimentName,
                      const ExperimentParameter& parameter) {
    return getStringOrDefault(provider, experimentName, parameter) == "true";
}

template <class T>
std::vector<T> ExperimentProvider::getNumericExperimentValueVector(const ExperimentProvider* provider,
                                                                   const std::string& experimentName,
                                                                   const ExperimentParameter& parameter, int count,
                                                                   T defaultValue, T lowest, T highest) {
    const std::string text = getStringOrDefault(provider, experimentName, parameter);
    // Experiment texts use a decimal point whatever the host's locale.
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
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
                             decimalText(value).c_str(), parameter.name, experimentName.c_str());
                value = value < lowest ? lowest : highest;
            }
        }
        values.push_back(value);
    }
    return values;
}

template std::vector<std::int32_t> ExperimentProvider::getNumericExperimentValueVector<std::int32_t>(
    const ExperimentProvider*, const std::string&, const ExperimentParameter&, int, std::int32_t, std::int32_t,
    std::int32_t);
template std::vector<float> ExperimentProvider::getNumericExperimentValueVector<float>(const ExperimentProvider*,
                                                                                       const std::string&,
                                                                                       const ExperimentParameter&, int,
                                                                                       float, float, float);

}  // namespace BV::Experiment
