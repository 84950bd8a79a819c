/*
 * Follows a small network from the Darido format through conversion to a Core ML file,
 * compilation, the scrambled on-disk cache and loading by the model manager. The fixture sets the
 * Core ML version the platform layer reports, and tests lower it, set it to 0 or schedule
 * compilation failures to reach the error paths. This state, the installed conversion function and
 * the logger are global, so tests have to put them back. Conversion counters and folder listings
 * show whether the cache was used and whether anything was left behind. The last test covers the
 * directory helpers underneath, with symbolic links in the tree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coreml/Model.pb.h"
#include "dnn/tests/ModelWriter.h"
#include "platform/coreml/CoreMLCompiler.h"
#include "platform/coreml/CoreMLSupport.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/FileUtils.h"
#include "src/ZavaVid/Logger.h"
#include "src/ZavaVid/ModelConversion/CoreMLConversion.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ObfuscationUtils.h"
#include "src/ZavaVid/PlatformSpecifics.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ZavaVidImplCoreML.h"
#include "testing/base/TempFolder.h"

using namespace ZavaVid;
using namespace ZavaVid::ModelConversion;
using ::testing::HasSubstr;
namespace Spec = CoreML::Specification;
namespace fs = std::filesystem;
using L = Spec::NeuralNetworkLayer;

namespace {
// data (1x3x8x8) -> conv 3x3 pad 1 -> relu6 -> pad 1 -> average pool 2/2 ->
// fully connected (3) -> softmax "prob".
std::string engineModel() {
    // The weights come from seeded generators, so a test can compute the same values again and
    // compare them with what the converter wrote.
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, 8, 8);
    auto* conv = dnn::testing::addLayer(net, "conv1", "conv", {"data"}, {"conv1"});
    // 4 outputs, 3 inputs and a 3x3 kernel need 108 weights; the bias has one value per output.
    dnn::testing::makeConv(conv, 4, 3, 3, dnn::testing::seededValues(4 * 3 * 9, 1), dnn::testing::seededValues(4, 2));
    // A border of 1 around a 3x3 kernel keeps the 8x8 size.
    conv->set_pad(1);
    dnn::testing::addLayer(net, "clip", "relu6", {"conv1"}, {"clip"});
    auto* pad = dnn::testing::addLayer(net, "pad", "pad", {"clip"}, {"pad"});
    pad->set_padding_type(protobuf_dnn::LayerParameter::CONSTANT);
    // Going through pointers to the setters gives the four sides the same padding, growing 8x8 to
    // 10x10.
    for (auto set : {&protobuf_dnn::LayerParameter::set_top_padding, &protobuf_dnn::LayerParameter::set_bottom_padding,
                     &protobuf_dnn::LayerParameter::set_left_padding, &protobuf_dnn::LayerParameter::set_right_padding})
        (pad->*set)(1);
    auto* pool = dnn::testing::addLayer(net, "pool", "pool", {"pad"}, {"pool"});
    pool->set_pool(protobuf_dnn::LayerParameter::AVE);
    // Windows of 2 with stride 2 halve 10x10 to 5x5.
    pool->set_kernelsize(2);
    pool->set_stride(2);
    auto* fc = dnn::testing::addLayer(net, "fc", "innerproduct", {"pool"}, {"fc"});
    fc->set_num_output(3);
    auto* w = fc->add_blobs();
    // The pool leaves 4 channels of 5x5, so each of the 3 outputs takes 100 inputs, 300 weights in
    // all. Changing any layer above changes this number.
    dnn::testing::setDims(w, 1, 1, 3, 4 * 5 * 5);
    dnn::testing::packHalves(w, dnn::testing::seededValues(300, 3));
    dnn::testing::addLayer(net, "prob", "softmax", {"fc"}, {"prob"});
    return net.SerializeAsString();
}

// The shape runs width, height, channels, batch. The output's shape stays empty, and the names
// must match the first and last blobs of the network.
ModelParams modelParams(TensorShape input = {8, 8, 3, 1}) {
    ModelParams params;
    params.m_modelInputs = {{"data", input}};
    params.m_modelOutputs = {{"prob", {}}};
    return params;
}

Spec::Model readModel(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Spec::Model model;
    // A non-fatal check: on a parse error the test is marked failed and the caller goes on with
    // whatever was read.
    EXPECT_TRUE(model.ParseFromIstream(&in)) << path;
    return model;
}

// Returns the text of the refusal, or an empty string when the compiler accepts the model, so one
// helper serves both outcomes. Calls within a test overwrite the same model file.
std::string compileFailure(const Spec::Model& model, const QuorTesting::TempFolder& dir) {
    const std::string path = dir.write("bad.mlmodel", model.SerializeAsString());
    try {
        quor::coreml::CompileModel(path, dir.file("bad.compiled"));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Switches the stand-in on for one test and off again.
class CoreMLAvailable : public ::testing::Test {
protected:
    // Reports version 4, the newest one these tests use; 0 stands for no Core ML at all.
    void SetUp() override { quor::coreml::SetAvailableForTesting(4); }
    void TearDown() override {
        quor::coreml::SetAvailableForTesting(0);
        // Drops scheduled failures that a test did not use up, as they would otherwise hit the
        // next test's compilation.
        quor::coreml::FailNextCompilationsForTesting(0);
        // Back to what the program's start-up installed.
        InstallCoreMLConversion();
    }
    // Each test gets its own fixture object, and so its own folder.
    QuorTesting::TempFolder dir;
};
}  // namespace

TEST_F(CoreMLAvailable, EngineModelConvertsReadsBackAndCompiles) {
    // Version 4 has a clip layer of its own and takes an input of rank 5; for version 3 the same
    // relu6 is written as a custom layer and the input has rank 3.
    struct Case {
        CoreMLVersion version;
        L::LayerCase clip;
        std::size_t inputRank;
    };
    for (const Case& c :
         {Case{CoreMLVersion::CoreMLSpecV4, L::kClip, 5}, Case{CoreMLVersion::CoreMLSpecV3, L::kCustom, 3}}) {
        SCOPED_TRACE(static_cast<int>(c.version));
        // Conversion reads the stream to its end, so each round needs a new one.
        std::istringstream stream(engineModel());
        ConversionParams conversion;
        conversion.coreMLVersion = c.version;
        const std::string path = dir.file("model.mlmodel");
        ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, modelParams(), path, conversion);
        const Spec::Model model = readModel(path);
        // The file states specification version 1 in both rounds, whatever version the conversion
        // was asked for.
        EXPECT_EQ(model.specificationversion(), 1);
        EXPECT_EQ(static_cast<std::size_t>(model.description().input(0).type().multiarraytype().shape_size()),
                  c.inputRank);
        const auto& layers = model.neuralnetwork().layers();
        ASSERT_EQ(layers.size(), 6);
        std::vector<L::LayerCase> kinds;
        for (const L& layer : layers)
            kinds.push_back(layer.layer_case());
        EXPECT_EQ(kinds, (std::vector<L::LayerCase>{L::kConvolution, c.clip, L::kPadding, L::kPooling, L::kInnerProduct,
                                                    L::kSoftmax}));
        EXPECT_EQ(layers[0].input(0), "data");
        EXPECT_EQ(layers[0].convolution().weights().floatvalue_size(), 4 * 3 * 9);
        // One weight from inside the array, computed again from seed 1, shows that values arrive
        // in order and not just in number.
        EXPECT_EQ(layers[0].convolution().weights().floatvalue(5), dnn::testing::seededValues(4 * 3 * 9, 1)[5]);
        EXPECT_EQ(layers[0].convolution().valid().paddingamounts().borderamounts(1).startedgesize(), 1u);
        // The zeros added by the pad layer count towards the average, as they are ordinary input
        // to the pool.
        EXPECT_FALSE(layers[3].pooling().avgpoolexcludepadding());
        EXPECT_EQ(layers[4].innerproduct().inputchannels(), 100u);
        EXPECT_EQ(layers[5].output(0), "prob");

        // The compiler must be of the version the file was written for; without this, the version
        // 3 round would be compiled by a version 4 system.
        quor::coreml::SetAvailableForTesting(static_cast<int>(c.version));
        quor::coreml::CompileModel(path, dir.file("model.compiled"));
        EXPECT_TRUE(fs::is_regular_file(dir.file("model.compiled/model/network.bin")));
    }
    // A clip cannot be written for the first Core ML.
    std::istringstream stream(engineModel());
    ConversionParams v1;
    v1.coreMLVersion = CoreMLVersion::CoreMLSpecV1;
    EXPECT_THAT([&] { ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, modelParams(), v1); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Unsupported activation")));
}

// Each case damages one spot of a model that compiles and looks for a fragment of the message, so
// a refusal for another reason does not pass.
TEST_F(CoreMLAvailable, CompilationRefusesWhatCoreMLWould) {
    std::istringstream stream(engineModel());
    ConversionParams conversion;
    conversion.coreMLVersion = CoreMLVersion::CoreMLSpecV4;
    const std::unique_ptr<Network::Network> network =
        ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, modelParams(), conversion);
    // Copies the model out as the undamaged pattern for the cases below. The cast relies on the
    // converter having been made for the Core ML backend.
    const Spec::Model good = static_cast<Network::CoreML&>(*network).GetModel();

    struct Case {
        const char* what;
        std::function<void(Spec::Model&)> spoil;
        const char* refusal;
    };
    const Case cases[] = {
        {"short weights",
         [](Spec::Model& m) {
             // Removing one of the 108 weights yields the 107 in the message.
             m.mutable_neuralnetwork()
                 ->mutable_layers(0)
                 ->mutable_convolution()
                 ->mutable_weights()
                 ->mutable_floatvalue()
                 ->RemoveLast();
         },
         "has 107 weight values, its shape needs 108"},
        {"short bias",
         [](Spec::Model& m) {
             m.mutable_neuralnetwork()->mutable_layers(0)->mutable_convolution()->mutable_bias()->clear_floatvalue();
         },
         "bias values"},
        {"fully connected size",
         [](Spec::Model& m) {
             // 99 inputs times 3 outputs ask for 297 weights, while the layer still holds 300.
             m.mutable_neuralnetwork()->mutable_layers(4)->mutable_innerproduct()->set_inputchannels(99);
         },
         "weight values"},
        {"unknown input", [](Spec::Model& m) { m.mutable_neuralnetwork()->mutable_layers(2)->set_input(0, "nowhere"); },
         "reads 'nowhere'"},
        {"unwritten output", [](Spec::Model& m) { m.mutable_description()->mutable_output(0)->set_name("gone"); },
         "output 'gone' is written by no layer"},
        {"kind unset", [](Spec::Model& m) { m.mutable_neuralnetwork()->mutable_layers(5)->clear_layer(); },
         "is of no kind this system runs"},
        {"bad input shape",
         [](Spec::Model& m) {
             m.mutable_description()->mutable_input(0)->mutable_type()->mutable_multiarraytype()->set_shape(2, 0);
         },
         "not positive"},
        {"zero stride",
         [](Spec::Model& m) { m.mutable_neuralnetwork()->mutable_layers(3)->mutable_pooling()->set_stride(0, 0); },
         "two positive strides"},
        {"no network", [](Spec::Model& m) { m.clear_neuralnetwork(); }, "no neural network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps one case's damage out of the next.
        Spec::Model model = good;
        c.spoil(model);
        EXPECT_THAT(compileFailure(model, dir), HasSubstr(c.refusal));
    }
    // The untouched model passes, which proves that the refusals above come from the damage.
    EXPECT_EQ(compileFailure(good, dir), "");
    // The same model is fine on version 4 but not on 3, because it holds a native clip layer.
    quor::coreml::SetAvailableForTesting(3);
    EXPECT_THAT(compileFailure(good, dir), HasSubstr("'clip' needs specification version 4"));
    const std::string corrupt = dir.write("corrupt.mlmodel", "\xff\xff\xff garbage");
    EXPECT_THROW(quor::coreml::CompileModel(corrupt, dir.file("c")), std::runtime_error);
    quor::coreml::SetAvailableForTesting(0);
    EXPECT_EQ(compileFailure(good, dir), "Core ML is not available");
    // The accepted model above was compiled into this folder, so the error comes from Core ML
    // being unavailable and not from an absent file.
    EXPECT_THROW(quor::coreml::LoadCompiledModel(dir.file("bad.compiled")), std::runtime_error);
}

namespace {
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before anyone compares
    // them.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the path of the stored model. With force set, an existing stored model is not reused but
// built again under the same name.
std::string compile(const std::string& model, const ModelParams& params, const std::string& dir, bool force = false) {
    std::istringstream stream(model);
    return PlatformSpecifics::CompileCoreMLModelFromDarido(stream, params, dir, force);
}
}  // namespace

// The conversion is the one the program's start-up installed.
TEST_F(CoreMLAvailable, CompiledModelsAreCachedByModelInputsOutputsAndSystem) {
    // One folder serves the whole test, and each later step depends on what the earlier ones
    // stored there.
    const std::string model = engineModel();
    const std::string stored = compile(model, modelParams(), dir.path());
    EXPECT_THAT(stored, ::testing::EndsWith(".coreml_compiled_obfuscated"));
    EXPECT_EQ(fs::path(stored).parent_path(), fs::path(dir.path()));
    // Nothing but the stored model stays: no plain model file, no temporary folder.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{fs::path(stored).filename().string()});

    // Every file is scrambled; unscrambled it is what the compiler wrote.
    const std::string plainModel = dir.file("plain.mlmodel");
    {
        std::istringstream stream(model);
        ConversionParams conversion;
        // These settings have to match those of the cached path, or the two compiled models would
        // differ byte for byte.
        conversion.fuseLayers = true;
        conversion.coreMLVersion = CoreMLVersion::CoreMLSpecV4;
        ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, modelParams(), plainModel, conversion);
    }
    quor::coreml::CompileModel(plainModel, dir.file("direct"));
    std::string copy;
    // The slash at the end of the path must not end up in the copy's name, which is the stored
    // name plus an underscore and a suffix.
    ASSERT_TRUE(FileUtils::DeobfuscateDirectoryRecursive(stored + "/", copy));
    EXPECT_THAT(copy, ::testing::StartsWith(stored + "_"));
    // The readable copy grants nothing to other users of the machine.
    EXPECT_EQ((fs::status(copy).permissions() & fs::perms::others_all), fs::perms::none);
    for (const char* file : {"coremldata.bin", "model/network.bin"}) {
        EXPECT_EQ(QuorTesting::TempFolder::read(copy + "/" + file),
                  QuorTesting::TempFolder::read(dir.file("direct/") + file));
        EXPECT_NE(QuorTesting::TempFolder::read(stored + "/" + file),
                  QuorTesting::TempFolder::read(dir.file("direct/") + file));
    }
    // The copy is not cleaned up by the function that made it; whoever asked for it deletes it.
    FileUtils::DeletePathRecursive(copy);
    FileUtils::DeletePathRecursive(dir.file("direct"));
    fs::remove(plainModel);

    // A hit neither converts nor compiles; another key does.
    int conversions = 0;
    // The counting function replaces the installed one and refers to a local counter, so it must
    // not be called after this test ends; TearDown puts the usual one back.
    PlatformSpecifics::SetCoreMLConversion(
        [&](std::istream& stream, const ModelParams& params, const std::string& path, CoreMLVersion version) {
            ++conversions;
            ConversionParams conversion;
            conversion.coreMLVersion = version;
            ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, params, path, conversion);
        });
    EXPECT_EQ(compile(model, modelParams(), dir.path()), stored);
    EXPECT_EQ(conversions, 0);
    ModelParams twoInputs = modelParams();
    twoInputs.m_modelInputs.push_back({"extra", {}});
    ModelParams swapped = twoInputs;
    std::swap(swapped.m_modelInputs[0], swapped.m_modelInputs[1]);
    // The same network under another name: the bytes differ, the model converts.
    const std::string changed = model + std::string("\x0a\x01x", 3);
    // Of the five keys, four are new and convert once each. The swapped inputs find the model
    // stored for the row before, so the count stops at 4.
    struct Key {
        const char* what;
        std::string model;
        ModelParams params;
    };
    std::vector<std::string> keys;
    for (const Key& k : {Key{"unknown shape", model, modelParams({})}, Key{"1x1x1x1", model, modelParams({1, 1, 1, 1})},
                         Key{"two inputs", model, twoInputs}, Key{"two inputs swapped", model, swapped},
                         Key{"changed byte", changed, modelParams()}}) {
        SCOPED_TRACE(k.what);
        keys.push_back(compile(k.model, k.params, dir.path()));
    }
    // An input of unknown shape must not share a key with one of 1x1x1x1, or a model built for one
    // would be served for the other.
    EXPECT_NE(keys[0], stored);
    EXPECT_NE(keys[1], keys[0]);
    EXPECT_EQ(keys[3], keys[2]);
    EXPECT_NE(keys[2], stored);
    EXPECT_NE(keys[4], stored);
    // The same inputs in another order made no second conversion.
    EXPECT_EQ(conversions, 4);

    // A batch of 4 asks for the same stored model as a batch of 1.
    EXPECT_EQ(compile(model, modelParams({8, 8, 3, 4}), dir.path()), stored);
    EXPECT_EQ(conversions, 4);
    // Forcing replaces the stored model in place: same path, one more conversion.
    EXPECT_EQ(compile(model, modelParams(), dir.path(), true), stored);
    EXPECT_EQ(conversions, 5);

    // On another system version the key changes.
    quor::coreml::SetAvailableForTesting(3);
    EXPECT_NE(compile(model, modelParams(), dir.path()), stored);
}

TEST_F(CoreMLAvailable, CompilationRetriesOnceAndLeavesNothingBehind) {
    const std::string model = engineModel();
    // A path that exists but is a plain file is refused just like a missing folder.
    const std::string file = dir.write("not_a_folder", "x");
    EXPECT_THAT([&] { compile(model, modelParams(), file); },
                ::testing::ThrowsMessage<InvalidArgumentException>(HasSubstr("Destination directory does not exist")));
    // A second folder is needed because the fixture's one already holds the plain file, which
    // would show up in the listings.
    const QuorTesting::TempFolder cache;
    // A failed attempt is retried without a word; only the result speaks.
    std::vector<unsigned> levels;
    Logger::setLogLevel(LogLevel::ERROR | LogLevel::WARNING);
    Logger::setLogCallback(
        [&levels](unsigned level, const char*, const char*, unsigned, const std::string&) { levels.push_back(level); });
    // A single failure uses up the first attempt, and the second succeeds.
    quor::coreml::FailNextCompilationsForTesting(1);
    const std::string stored = compile(model, modelParams(), cache.path());
    // The callback holds a reference to the local vector, so it has to go before the test returns.
    Logger::setLogCallback({});
    Logger::setLogLevel(6);
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(fs::is_directory(stored));
    // Loading unscrambles into a private copy that goes with the load, whatever its outcome.
    ZavaVidImplCoreML backend(Options{});
    // Compiling works here but loading does not, so this takes the failure path; the listing
    // afterwards shows that the unscrambled copy is gone.
    EXPECT_THAT([&] { backend.LoadModel(stored, modelParams()); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Core ML is not available")));
    EXPECT_EQ(entries(cache.path()), std::vector<std::string>{fs::path(stored).filename().string()});
    // Two failures use up both attempts. The build is forced, as the model stored above would
    // otherwise be returned, and the empty folder afterwards shows that this older model is
    // removed as well.
    quor::coreml::FailNextCompilationsForTesting(2);
    EXPECT_THAT([&] { compile(model, modelParams(), cache.path(), true); },
                ::testing::ThrowsMessage<RuntimeException>(HasSubstr("Unable to load model because of unknown error")));
    EXPECT_TRUE(entries(cache.path()).empty());

    // A model the converter refuses leaves no plain model file either.
    protobuf_dnn::NetParameter lrn;
    dnn::testing::setInput(lrn, "data", 1, 3, 8, 8);
    // There is no Core ML form for an lrn layer, so this fails in the conversion, before any
    // compilation.
    dnn::testing::addLayer(lrn, "n", "lrn", {"data"}, {"prob"});
    EXPECT_THROW(compile(lrn.SerializeAsString(), modelParams(), cache.path()), RuntimeException);
    EXPECT_TRUE(entries(cache.path()).empty());

    // Without Core ML the model cannot be compiled.
    quor::coreml::SetAvailableForTesting(0);
    EXPECT_THROW(compile(model, modelParams(), cache.path()), RuntimeException);
    EXPECT_TRUE(entries(cache.path()).empty());
}

// No accelerator library path applies here: the call logs one error line and does nothing else.
TEST(CoreMLPlatform, ADynamicLibraryPathIsRefusedWithOneErrorLine) {
    // Level, function name and message are joined into one string, so a single comparison covers
    // all three as well as the number of calls.
    std::vector<std::string> logged;
    Logger::setLogLevel(LogLevel::ERROR);
    Logger::setLogCallback(
        [&logged](unsigned level, const char*, const char* function, unsigned, const std::string& m) {
            logged.push_back(std::to_string(level) + " " + function + " " + m);
        });
    SetAppSpecificDynamicLibrariesPath("/opt/accelerators");
    // Log levels are separate bits and not a threshold: with only warnings switched on, errors are
    // silent, and the second call adds nothing.
    Logger::setLogLevel(LogLevel::WARNING);
    SetAppSpecificDynamicLibrariesPath("/opt/accelerators");  // errors off: nothing
    Logger::setLogCallback({});
    Logger::setLogLevel(6);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "1 SetAppSpecificDynamicLibrariesPath Tried to set dynamic lib path on apple device"});
}

TEST_F(CoreMLAvailable, ModelManagerRetriesAFailedLoadOnceAndMarksIt) {
    // Marks Core ML as supported for the length of the test. The destructor undoes it even when a
    // failed ASSERT leaves the function early.
    struct CoreMLSupported {
        CoreMLSupported() { Backend::GetInstance().UpdateSupport(Backend::CoreML, true); }
        ~CoreMLSupported() { Backend::GetInstance().UpdateSupport(Backend::CoreML, false); }
    } supported;
    int conversions = 0;
    PlatformSpecifics::SetCoreMLConversion(
        [&](std::istream& stream, const ModelParams& params, const std::string& path, CoreMLVersion version) {
            ++conversions;
            ConversionParams conversion;
            conversion.coreMLVersion = version;
            ModelConverter(Backend::DarIDO, Backend::CoreML).Convert(stream, params, path, conversion);
        });
    std::vector<std::string> logged;
    Logger::setLogLevel(LogLevel::ERROR);
    // The expected texts start with the source position of the logging statement, so moving code
    // in the model manager means updating them here.
    Logger::setLogCallback([&logged](unsigned, const char*, const char*, unsigned line, const std::string& m) {
        logged.push_back(std::to_string(line) + " " + m);
    });
    const std::string model = engineModel();
    const auto load = [&](ModelManager::LoadingMode mode) {
        // Core ML comes first in the list and the CPU engine second, which is the order of
        // preference the fallback below relies on.
        auto params = std::make_shared<ModelManager::LoadingParams>(
            modelParams(), Backend::DarIDO, ModelManager::ModelSource(std::make_shared<std::istringstream>(model)),
            std::vector<Backend::Type>{Backend::CoreML, Backend::DarIDO}, Options{}, mode);
        logged.clear();
        // Every call makes a new manager, so only the files in the folder carry over from one load
        // to the next. get() waits for the result and rethrows any exception.
        return ModelManager(dir.path()).LoadModel(params, false).get();
    };

    // Converting only loads nothing, so nothing can fail to load.
    const auto converted = load(ModelManager::ConvertOnly);
    EXPECT_FALSE(converted.model);
    const std::string stored = converted.convertedModelPath;
    EXPECT_THAT(stored, ::testing::EndsWith(".coreml_compiled_obfuscated"));
    EXPECT_TRUE(fs::is_directory(stored));
    EXPECT_EQ(conversions, 1);
    EXPECT_FALSE(fs::exists(stored + ".failed"));
    EXPECT_TRUE(logged.empty());

    // The stored model does not load here: one fresh compilation, which fails to load too,
    // leaves the marker; the model runs on the CPU engine.
    const auto first = load(ModelManager::Load);
    ASSERT_TRUE(first.model);
    EXPECT_EQ(first.model->GetBackend(), Backend::DarIDO);
    EXPECT_TRUE(first.convertedModelPath.empty());
    // The count went from 1 to 2: the stored model was tried without converting, and only the
    // retry built a new one.
    EXPECT_EQ(conversions, 2);
    EXPECT_TRUE(fs::exists(stored + ".failed"));
    EXPECT_THAT(logged, ::testing::ElementsAre(
                            "268 ModelManager exception : Exception in PN7ZavaVid17ZavaVidImplCoreMLE.LoadModel::Core "
                            "ML is not available"));

    // The marked model is passed by without a compilation or a load.
    const auto second = load(ModelManager::LoadAndWarmUp);
    ASSERT_TRUE(second.model);
    EXPECT_EQ(second.model->GetBackend(), Backend::DarIDO);
    // The count stays at 2 because the marker file alone decides; the other loading mode makes no
    // difference to that.
    EXPECT_EQ(conversions, 2);
    EXPECT_THAT(logged, ::testing::ElementsAre("161 Ignoring model conversion since failed previously"));

    // Converting only does not look at the marker.
    const auto again = load(ModelManager::ConvertOnly);
    EXPECT_EQ(again.convertedModelPath, stored);
    EXPECT_FALSE(again.model);
    // The stored model from the retry is still in place and is returned as it is, so no conversion
    // is added.
    EXPECT_EQ(conversions, 2);
    EXPECT_TRUE(logged.empty());
    Logger::setLogCallback({});
    Logger::setLogLevel(6);
}

// Symbolic links lead to a second folder outside the tree, and its file must be neither visited
// nor deleted.
TEST(CoreMLFileUtils, WalksScramblesAndDeletesWithoutFollowingLinks) {
    const QuorTesting::TempFolder dir;
    dir.write("tree/a.bin", "alpha");
    dir.write("tree/sub/deeper/b.bin", "beta");
    const QuorTesting::TempFolder outside;
    const std::string kept = outside.write("kept.txt", "mine");
    fs::create_directory_symlink(outside.path(), dir.file("tree/link"));

    std::vector<std::string> files;
    // The comma expression records the path and then returns true, which keeps the walk going. The
    // link is reported once as an entry of its own, and kept.txt behind it does not appear.
    EXPECT_TRUE(FileUtils::WalkPathRecursive(
        dir.file("tree"), [&](const std::string& p) { return files.push_back(p.substr(dir.path().size())), true; },
        {}));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"/tree/a.bin", "/tree/link", "/tree/sub/deeper/b.bin"}));
    // A callback that returns false makes the whole walk return false.
    EXPECT_FALSE(FileUtils::WalkPathRecursive(dir.file("tree"), [](const std::string&) { return false; }, {}));

    fs::remove(dir.file("tree/link"));
    ASSERT_TRUE(FileUtils::ObfuscateDirectoryRecursive(dir.file("tree")));
    EXPECT_NE(QuorTesting::TempFolder::read(dir.file("tree/a.bin")), "alpha");
    std::string copy;
    // Without a slash at the end the copy's name is formed the same way, and the file two folders
    // down is restored too.
    ASSERT_TRUE(FileUtils::DeobfuscateDirectoryRecursive(dir.file("tree"), copy));
    EXPECT_THAT(copy, ::testing::StartsWith(dir.file("tree_")));
    EXPECT_EQ(QuorTesting::TempFolder::read(copy + "/sub/deeper/b.bin"), "beta");

    // One link to a folder and one to a file, as deletion could reach the outside through either.
    fs::create_directory_symlink(outside.path(), dir.file("tree/sub/link"));
    fs::create_symlink(kept, dir.file("tree/file_link"));
    FileUtils::DeletePathRecursive(dir.file("tree"));
    // symlink_status looks at the path itself, so even a link left in its place would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("tree"))));
    EXPECT_EQ(QuorTesting::TempFolder::read(kept), "mine");
}
