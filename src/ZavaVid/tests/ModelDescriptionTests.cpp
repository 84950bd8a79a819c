/*
 * Checks the helpers that assemble what a model load needs: a description with one input, the
 * loading parameters, a source made from a stream, and the model taken out of a future. The
 * helpers fill objects passed in by reference or take over what they are given, so the tests look
 * at replaced contents, pointer identity and passed-on exceptions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <future>

#include "src/ZavaVid/ModelDescriptions.h"

namespace ZavaVid {
namespace {

TEST(ModelDescriptions, OneNamedInputAndTheOutputsInOrder) {
    // Starts with other names, so the checks below show that the helper replaces the lists and
    // does not append to them.
    ModelParams description({"old_a", "old_b"}, {"old_out"});
    makeSingleInputDnnModel(description, {48, 32, 3, 1}, "data", {"boxes", "scores", "lr"});
    ASSERT_EQ(description.m_modelInputs.size(), 1u);
    EXPECT_EQ(description.m_modelInputs[0].name, "data");
    EXPECT_EQ(description.m_modelInputs[0].shape, (TensorShape{48, 32, 3, 1}));
    EXPECT_EQ(description.GetOutputNames(), (std::vector<std::string>{"boxes", "scores", "lr"}));
    // Outputs get a name alone; their sizes are left open.
    for (const ModelInputOutput& output : description.m_modelOutputs)
        EXPECT_TRUE(output.shape.IsUnspecified());
    // An all-zero shape leaves the size to the input given at prediction time.
    makeSingleInputDnnModel(description, {}, "input", {"out"});
    EXPECT_TRUE(description.m_modelInputs[0].shape.IsUnspecified());
    // The input has a name but no size, so the description does not count as complete.
    EXPECT_FALSE(description.AreInputsComplete());
}

TEST(ModelDescriptions, LoadingParametersCarryEveryArgument) {
    ModelParams description;
    makeSingleInputDnnModel(description, {8, 8, 3, 1}, "data", {"out"});
    auto stream = std::make_shared<std::istringstream>("model");
    Options options;
    options.scale = 0.5f;
    options.useCPUOnly = true;
    ModelManager::LoadingParams config;
    // The single destination backend becomes a list of one, and the remaining arguments go into
    // fields of config.
    makeDnnModelConfig(config, description, Backend::DarIDO, ModelManager::ModelSource(stream), options,
                       Backend::CoreML, ModelManager::LoadAndWarmUp);
    EXPECT_EQ(config.modelParams.GetInputNames(), description.GetInputNames());
    EXPECT_EQ(config.modelParams.m_modelInputs[0].shape, description.m_modelInputs[0].shape);
    EXPECT_EQ(config.modelParams.GetOutputNames(), description.GetOutputNames());
    EXPECT_EQ(config.backend, Backend::DarIDO);
    // Compares pointers: the stream is shared with the caller, not copied or read.
    EXPECT_EQ(config.source.stream, stream);
    EXPECT_FLOAT_EQ(config.options.scale, 0.5f);
    EXPECT_TRUE(config.options.useCPUOnly);
    EXPECT_EQ(config.destinationBackends, std::vector<Backend::Type>{Backend::CoreML});
    EXPECT_EQ(config.loadingMode, ModelManager::LoadAndWarmUp);
}

TEST(ModelDescriptions, StreamSourcesAndFutureModels) {
    auto stream = std::make_unique<std::istringstream>("model bytes");
    // Taken before the move, which leaves the unique_ptr null. The same address afterwards shows
    // that the stream changed owner without being copied.
    std::istream* raw = stream.get();
    const ModelManager::ModelSource source = makeModelSourceFromStream(std::move(stream));
    EXPECT_EQ(source.stream.get(), raw);
    EXPECT_TRUE(source.path.empty());

    std::promise<ModelManager::LoadResult> loaded;
    ModelManager::LoadResult result;
    result.model = std::make_unique<ZavaVid>(Options{});
    // Moving the result through the promise moves ownership, not the network, so this address
    // still identifies it at the end.
    ZavaVid* network = result.model.get();
    loaded.set_value(std::move(result));
    std::future<ModelManager::LoadResult> future = loaded.get_future();
    // The value is already set, so the call does not block.
    EXPECT_EQ(futureGetModel(future).get(), network);

    std::promise<ModelManager::LoadResult> failed;
    failed.set_exception(std::make_exception_ptr(std::runtime_error("no model")));
    std::future<ModelManager::LoadResult> failure = failed.get_future();
    // The stored exception comes out with its original type instead of turning into a null model.
    EXPECT_THROW(futureGetModel(failure), std::runtime_error);
}

}  // namespace
}  // namespace ZavaVid
