/*
 * Loads models through ModelManager from streams, files and archive entries, both synchronously
 * and asynchronously, and checks the result, the callback, the log and the cache folder. The
 * fixture supplies the network's bytes, a temporary folder and fresh loading parameters for each
 * load. Results come back through a future, which rethrows failures, or through a callback, which
 * gets a flag and a result that may be empty. One test runs in a child process to show that
 * program exit waits for a load still under way.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Models.h"
#include "lns/ZFileSystem.h"
#include "lns/tests/support/ArchiveBuilder.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;
using Manager = ModelManager;

namespace {
// CoreML comes first, yet the tests expect the model on the CPU engine, the second choice.
const std::vector<Backend::Type> PREFERRED{Backend::CoreML, Backend::DarIDO};

class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override { bytes = ZavaVidTest::plainBytes(ZavaVidTest::smallNet()); }

    // Makes new parameters for each load, since reading moves a stream's position and a used
    // stream cannot serve twice. The shape is filled in because inputs without one count as
    // incomplete.
    std::shared_ptr<Manager::LoadingParams> params(Manager::ModelSource source,
                                                   Manager::LoadingMode mode = Manager::Load) {
        ModelParams names({"data"}, {"fc"});
        names.m_modelInputs[0].shape = TensorShape{2, 2, 2, 1};
        return std::make_shared<Manager::LoadingParams>(names, Backend::DarIDO, std::move(source), PREFERRED, Options{},
                                                        mode);
    }
    std::shared_ptr<std::istream> stream(const std::string& b) { return std::make_shared<std::istringstream>(b); }

    static std::vector<float> predict(::ZavaVid::ZavaVid& model) {
        std::vector<float> data{1, 2, -3, 4, 5, -6, 7, 8};
        Tensor t = Tensor::Wrap({2, 2, 2, 1}, TensorFormat{Float32, NHWC}, data.data());
        Tensor out = model.Predict(t, true).at("fc");
        const auto* p = reinterpret_cast<const float*>(out.GetData());
        // fc has three outputs. They are copied because the tensor goes away when this returns.
        return std::vector<float>(p, p + 3);
    }

    // Must be declared before dir, which is initialised from its path.
    QuorTesting::TempFolder folder;
    std::filesystem::path dir{folder.path()};
    std::string bytes;
};
}  // namespace

TEST_F(ModelManagerTest, PreferringCoreMLLoadsOnTheCpuEngineByFutureSyncOrAsync) {
    Manager manager(dir.string());
    for (bool async : {false, true}) {
        // get() waits in both modes and rethrows a failed load, so a failure ends the test here.
        auto result = manager.LoadModel(params(Manager::ModelSource(stream(bytes))), async).get();
        ASSERT_TRUE(result.model) << async;
        EXPECT_EQ(result.model->GetBackend(), Backend::DarIDO);
        EXPECT_TRUE(result.convertedModelPath.empty());
        EXPECT_EQ(predict(*result.model).size(), 3u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing was converted or marked";
}

TEST_F(ModelManagerTest, ScrambledFromPathAndFromALensArchiveEntry) {
    const std::string scrambled = ZavaVidTest::scrambledBytes(bytes);
    const std::string modelPath = (dir / "model.dnn").string();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before it is loaded.
    std::ofstream(modelPath, std::ios::binary) << scrambled;
    const LNSTest::Bytes archive =
        LNSTest::ArchiveBuilder::mergedArchive(0, {{"/readme.txt", "a lens"}, {"/model.dnn", scrambled}}).build();
    const std::string archivePath = (dir / "lens.lns").string();
    std::ofstream(archivePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    Manager manager(dir.string());
    auto fromPath = manager.LoadModel(params(Manager::ModelSource(modelPath)), false).get();
    ASSERT_TRUE(fromPath.model);

    // The entry, read in place from its offset in the whole archive's bytes.
    const std::string zPath = std::string(BV::ZFileSystem::getZPrefix()) + archivePath + "@@/model.dnn";
    // Kept in scope while the entry is read through the FILE below.
    auto opened = BV::ZFileSystem::getFileSystem()->openArchive(zPath);
    ASSERT_TRUE(opened);
    FILE* entry = BV::ZFileSystem::getFileSystem()->getFile(zPath);
    ASSERT_NE(entry, nullptr);
    std::string entryBytes;
    // ch is an int so that EOF stays distinct from a byte of value 0xFF, which scrambled data may
    // contain.
    for (int ch; (ch = std::fgetc(entry)) != EOF;)
        entryBytes.push_back(static_cast<char>(ch));
    std::fclose(entry);
    // The prefix is 9 characters long, so seekg(9) stands on the first byte of the entry. The
    // definition must read from the current position; rewinding to 0 would make it parse the
    // prefix.
    auto container = std::make_shared<std::istringstream>("LNSPREFIX" + entryBytes);
    container->seekg(9);
    NetworkDefinitions::Darido definition;
    definition.LoadFromStream(*container);
    EXPECT_EQ(definition.GetOutputs()[0].name, "fc");

    auto fromArchive = manager.LoadModel(params(Manager::ModelSource(stream(entryBytes))), false).get();
    ASSERT_TRUE(fromArchive.model);
    // Equal predictions show that the file and the archive entry yield the same weights.
    EXPECT_EQ(predict(*fromArchive.model), predict(*fromPath.model));
}

TEST_F(ModelManagerTest, CallbackFormReportsOnceAndFailuresAsEmptyResults) {
    Manager manager(dir.string());
    for (bool async : {false, true}) {
        // The callbacks hold their promises: the load thread may still be inside
        // set_value when the test's wait returns.
        auto done = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto answer = done->get_future();
        manager.LoadModel(
            params(Manager::ModelSource(stream(bytes))),
            [done](Manager::LoadResult& r, bool ok) {
                // A promise accepts one value, so a second report would make set_value throw. The
                // pair holds the success flag and whether a model came with it.
                done->set_value({ok, r.model != nullptr});
            },
            async);
        EXPECT_EQ(answer.get(), std::make_pair(true, true)) << async;

        // A new promise, because the first one is already used up.
        auto failed = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto refusal = failed->get_future();
        manager.LoadModel(
            params(Manager::ModelSource(stream("not a model"))),
            [failed](Manager::LoadResult& r, bool ok) {
                failed->set_value({ok, r.model != nullptr});
            },
            async);
        // The callback form hands over a bad model as false and an empty result; no exception
        // reaches the caller.
        EXPECT_EQ(refusal.get(), std::make_pair(false, false)) << async;
    }
}

// Starts a callback load whose manager is gone before it ends, and exits.
[[noreturn]] void exitWhileALoadRuns(const std::shared_ptr<Manager::LoadingParams>& loading, const std::string& dir) {
    // The callback holds this by reference. That works because std::exit does not unwind this
    // frame, so the promise is still there while the load runs.
    std::promise<void> started;
    std::future<void> loadStarted = started.get_future();
    std::promise<void> exiting;
    auto manager = std::make_unique<Manager>(dir);
    // The gate is a shared_future because, unlike a plain future, it can be copied along with the
    // callback.
    manager->LoadModel(
        loading,
        [&started, gate = exiting.get_future().share()](Manager::LoadResult& result, bool ok) {
            started.set_value();
            gate.wait();
            // Gives the main thread time to enter std::exit. Without the pause the load could end
            // first, and the test would show nothing about waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::fprintf(stderr, "the load ended %d %d\n", ok ? 1 : 0, result.model ? 1 : 0);
        },
        true);
    // From here on the load is known to be inside the callback, blocked at the gate.
    loadStarted.wait();
    // Must return while the callback is still blocked: a destructor that waited for the load would
    // hang, as the gate opens on the next line.
    manager.reset();
    exiting.set_value();
    std::exit(0);
}

TEST_F(ModelManagerTest, TheExitWaitsForACallbackLoadWhoseManagerIsGone) {
    // The load does not keep its manager and nobody waits for it; it still runs in the
    // inference libraries, so the exit waits for it before they are torn down.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is printed at the very end of the callback, so finding it in the child's standard
    // error shows that the exit waited. "1 1" means success with a model.
    EXPECT_EXIT(exitWhileALoadRuns(params(Manager::ModelSource(stream(bytes))), dir.string()),
                testing::ExitedWithCode(0), "the load ended 1 1");
}

TEST_F(ModelManagerTest, ErrorsReachTheFutureAndTheLog) {
    std::vector<std::string> logged;
    Logger::setLogLevel(LogLevel::ERROR | LogLevel::WARNING);
    // Each line with the line number the host receives.
    Logger::setLogCallback([&logged](unsigned, const char*, const char*, unsigned line, const std::string& m) {
        logged.push_back(std::to_string(line) + " " + m);
    });
    Manager noCache("");
    // A failed conversion is logged, and the direct load then supplies the model.
    auto result = noCache.LoadModel(params(Manager::ModelSource(stream(bytes))), false).get();
    EXPECT_TRUE(result.model) << "the direct load still runs";

    Manager manager(dir.string());
    // A path alone gives the conversion no stream to read, which is logged; the direct load then
    // fails on the missing file.
    auto pathOnly = manager.LoadModel(params(Manager::ModelSource((dir / "missing.dnn").string())), true);
    try {
        // The failure surfaces here and not in the LoadModel call. Waiting here also keeps the log
        // lines of the loads in order.
        pathOnly.get();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Exception in PN7ZavaVid14ZavaVidImplCPUE.LoadModel::", 0), 0u);
    }
    auto convertOnly =
        manager.LoadModel(params(Manager::ModelSource(stream(bytes)), Manager::ConvertOnly), false).get();
    // With ConvertOnly there is no direct load to fall back on, so the result is unsuccessful but
    // nothing is thrown.
    EXPECT_FALSE(convertOnly.IsSuccessful());

    auto coreml = params(Manager::ModelSource(stream(bytes)));
    // The model's own format is now CoreML, which the direct load refuses with an exception.
    coreml->backend = Backend::CoreML;
    try {
        manager.LoadModel(coreml, false).get();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Exception in ModelManager.operator()::Direct coreml compilation not handled");
    }
    // Removed before the local vector it writes to goes out of scope.
    Logger::setLogCallback({});
    Logger::setLogLevel(6);
    // One line each from the first three loads, in order. The CoreML refusal reaches the caller as
    // an exception and adds no line.
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "268 ModelManager exception : Exception in ModelManager.operator()::Empty cache directory",
                          "268 ModelManager exception : Exception in ModelManager.operator()::Empty input stream",
                          // the own back end is skipped; the CPU engine is no conversion target
                          "268 ModelManager exception : Exception in ModelManager.operator()::Model conversion not "
                          "supported for specified backend",
                      }));
}
