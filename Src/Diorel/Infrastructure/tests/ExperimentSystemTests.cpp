/*
 * Feeds experiment values to the engine through a map that a test fills in, and checks how their
 * text turns into a string, an enum or a number. The map is keyed by an experiment name together
 * with a parameter name. Tests change entries between calls to see whether a reader looks again or
 * keeps its first answer. Values can be read only while a ProvidedExperiments object is alive;
 * without one the readers give their defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/EngineExperiments.h"
#include "Src/Diorel/tests/support/ProvidedExperiments.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"

using BV::Diorel::Testing::ProvidedExperiments;
using BV::Diorel::Testing::StoreLens;

TEST(ExperimentSystem, ScriptsReadTheHostsParametersOrEmptyText) {
    StoreLens lens;
    lens.open();
    // JSON.stringify shows empty text as two quote characters, so undefined or null cannot pass
    // for it.
    const std::string read = "experimentSystem.getExperimentParameter('EXP', 'key')";
    EXPECT_EQ(lens.eval("JSON.stringify(" + read + ")"), "\"\"") << "no provider";
    {
        // The provider arrives after the lens has opened, so this also shows that the script's
        // lookup happens at the call.
        ProvidedExperiments experiments;
        experiments.provider->values[{"EXP", "key"}] = "on";
        EXPECT_EQ(lens.eval(read), "on");
        EXPECT_EQ(lens.eval("JSON.stringify(experimentSystem.getExperimentParameter('EXP', 'other'))"), "\"\"");
        EXPECT_EQ(lens.eval("String(experimentSystem.isOfType('ExperimentSystem'))"), "true");
    }
}

namespace {
using namespace BV::Diorel::Experiments;
using PathMode = DozorIdovozExperiments::DozorIdovozCameraPathMode;
using MeshMode = DozorIdovozExperiments::DozorIdovozMeshExperiment;
constexpr const char* PHOTO = "VISTREL_IOS_MAGIC_MOMENT";
}  // namespace

TEST(EngineExperiments, WithoutAProviderEveryReaderGivesItsDefault) {
    auto* context = BV::Diorel::DiorelContext::current();
    EXPECT_FALSE(context->getFramebufferFetchWhitelistExperiment().whitelistCurrentGPU());
    // A local object is asked because such an object keeps its first answer.
    EXPECT_EQ(LensLoadingStrategyExperiment(BV::Diorel::DiorelContext::current()).getStrategy(),
              LensLoadingStrategyExperiment::PRELOAD_AND_WAIT);
    const auto& photo = context->getDozorIdovozExperiments();
    EXPECT_EQ(photo.getTorsionParameter(), 20);
    EXPECT_EQ(photo.getCameraPathMode(), PathMode::Linear);
    EXPECT_EQ(photo.getMeshExperiment(), MeshMode::None);
    // Compares addresses: both calls must hand out one object, so that callers share the answer it
    // keeps.
    EXPECT_EQ(&context->getLensLoadingStrategyExperiment(), &context->getLensLoadingStrategyExperiment());
}

// The strategy is compared byte for byte and read once, by whichever thread asks first.
TEST(EngineExperiments, TheLoadingStrategyIsTheExactTextReadOnce) {
    ProvidedExperiments experiments;
    // The reference stays bound to this one entry, so assigning to it changes what the next read
    // finds.
    auto& value = experiments.provider->values[{"VISTREL_LENS_LOADING_STRATEGY_EXPERIMENT", "selected_strategy"}];
    const std::pair<const char*, int> cases[] = {
        {"StartPreloadAndRender", 1},
        {"NoPreload", 2},
        {"StartPreloadAndRender ", 0},
        {"noPreload", 0},
        {"Preload", 0},
        {"", 0},
    };
    for (const auto& [text, strategy] : cases) {
        value = text;
        // A new reader for each row: a reused one would go on answering 1 from the first row.
        EXPECT_EQ(LensLoadingStrategyExperiment(BV::Diorel::DiorelContext::current()).getStrategy(), strategy) << text;
    }
    value = "NoPreload";
    LensLoadingStrategyExperiment shared(BV::Diorel::DiorelContext::current());
    // No strategy is -1, so a slot that a thread failed to fill would show. The threads write to
    // separate elements and need no lock for that.
    std::vector<std::int32_t> answers(8, -1);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back([&] { answer = shared.getStrategy(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(answers, std::vector<std::int32_t>(8, 2));
    value = "StartPreloadAndRender";
    EXPECT_EQ(shared.getStrategy(), 2) << "a later change is not seen";
}

TEST(EngineExperiments, PhotoSettingsAreReadAnewOnEveryCall) {
    ProvidedExperiments experiments;
    auto& values = experiments.provider->values;
    const DozorIdovozExperiments photo(BV::Diorel::DiorelContext::current());
    // Reading stops at the first character that is not part of the number, so "35x" gives 35, and
    // a leading space is skipped. "x35" has no number in front and "99999999999" does not fit in
    // 32 bits, so both give the default 20.
    const std::pair<const char*, int> torsions[] = {{"35", 35}, {" -7", -7}, {"35x", 35},
                                                    {"", 20},   {"x35", 20}, {"99999999999", 20}};
    for (const auto& [text, torsion] : torsions) {
        values[{PHOTO, "torsionParameter"}] = text;
        EXPECT_EQ(photo.getTorsionParameter(), torsion) << text;
    }
    // Only the exact lower-case word selects a mode; other text falls back to the default without
    // an error.
    const std::pair<const char*, PathMode> paths[] = {
        {"circular", PathMode::Circular}, {"Circular", PathMode::Linear}, {"linear", PathMode::Linear}};
    for (const auto& [text, mode] : paths) {
        values[{PHOTO, "cameraPathMode"}] = text;
        EXPECT_EQ(photo.getCameraPathMode(), mode) << text;
    }
    const std::pair<const char*, MeshMode> meshes[] = {{"shapepreserving", MeshMode::ShapePreserving},
                                                       {"ShapePreserving", MeshMode::None},
                                                       {"none", MeshMode::None},
                                                       {"other", MeshMode::None}};
    for (const auto& [text, mode] : meshes) {
        values[{PHOTO, "meshExperiment"}] = text;
        EXPECT_EQ(photo.getMeshExperiment(), mode) << text;
    }
}
