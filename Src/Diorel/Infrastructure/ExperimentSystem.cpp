/*
 * Answers script queries from the experiment provider of whichever context is current at the call.
 * Nothing is cached, so a later call sees a changed context or provider.
 */
#include "Src/Diorel/Infrastructure/ExperimentSystem.h"

#include "Src/Common/Experiment.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

std::string ExperimentSystem::getExperimentParameter(const std::string& experiment,
                                                     const std::string& parameter) const {
    const auto* context = DiorelContext::current();
    const auto* provider = context ? context->getExperimentProvider() : nullptr;
    if (!provider)
        return {};
    // The key borrows the characters of `parameter`, so it must not outlive this call.
    const Experiment::Parameter key{parameter.c_str(), ""};
    return Experiment::getStringOrDefault(provider, experiment, key);
}

void ExperimentSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using System = ExperimentSystem;
    binder.beginClass<System, ScriptObject>("ExperimentSystem", INTERNAL);
    // The lambda takes its strings by value, so they stay alive for the whole lookup, including
    // the key's borrowed pointer.
    binder.addExternalMethod(
        "getExperimentParameter",
        [](System& s, std::string experiment, std::string parameter) {
            return s.getExperimentParameter(experiment, parameter);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
