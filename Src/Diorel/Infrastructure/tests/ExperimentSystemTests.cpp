#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Experiment.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"

using BV::Diorel::Testing::StoreLens;

namespace {
class FakeExperiments final : public BV::Experiment::ExperimentProvider {
public:
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        const auto found = values.find({experiment, parameter});
        return found == values.end() ? std::string() : found->second;
    }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

// The engine's provider for one test, put back afterwards.
struct ProvidedExperiments {
    ProvidedExperiments() { context()->setExperimentProvider(provider); }
    ~ProvidedExperiments() { context()->setExperimentProvider(nullptr); }
    static BV::BrevantCoreContext* context() { return BV::BrevantCoreContext::getContext(true); }
    std::shared_ptr<FakeExperiments> provider = std::make_shared<FakeExperiments>();
};
}  // namespace

TEST(ExperimentSystem, ScriptsReadTheHostsParametersOrEmptyText) {
    StoreLens lens;
    lens.open();
    const std::string read = "experimentSystem.getExperimentParameter('EXP', 'key')";
    EXPECT_EQ(lens.eval("JSON.stringify(" + read + ")"), "\"\"") << "no provider";
    {
        ProvidedExperiments experiments;
        experiments.provider->values[{"EXP", "key"}] = "on";
        EXPECT_EQ(lens.eval(read), "on");
        EXPECT_EQ(lens.eval("JSON.stringify(experimentSystem.getExperimentParameter('EXP', 'other'))"), "\"\"");
        EXPECT_EQ(lens.eval("String(experimentSystem.isOfType('ExperimentSystem'))"), "true");
    }
}
