/*
 * Feeds experiment values from a map the test fills: the constructor installs the provider in the
 * core context, the destructor takes it out, and values may change in between.
 */
#pragma once
// The engine's experiment provider for one test, with values by (experiment, parameter),
// put back to none afterwards.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Experiment.h"

namespace BV::Diorel::Testing {

class FakeExperiments final : public BV::Experiment::ExperimentProvider {
public:
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        const auto found = values.find({experiment, parameter});
        // A pair missing from the map reads the same as one set to an empty string.
        return found == values.end() ? std::string() : found->second;
    }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

struct ProvidedExperiments {
    ProvidedExperiments() { context()->setExperimentProvider(provider); }
    // Sets none, not the provider found at the start, so an inner instance also uninstalls an
    // outer one.
    ~ProvidedExperiments() { context()->setExperimentProvider(nullptr); }
    static BV::BrevantCoreContext* context() { return BV::BrevantCoreContext::getContext(true); }
    std::shared_ptr<FakeExperiments> provider = std::make_shared<FakeExperiments>();
};

}  // namespace BV::Diorel::Testing
