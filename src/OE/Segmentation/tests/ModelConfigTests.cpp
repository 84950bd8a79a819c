/*
 * Feeds small JSON texts through ModelConfigLoader and checks the ModelConfig that comes out, or
 * the log line left behind when none does. The tests go through `load`, which builds a fresh
 * in-memory folder per call, so cases share no files. A refused configuration shows as a null
 * result plus a captured line, which is why a VisionLogCapture has to exist before the load it
 * watches. JSON values of the wrong kind take another way out and throw to the caller.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Segmentation/ModelConfig.h"

namespace {

using OE::Segmentation::ModelConfig;
using OE::Segmentation::ModelConfigLoader;

// The two file names are fixed because expected log lines quote them. A configuration must still
// name labels.json itself through `label_file`; the default label text only spares tests that
// don't look at labels from writing one.
std::shared_ptr<ModelConfig> load(const std::string& config, const std::string& labels = R"({"background": 0})") {
    auto factory = std::make_shared<OE::Testing::MemoryFileFactory>();
    factory->Add("config.json", config);
    factory->Add("labels.json", labels);
    return ModelConfigLoader(factory, "config.json").Load();
}

// Matches a substring in anything captured so far, so with one capture over several loads an
// earlier load's line counts too. Expected texts must therefore differ from load to load.
bool hasLine(const OE::Testing::VisionLogCapture& capture, const std::string& text) {
    // Held in a variable so that begin and end belong to the same container even if texts()
    // returns a copy.
    const auto texts = capture.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

TEST(SegmentationModelConfig, DefaultsAndEveryKey) {
    const auto defaults = load(R"({"label_file": "labels.json"})");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->modelName, "segmentation_model");
    EXPECT_EQ(defaults->cropPoint, (std::vector<int>{4, 4}));
    EXPECT_EQ(defaults->inferenceModePriority, std::vector<std::string>{"darido"});
    EXPECT_EQ(defaults->syncInputSizes, (std::vector<int>{64, 48, -1, -1}));
    EXPECT_EQ(defaults->asyncInputSizes, (std::vector<int>{96, 64, 48, -1}));
    EXPECT_EQ(defaults->imageMean, (std::vector<float>{127, 127, 127}));
    EXPECT_FALSE(defaults->hasModelFileList);

    // The name, crop point, mean and size lists differ from the defaults asserted above, so a key
    // the loader ignored would fail its check here.
    const auto full = load(R"({"label_file": "labels.json", "model_name": "m", "model_file": "m.dnn",
        "bilinear_upsample": true, "crop_point": [2, 3], "input_size_factor": 16, "enable_image_scale": true,
        "image_scale": 0.5, "image_mean": [1, 2, 3], "inference_mode_general": "coreml_cpu_gpu",
        "model_input_size_sync_ios": [1, 2], "model_input_size_async_ios": [3], "previous_masks_for_inference": ["hair"],
        "enable_horizon_alignment_ab_test_ios": true, "wait_for_model_conversion": true, "output_names": ["out"],
        "model_file_list_ios": []})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->modelName, "m");
    EXPECT_EQ(full->modelFile, "m.dnn");
    EXPECT_TRUE(full->bilinearUpsample);
    EXPECT_EQ(full->cropPoint, (std::vector<int>{2, 3}));
    EXPECT_EQ(full->inputSizeFactor, 16);
    EXPECT_TRUE(full->enableImageScale);
    EXPECT_FLOAT_EQ(full->imageScale, 0.5f);
    EXPECT_EQ(full->imageMean, (std::vector<float>{1, 2, 3}));
    // The single mode string becomes a one-element priority list and replaces the default entry
    // instead of joining it.
    EXPECT_EQ(full->inferenceModePriority, std::vector<std::string>{"coreml_cpu_gpu"});
    EXPECT_EQ(full->syncInputSizes, (std::vector<int>{1, 2}));
    EXPECT_EQ(full->asyncInputSizes, std::vector<int>{3});
    EXPECT_EQ(full->previousMasksForInference, std::vector<std::string>{"hair"});
    EXPECT_TRUE(full->horizonAlignmentEnabled);
    EXPECT_TRUE(full->waitForModelConversion);
    EXPECT_EQ(full->outputNames, std::vector<std::string>{"out"});
    // A list that is present but empty still sets the flag; that tells it apart from the absent
    // key in the defaults.
    EXPECT_TRUE(full->hasModelFileList);
    EXPECT_TRUE(full->modelFileList.empty());

    // With both keys given the priority list wins even when empty: neither the single mode nor the
    // default is put back.
    const auto priority = load(R"({"label_file": "labels.json", "inference_mode_general": "coreml_cpu_gpu",
        "inference_mode_priority_general": []})");
    ASSERT_TRUE(priority);
    EXPECT_TRUE(priority->inferenceModePriority.empty());
}

TEST(SegmentationModelConfig, LabelForms) {
    struct Case {
        const char* labels;
        std::map<std::string, int> index, inverse;
        std::map<std::string, std::vector<int>> combined;
        std::set<std::string> supported;
    };
    // In the flat form a derived label's own number is dropped: portrait 7 ends as the inverse of
    // background, index 0, and head lists hair before face, {2, 1}. Without background the inverse
    // table is empty, yet portrait and body stay supported names. In the nested form, references
    // to unknown labels fall away: body needs hair, which is not listed, so body disappears, and
    // head keeps only sky, {1}.
    const Case cases[] = {
        {R"({"background": 0, "face": 1, "hair": 2, "portrait": 7})",
         {{"background", 0}, {"face", 1}, {"hair", 2}},
         {{"portrait", 0}, {"body", 0}},
         {{"head", {2, 1}}},
         {"background", "face", "hair", "portrait", "body", "head"}},
        {R"({"face": 1, "hair": 2})",
         {{"face", 1}, {"hair", 2}},
         {},
         {{"head", {2, 1}}},
         {"face", "hair", "portrait", "body", "head"}},
        {R"({"labels": {"sky": 1, "background": 0}, "inverse_labels": {"portrait": "background", "body": "hair"},
             "combined_labels": {"head": ["hair", "sky"]}})",
         {{"sky", 1}, {"background", 0}},
         {{"portrait", 0}},
         {{"head", {1}}},
         {"sky", "background", "portrait", "head"}},
        // Files with no members name nothing but the derived labels.
        {"[3, 4]", {}, {}, {{"head", {}}}, {"portrait", "body", "head"}},
        {"7", {}, {}, {{"head", {}}}, {"portrait", "body", "head"}},
    };
    for (const Case& c : cases) {
        const auto config = load(R"({"label_file": "labels.json"})", c.labels);
        ASSERT_TRUE(config) << c.labels;
        EXPECT_EQ(config->labelStringToIndex, c.index) << c.labels;
        EXPECT_EQ(config->inverseLabels, c.inverse) << c.labels;
        EXPECT_EQ(config->combinedLabels, c.combined) << c.labels;
        EXPECT_EQ(config->supportedLabelNames, c.supported) << c.labels;
    }
}

TEST(SegmentationModelConfig, FailuresLogAndTypeErrorsReachTheCaller) {
    OE::Testing::VisionLogCapture capture;
    EXPECT_FALSE(load("{}"));
    EXPECT_TRUE(hasLine(capture, "[VARORA] ModelConfig::Load failed to load label file \n"));
    // Text that doesn't parse gives null and a log line, unlike the well-formed JSON with wrong
    // types below, which throws.
    EXPECT_FALSE(load("not json"));
    EXPECT_TRUE(hasLine(capture, "[VARORA] ModelConfigLoader::Load Failed to load config file config.json."));
    EXPECT_FALSE(load(R"({"label_file": "labels.json"})", "{broken"));
    EXPECT_TRUE(hasLine(capture, "failed to load label file labels.json\n"));
    EXPECT_FALSE(ModelConfigLoader(nullptr, "config.json").Load());
    EXPECT_TRUE(hasLine(capture, "[VARORA] ModelConfigLoader::Load Failed to create file config.json."));

    // In turn: a string where a number is needed, a string where a list is needed, and a number
    // where a string is needed.
    const char* wrongKinds[] = {
        R"({"label_file": "labels.json", "input_size_factor": "8"})",
        R"({"label_file": "labels.json", "inference_mode_priority_general": "darido"})",
        R"({"label_file": 3})",
    };
    for (const char* config : wrongKinds) {
        try {
            load(config);
            // Reached only when load returns normally, so a configuration accepted or refused with
            // null fails the test as well.
            ADD_FAILURE() << config;
        } catch (const std::exception& e) {
            // 302 is the JSON library's error for a value whose type doesn't match the requested
            // one.
            EXPECT_NE(std::string(e.what()).find("[json.exception.type_error.302]"), std::string::npos) << config;
        }
    }
    // Label indices are converted under the same rule, so a bad label file can throw too.
    EXPECT_THROW(load(R"({"label_file": "labels.json"})", R"({"labels": {"sky": "one"}})"), std::exception);
}

TEST(SegmentationModelConfig, SizesOutOfTheirBoundsAreRefusedNamingTheKey) {
    struct Case {
        const char* members;
        const char* key;
    };
    // One bad entry refuses the whole configuration even beside a good one, as with 65536 next to
    // 256. Zero is refused as a size although -1 is accepted below as "none", while -2 is not.
    const Case cases[] = {
        {R"("model_input_size_sync_ios": [65536, 256])", "model_input_size_sync_ios holds 65536"},
        {R"("model_input_size_async_ios": [256, 0])", "model_input_size_async_ios holds 0"},
        {R"("model_input_size_sync_ios": [-2])", "model_input_size_sync_ios holds -2"},
        // Beyond any int: read as the largest one, not converted out of range.
        {R"("model_input_size_async_ios": [256, 2.5e21])", "model_input_size_async_ios holds 2147483647"},
        {R"("input_size_factor": 0)", "input_size_factor is 0"},
        {R"("input_size_factor": 100000)", "input_size_factor is 100000"},
        {R"("crop_point": [0, 1000000])", "crop_point holds 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // Made anew for each case, so a line from an earlier case can't satisfy this one's check.
        OE::Testing::VisionLogCapture capture;
        EXPECT_FALSE(load(std::string(R"({"label_file": "labels.json", )") + c.members + "}"));
        EXPECT_TRUE(hasLine(capture, std::string("ModelConfigLoader::Load config.json: ") + c.key));
    }
    // The bounds themselves and "none" are accepted.
    EXPECT_TRUE(load(R"({"label_file": "labels.json", "model_input_size_sync_ios": [2048, -1, 1],
        "input_size_factor": 256, "crop_point": [2048, 0]})"));
    // A negative crop point is read as it stands, without a line: the prediction refuses it.
    OE::Testing::VisionLogCapture capture;
    const auto negative = load(R"({"label_file": "labels.json", "crop_point": [-1, -3]})");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->cropPoint, (std::vector<int>{-1, -3}));
    EXPECT_TRUE(capture.texts().empty());
}

}  // namespace
