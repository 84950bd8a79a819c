/*
 * Finds hands in camera frames with a network whose file, layers and thresholds come from the
 * configuration. SetupConfig parses and checks that configuration and has to run before
 * RegisterModel, which loads the network and compares its outputs with the configured layout.
 * Detect then pads the frame to a square, runs the network, decodes candidate boxes and merges
 * overlapping ones into the list that GetDetections copies out. The outputs come either as six
 * layers per grid scale or as one table of anchor rows, and the choice made while parsing steers
 * the later steps. Refusals are thrown as std::runtime_error.
 */
#include "src/OE/ObjectDetector/HandDetector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectDetector/BoxOverlap.h"
#include "src/OE/ObjectDetector/HandConfigBounds.h"
#include "src/OE/ObjectDetector/HandAnchorDecoding.h"
#include "src/OE/ObjectDetector/internal/HandDetectorInspection.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::ObjectDetector {

namespace {
constexpr const char* DEFAULT_INPUT_NAME = "data";
// The order is a contract: OUTPUT_WIDTHS follows it, outputGroups is built from it, and detectOn
// hands the six data pointers to the decoder by position. A change in one place has to be made in
// all of them, LAYER_KINDS included.
constexpr const char* LAYER_LISTS[] = {"cls_layers",  "loc_layers",   "dir_layers",
                                       "size_layers", "joint_layers", "pose_layers"};
constexpr int LAYER_KINDS = 6;
constexpr int OUTPUT_WIDTHS[] = {HandOutputWidths::CLS,  HandOutputWidths::LOC,   HandOutputWidths::DIR,
                                 HandOutputWidths::SIZE, HandOutputWidths::JOINT, HandOutputWidths::POSE};
// The least number of entries "pose_thresholds" must have when the six layer lists are used.
constexpr std::size_t POSE_CLASSES = 3;
// Candidates overlapping a selected box by more than this pull its average.
constexpr float AVERAGING_OVERLAP = 0.9f;
using ScoreMap = std::map<float, int, std::greater<float>>;

namespace Bounds = HandConfigConstants;

// Being noreturn, it lets callers go on after a failed check without a return of their own. The
// configuration's file name is appended here, so messages need not name it.
[[noreturn]] void refuse(const std::string& what) {
    throw std::runtime_error(std::string("HandDetector: ") + what + " (" + Bounds::FILE_NAME + ")");
}

std::string between(long long low, long long high) {
    return " is not between " + std::to_string(low) + " and " + std::to_string(high);
}
}  // namespace

// Holds the parsed configuration, the network and the last result. The members are public to the
// outer class, which reads detections and supportedLabels directly.
class HandDetector::Impl {
public:
    explicit Impl(std::shared_ptr<Utility::ZavaVidModelConverter> converter) : modelConverter(std::move(converter)) {
        objectTypes.max_load_factor(1.0f);
    }

    // The reader must not be null, as it is dereferenced at once. Parsing assigns fields as it
    // goes, so a refusal partway through leaves the earlier ones already changed.
    void SetupConfig(std::shared_ptr<JsonFileReader> reader) {
        config = std::move(reader);
        parseConfig(*config);
    }

    // Returns true after a full load and false when a network object already exists; a file or
    // layout that does not fit throws instead. The network object is created before the file is
    // opened, so a second call after a failure returns false as well.
    bool RegisterModel(const std::shared_ptr<FileFactory>& fileFactory) {
        if (network)
            return false;
        modelState = 1;
        ZavaVid::Options options;
        // The network subtracts the mean from the scaled input.
        options.mean = meanPixel;
        // The mean is configured in unscaled pixel units, so it needs the same factor as the
        // pixels. With a scale of 0.5, a mean of 100 and a pixel of 200, the network works out 100
        // - 50 = 50, which is (200 - 100) x 0.5.
        for (float& m : options.mean)
            m *= inputScale;
        options.enableMeanSubtraction = true;
        network = std::make_unique<ZavaVid::ZavaVid>(options);

        // A null factory ends in the same refusal as a factory that returns no file.
        std::shared_ptr<File> file =
            fileFactory ? std::shared_ptr<File>(fileFactory->CreateFile(modelFileName)) : nullptr;
        if (!file)
            refuse("no model file \"" + modelFileName + "\"");
        std::unique_ptr<std::istream> stream = file->OpenStream();
        if (!stream)
            refuse("cannot read the model file \"" + modelFileName + "\"");
        // The front end's own errors pass unchanged; a network of another layout is refused naming the model.
        checkOutputNames(*stream);
        // checkOutputNames has already read from the first stream, so the load gets a fresh one
        // that starts at the beginning of the file.
        stream = file->OpenStream();
        network->LoadModel(*stream, ZavaVid::Backend::DarIDO, inputName, outputLayerNames);
        checkOutputs();

        // The DarIDO network is already usable at this point. The conversion is merely requested
        // here; Detect asks for its status and changes over once it is done, so hands can be found
        // in the meantime.
        if (useCoreML && modelConverter) {
            ZavaVid::ModelParams description;
            ZavaVid::makeSingleInputDnnModel(description, {modelInputSize, modelInputSize, 3, 1}, inputName,
                                             outputLayerNames);
            conversionParams = std::make_unique<Utility::ZavaVidModelConverter::Params>(
                description, ZavaVid::Backend::CoreML, file, 0, ZavaVid::Options{});
            modelConverter->Convert(*conversionParams, {});
        }
        // Set last, so that an exception in any step above leaves it false and Detect does not run
        // a network that failed its checks.
        modelLoaded = true;
        return true;
    }

    // The values each output holds for the configured grids and anchors, by
    // one run on a blank input: a network of another layout is refused at
    // load, naming the output and the shape expected of it.
    std::string expectedTableShape() const {
        return std::to_string(table.anchorCount()) + " anchors x " + std::to_string(table.values) +
               " values (\"anchor_stride\", \"anchors_per_cell\", \"box_values\")";
    }

    // Builds text for refusal messages, for instance "28 x 28 cells x 4 anchors x ..." for a grid
    // of 28 and four anchors. The comparison itself is made in checkOutputs from the same three
    // factors.
    std::string expectedShape(std::size_t scale, int kind) const {
        return std::to_string(gridSizes[scale]) + " x " + std::to_string(gridSizes[scale]) + " cells x " +
               std::to_string(anchorsNumber) + " anchors x " + std::to_string(OUTPUT_WIDTHS[kind]) + " values (\"" +
               LAYER_LISTS[kind] + "\")";
    }

    // outputGroups holds positions in outputLayerNames rather than names, hence the double lookup.
    // It is valid for scales below outputGroups.size(), which is 0 in table mode.
    const std::string& outputName(std::size_t scale, int kind) const {
        return outputLayerNames[static_cast<std::size_t>(outputGroups[scale][static_cast<std::size_t>(kind)])];
    }

    [[noreturn]] void refuseModel(const std::string& what) const {
        refuse("the model \"" + modelFileName + "\" is refused: " + what);
    }

    // Every configured output must be the result of a layer of the network.
    void checkOutputNames(std::istream& stream) const {
        // The definition is parsed separately from the network that will run, so that a wrong name
        // can be reported together with the names the model does have. Nothing is computed at this
        // stage; value counts are left to checkOutputs.
        std::shared_ptr<ZavaVid::NetworkDefinition> definition;
        try {
            definition = ZavaVid::LoadNetworkDefinition(stream, ZavaVid::Backend::DarIDO, false);
        } catch (const std::exception&) {
            return;  // the load that follows fails with the front end's own error
        }
        // Without a DarIDO definition holding a net there are no layers to look through, so the
        // name check is skipped. checkOutputs still looks for the outputs after the load.
        const auto* engine = dynamic_cast<const ZavaVid::NetworkDefinitions::Darido*>(definition.get());
        if (!engine || !engine->GetNet())
            return;
        // Collects the results of all layers, not just the network's final outputs, so a
        // configured name may also refer to an intermediate layer.
        std::unordered_set<std::string> results;
        for (const auto& layer : engine->GetNet()->layers())
            results.insert(layer.top().begin(), layer.top().end());
        const std::vector<ZavaVid::ModelInputOutput>& inputs = engine->GetInputs();
        // The input name is compared only if the definition lists inputs; an empty list proves
        // nothing about the name and is let through.
        if (!inputs.empty() && std::none_of(inputs.begin(), inputs.end(), [&](const ZavaVid::ModelInputOutput& in) {
                return in.name == inputName;
            })) {
            std::string names;
            for (const ZavaVid::ModelInputOutput& input : inputs)
                names += (names.empty() ? "" : ", ") + input.name;
            refuseModel("the network has no input \"" + inputName + "\" (\"input_name\"); its inputs are " + names);
        }
        // Called while a refusal message is being put together, so the list of names is not built
        // for a model that passes.
        const auto outputsOf = [&] {
            std::string outputs;
            for (const ZavaVid::ModelInputOutput& output : engine->GetOutputs())
                outputs += (outputs.empty() ? "" : ", ") + output.name;
            return outputs;
        };
        // Table mode has one output to look for. outputGroups is empty then, because parseConfig
        // refuses a table given together with layer lists.
        if (tableMode) {
            if (!results.count(tableLayer))
                refuseModel("the network gives no output \"" + tableLayer + "\" of " + expectedTableShape() +
                            "; its outputs are " + outputsOf());
            return;
        }
        for (std::size_t scale = 0; scale < outputGroups.size(); ++scale)
            for (int kind = 0; kind < LAYER_KINDS; ++kind) {
                if (results.count(outputName(scale, kind)))
                    continue;
                refuseModel("the network gives no output \"" + outputName(scale, kind) + "\" of " +
                            expectedShape(scale, kind) + "; its outputs are " + outputsOf());
            }
    }

    // Runs once per registration, on the network just loaded. Running it shows the real output
    // sizes, which the names checked before the load cannot.
    void checkOutputs() {
        // One float per pixel and channel: an input side of 224 gives 224 x 224 x 3 = 150528
        // values. The vector lives to the end of the function, so the pointer wrapped below stays
        // valid while Predict runs.
        const std::vector<float> blank(
            static_cast<std::size_t>(modelInputSize) * static_cast<std::size_t>(modelInputSize) * 3, 0.0f);
        ZavaVid::Tensor tensor =
            ZavaVid::Tensor::Wrap({modelInputSize, modelInputSize, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC},
                                  const_cast<float*>(blank.data()));
        ZavaVid::TensorMap outputs = network->Predict(tensor, true);
        if (tableMode) {
            const auto found = outputs.find(tableLayer);
            if (found == outputs.end())
                refuseModel("the network gives no output \"" + tableLayer + "\" of " + expectedTableShape());
            const ZavaVid::TensorShape& s = found->second.GetShape();
            // Only the total number of values is compared, so the same count spread differently
            // over width, height and channels is accepted. The factors are widened before
            // multiplying so that the product is not formed in int.
            const std::uint64_t held = static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.height) *
                                       static_cast<std::uint64_t>(s.channels) * static_cast<std::uint64_t>(s.batch);
            if (held != static_cast<std::uint64_t>(table.anchorCount()) * static_cast<std::uint64_t>(table.values))
                refuseModel("output \"" + tableLayer + "\" is " + std::to_string(s.width) + " x " +
                            std::to_string(s.height) + " x " + std::to_string(s.channels) +
                            " (width x height x channels), expected " + expectedTableShape());
            return;
        }
        for (std::size_t scale = 0; scale < outputGroups.size(); ++scale)
            for (int kind = 0; kind < LAYER_KINDS; ++kind) {
                const std::string& name = outputName(scale, kind);
                const std::string expected = expectedShape(scale, kind);
                const auto found = outputs.find(name);
                if (found == outputs.end())
                    refuseModel("the network gives no output \"" + name + "\" of " + expected);
                const ZavaVid::TensorShape& s = found->second.GetShape();
                // With a grid of 28 and 4 anchors this is 28 x 28 x 4 = 3136 times the width of
                // the kind. The grid, the anchor count and the layer lists all have to agree with
                // the model for it to match.
                const std::uint64_t values =
                    static_cast<std::uint64_t>(gridSizes[scale]) * static_cast<std::uint64_t>(gridSizes[scale]) *
                    static_cast<std::uint64_t>(anchorsNumber) * static_cast<std::uint64_t>(OUTPUT_WIDTHS[kind]);
                const std::uint64_t held = static_cast<std::uint64_t>(s.width) * static_cast<std::uint64_t>(s.height) *
                                           static_cast<std::uint64_t>(s.channels) * static_cast<std::uint64_t>(s.batch);
                if (held != values)
                    refuseModel("output \"" + name + "\" is " + std::to_string(s.width) + " x " +
                                std::to_string(s.height) + " x " + std::to_string(s.channels) +
                                " (width x height x channels), expected " + expected);
            }
    }

    bool Detect(const cv::Mat& frame) {
        // A refused load keeps its network (registration is not tried again),
        // but there is nothing to run.
        if (!network || !modelLoaded)
            return false;
        // The change to the converted model happens at most once and between frames, before this
        // frame's Predict. modelState is set before the load, so if loading the converted file
        // throws, later frames do not try it again.
        if (useCoreML && modelConverter && modelState == 1 && conversionParams &&
            modelConverter->GetStatus(*conversionParams) == Utility::ConversionStatus::Converted) {
            modelState = 2;
            network->LoadModel(modelConverter->GetConvertedModelFilePath(*conversionParams), ZavaVid::Backend::CoreML,
                               inputName, outputLayerNames);
        }

        cv::Mat rgb;
        // Drops the alpha channel and leaves the order of the colours as it is in the frame; the
        // network input has three channels.
        cv::cvtColor(frame, rgb, cv::COLOR_BGRA2BGR);
        // The old list is replaced only after detectOn returns. If this first look throws,
        // detections still holds the hands of the previous frame.
        detections = detectOn(rgb, 1.0f);
        // The palm network misses a palm too large for its anchors (a hand filling the frame):
        // with none found, the frame is looked at again shrunk into a black square.
        if (detections.empty() && zoomOut > 1.0f)
            detections = detectOn(rgb, zoomOut);
        return !detections.empty();
    }

    // The hands on the frame placed in a square `zoom` times its longer side (edges replicated
    // at 1, black beyond the frame otherwise).
    std::vector<ObjectInfo> detectOn(const cv::Mat& rgb, float zoom) {
        // The ratios are the share of the square's side that the frame covers. A 1280x720 frame at
        // zoom 1 gives a side of 1280 and ratios 1 and 0.5625; at zoom 2 the side is 2560 and they
        // are 0.5 and 0.28125.
        const int rows = rgb.rows, cols = rgb.cols;
        const int longest = static_cast<int>(std::lround(static_cast<float>(std::max(rows, cols)) * zoom));
        widthRatio = static_cast<float>(cols) / static_cast<float>(longest);
        heightRatio = static_cast<float>(rows) / static_cast<float>(longest);
        cv::Mat square;
        if (zoom > 1.0f) {
            // The halves are rounded down and the right and bottom borders take the rest, so an
            // odd difference still fills the square: 721 rows in a side of 2560 get 919 rows above
            // and 920 below.
            const int top = (longest - rows) / 2, left = (longest - cols) / 2;
            cv::copyMakeBorder(rgb, square, top, longest - rows - top, left, longest - cols - left, cv::BORDER_CONSTANT,
                               cv::Scalar::all(0));
        } else {
            // Padding goes to the right and the bottom alone, so the frame's corner stays at the
            // origin and the offsets below are 0.
            cv::copyMakeBorder(rgb, square, 0, longest - rows, 0, longest - cols, cv::BORDER_REPLICATE);
        }
        // Uses the same integer halving as the border above, so the offset matches where the frame
        // was really placed. For 1280x720 at zoom 2 the offsets are 640 / 2560 = 0.25 and 920 /
        // 2560, about 0.359.
        const float offsetX =
            zoom > 1.0f ? static_cast<float>((longest - cols) / 2) / static_cast<float>(longest) : 0.0f;
        const float offsetY =
            zoom > 1.0f ? static_cast<float>((longest - rows) / 2) / static_cast<float>(longest) : 0.0f;
        cv::Mat resized, input;
        // With "area" the first look shrinks by area: sampled, a 1280x720 frame's hand (a fifth of
        // its pixels reaching the palm network's input) is another picture than the same frame's at
        // 640x360, and its palm box another. The zoomed-out look is for a palm too large for the
        // anchors, which sampling keeps.
        const bool byArea = shrinkByArea && zoom <= 1.0f && longest > modelInputSize;
        cv::resize(square, resized, cv::Size(modelInputSize, modelInputSize), 0, 0,
                   byArea ? cv::INTER_AREA : cv::INTER_LINEAR);
        // Multiplies by the factor the mean was multiplied by in RegisterModel; the two have to
        // stay in step. The conversion writes to a newly allocated matrix, whose rows follow each
        // other without gaps, as a plain data pointer requires.
        resized.convertTo(input, CV_32F, static_cast<double>(inputScale));

        // OpenCV stores pixels row by row with their channels side by side, which is the NHWC
        // order named here. The input matrix stays in scope until Predict has returned.
        ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap({modelInputSize, modelInputSize, 3, 1},
                                                       {ZavaVid::Float32, ZavaVid::NHWC}, input.data);
        ZavaVid::TensorMap outputs = network->Predict(tensor, true);
        const ZavaVid::TensorFormat nhwc{ZavaVid::Float32, ZavaVid::NHWC};
        // The decoders read raw floats in NHWC order, so an output in any other format is
        // converted first. This is done on each run because the backend may have changed since
        // registration.
        for (const std::string& name : outputLayerNames) {
            const auto found = outputs.find(name);
            if (found == outputs.end())
                refuse("the network gave no output \"" + name + "\"");
            if (!(found->second.GetFormat() == nhwc))
                found->second = ZavaVid::Tensor::ConvertToFormat(found->second, nhwc);
        }

        std::vector<ObjectInfo> candidates;
        if (tableMode) {
            const ZavaVid::Tensor& t = outputs.at(tableLayer);
            // Checked again before the raw pointer is read: checkOutputs saw the network loaded at
            // registration, not the converted one that may have replaced it.
            if (t.GetByteSize() != table.anchorCount() * static_cast<std::size_t>(table.values) * sizeof(float))
                refuse("output \"" + tableLayer + "\" does not hold " + expectedTableShape());
            decodeHandTable(
                reinterpret_cast<const float*>(t.GetData()), table, detectionThreshold, [] { return std::rand(); },
                candidates);
        }
        // Makes no pass in table mode, where outputGroups is empty, so candidates come from one of
        // the two decoders and not from both.
        for (std::size_t scale = 0; scale < outputGroups.size(); ++scale) {
            HandScaleGeometry geometry{gridSizes[scale], anchorsNumber, anchorScales[scale].first,
                                       anchorScales[scale].second};
            // Filled in the order of LAYER_LISTS, which is also the order in which
            // HandScaleOutputs is initialised below.
            const float* data[LAYER_KINDS];
            for (int kind = 0; kind < LAYER_KINDS; ++kind) {
                const std::string& name =
                    outputLayerNames[static_cast<std::size_t>(outputGroups[scale][static_cast<std::size_t>(kind)])];
                const ZavaVid::Tensor& t = outputs.at(name);
                const std::uint64_t expected = static_cast<std::uint64_t>(geometry.gridSize) *
                                               static_cast<std::uint64_t>(geometry.gridSize) *
                                               static_cast<std::uint64_t>(geometry.anchors) *
                                               static_cast<std::uint64_t>(OUTPUT_WIDTHS[kind]) * sizeof(float);
                // The decoder gets bare pointers without lengths, so the byte size has to match
                // the geometry before any of them is handed over.
                if (t.GetByteSize() != expected)
                    refuse("output \"" + name + "\" does not hold \"shapes\" x \"anchors_number\" anchors");
                data[kind] = reinterpret_cast<const float*>(t.GetData());
            }
            decodeHandScale(
                HandScaleOutputs{data[0], data[1], data[2], data[3], data[4], data[5]}, geometry, detectionThreshold,
                poseThresholds, [] { return std::rand(); }, candidates);
        }
        // Moves the origin from the square's corner to the frame's. At zoom 2 a 1280-pixel-wide
        // frame covers 0.25 to 0.75 of the square, and 0 to 0.5 afterwards, which is the 0 to
        // widthRatio that goes with the next call. At zoom 1 nothing moves.
        for (ObjectInfo& candidate : candidates) {
            candidate.box.x -= offsetX;
            candidate.box.y -= offsetY;
        }
        // Has to come before the grouping, which works out each hand's size from its box and so
        // needs the box in its final units.
        fitBoxesToImage(candidates, widthRatio, heightRatio);
        groupObjectsNMS(candidates, scoreThreshold, eta, nmsThreshold, topCount);
        return candidates;
    }

    std::unordered_set<std::string> objectTypes;
    std::vector<ObjectInfo> detections;
    // Must be in lower case, since configured names are lowered before they are compared with this
    // list. GetSupportedLabels returns a reference to it.
    std::vector<std::string> supportedLabels{"hand"};
    // Non-null from the first registration attempt on, whether or not that attempt succeeded;
    // modelLoaded tells the two apart.
    std::unique_ptr<ZavaVid::ZavaVid> network;
    bool modelLoaded = false;
    int anchorsNumber = 4;
    // Side of the square network input in pixels, from 1 to MAX_INPUT_SIZE once a configuration
    // has been parsed.
    int modelInputSize = 224;
    std::vector<float> meanPixel{123.0f, 117.0f, 104.0f};
    // Handed to the decoders. scoreThreshold is a second limit, applied to the decoded candidates
    // in groupObjectsNMS.
    float detectionThreshold = 0.7f;
    float scoreThreshold = 0.0f;
    float eta = 0.0f;
    float nmsThreshold = 0.0f;
    // 0 keeps no candidate at all, and that is the value when "top_cnt" is not configured. A
    // negative value sets no limit.
    int topCount = 0;
    // Both ratios are rewritten by each detectOn call, so after a second look they describe the
    // zoomed-out square.
    float widthRatio = 1.0f;
    float heightRatio = 1.0f;
    // "zoom_out": the second look's square side over the frame's longer one; 1: none.
    float zoomOut = 1.0f;
    // The six lists one after another, each with one name per scale, or the table layer alone in
    // table mode.
    std::vector<std::string> outputLayerNames;
    // Cells along one side of the grid, in the order of the scales. It may be longer than the
    // number of scales; the surplus is not used for decoding.
    std::vector<int> gridSizes;
    std::vector<float> poseThresholds;
    // Indexed by scale, then by kind in the order of LAYER_LISTS; the values are positions in
    // outputLayerNames.
    std::vector<std::vector<int>> outputGroups;
    // For each scale, the anchor widths and the anchor heights, with at least anchorsNumber
    // entries in both.
    std::vector<std::pair<std::vector<float>, std::vector<float>>> anchorScales;
    std::shared_ptr<JsonFileReader> config;
    std::string modelFileName = "htssd.v0.dnn";
    std::string inputName = DEFAULT_INPUT_NAME;
    float inputScale = 1.0f;
    // "input_resize" "area": a frame larger than the input is shrunk by area, not bilinearly.
    bool shrinkByArea = false;
    // One table of anchor rows in input pixels in place of six outputs a scale.
    bool tableMode = false;
    std::string tableLayer;
    // Filled by parseDecoding in table mode; the other mode leaves it alone.
    HandTableGeometry table;
    bool useCoreML = true;
    // 0 before registration, 1 while the DarIDO network runs, 2 once the change to the converted
    // model has begun.
    int modelState = 0;
    // Kept after registration because Detect uses the same parameters to ask for the conversion's
    // status and for the path of its result.
    std::unique_ptr<Utility::ZavaVidModelConverter::Params> conversionParams;
    // May be null; the network then stays on the backend it was loaded with.
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;

private:
    void parseConfig(const JsonFileReader& reader) {
        modelFileName = jsonReaderGetString(reader, "model", "htssd.v0.dnn");
        if (!isModelPathInsideFolder(modelFileName))
            refuse("\"model\" \"" + modelFileName + "\" is no file inside the model folder");
        modelInputSize = jsonReaderGetInt(reader, "model_input_size", 224);
        // Checked before parseDecoding runs, which derives the table's grid sizes from this value.
        if (modelInputSize < 1 || modelInputSize > Bounds::MAX_INPUT_SIZE)
            refuse("\"model_input_size\"" + between(1, Bounds::MAX_INPUT_SIZE));
        detectionThreshold = jsonReaderGetFloat(reader, "detection_threshold", 0.7f);
        anchorsNumber = jsonReaderGetInt(reader, "anchors_number", 4);
        gridSizes = jsonReaderGetIntVector(reader, "shapes", {});
        poseThresholds = jsonReaderGetFloatVector(reader, "pose_thresholds", {});
        // The current value serves as the default, and platforms without CoreML turn the option
        // off whatever the configuration says.
        useCoreML = jsonReaderGetBool(reader, "enable_coreml", useCoreML) && ZavaVid::DoesSupportCoreML();
        meanPixel = jsonReaderGetFloatVector(reader, "mean_pixel", {123.0f, 117.0f, 104.0f});
        inputName = jsonReaderGetString(reader, "input_name", DEFAULT_INPUT_NAME);
        inputScale = jsonReaderGetFloat(reader, "input_scale", 1.0f);
        if (inputName.empty())
            refuse("\"input_name\" is empty");
        // Written as a negated comparison so that NaN is refused too. Infinity passes the first
        // test and is caught by the second.
        if (!(inputScale > 0.0f) || !std::isfinite(inputScale))
            refuse("\"input_scale\" is not a positive number");
        const std::string resize = jsonReaderGetString(reader, "input_resize", "bilinear");
        if (resize != "bilinear" && resize != "area")
            refuse("\"input_resize\" is \"" + resize + "\", not \"bilinear\" or \"area\"");
        shrinkByArea = resize == "area";
        // Has to run before the layer lists are evaluated below, because it sets tableMode and
        // tableLayer.
        parseDecoding(reader);
        zoomOut = jsonReaderGetFloat(reader, "zoom_out", 1.0f);
        // NaN fails both comparisons and is therefore refused along with values out of range.
        if (!(zoomOut >= 1.0f && zoomOut <= Bounds::MAX_ZOOM_OUT))
            refuse("\"zoom_out\" is not between 1 and " + std::to_string(static_cast<int>(Bounds::MAX_ZOOM_OUT)));
        const JsonFileReader nms = jsonReaderChild(reader, "nms");
        eta = jsonReaderGetFloat(nms, "eta", 0.0f);
        scoreThreshold = jsonReaderGetFloat(nms, "score_threshold", 0.0f);
        nmsThreshold = jsonReaderGetFloat(nms, "nms_threshold", 0.0f);
        const float top = jsonReaderGetFloat(nms, "top_cnt", 0.0f);
        // Negative keeps every hand; only a count no int holds is refused, before the
        // conversion that would be undefined for it.
        if (!std::isfinite(top) || std::fabs(top) > Bounds::MAX_TOP_COUNT)
            refuse("\"nms\" / \"top_cnt\"" + between(static_cast<long long>(-Bounds::MAX_TOP_COUNT),
                                                     static_cast<long long>(Bounds::MAX_TOP_COUNT)));
        // The fraction is cut off towards zero: 2.9 becomes 2, and -0.5 becomes 0, which keeps
        // nothing, unlike -1, which keeps every hand.
        topCount = static_cast<int>(top);

        // Without the key the anchor lists stay as they were. If they are too few for the
        // configured scales, checkConsistency refuses the configuration.
        if (::OE::Detail::jsonMember(reader, "anchor_scales")) {
            anchorScales.clear();
            // Read as a list: an object or a number, for the list or an entry, gives the JSON
            // library's type error.
            for (const nlohmann::json& entry :
                 reader.GetJsonReader().at("anchor_scales").get<std::vector<nlohmann::json>>()) {
                if (entry.is_array() && entry.size() < 2)
                    refuse("\"anchor_scales\" entries need a list of widths and a list of heights");
                // Elements after the second are ignored. The lengths are not compared here, since
                // checkConsistency measures both lists against "anchors_number".
                anchorScales.emplace_back(entry.at(0).get<std::vector<float>>(), entry.at(1).get<std::vector<float>>());
            }
        }

        outputLayerNames.clear();
        // The first list sets the length and the other five must match it. The grouping below
        // relies on this, as it finds a scale's outputs by stepping a fixed distance through the
        // joined list.
        std::size_t perList = 0;
        for (int kind = 0; kind < LAYER_KINDS; ++kind) {
            const std::vector<std::string> names = jsonReaderGetVector(reader, LAYER_LISTS[kind], {});
            if (kind > 0 && names.size() != perList)
                refuse(std::string("\"") + LAYER_LISTS[kind] + "\" is not as long as \"cls_layers\"");
            perList = names.size();
            outputLayerNames.insert(outputLayerNames.end(), names.begin(), names.end());
        }

        // "Hand" and "HAND" both count as "hand". An unknown label is logged and skipped, so it
        // does not stop the setup. The lambda takes unsigned char because std::tolower is
        // undefined for negative values other than EOF.
        for (std::string name : jsonReaderGetVector(reader, "objects", {})) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (std::find(supportedLabels.begin(), supportedLabels.end(), name) != supportedLabels.end())
                objectTypes.insert(name);
            else
                OE_LOG(LogLevel::ERROR, "%s",
                       formatToStringWithArg("HandDetector: object of type %s not supported by this detector \n",
                                             name.c_str()));
        }

        // Two scales give 12 names and groups = 2, so scale 0 gets positions 0, 2, 4, 6, 8, 10 and
        // scale 1 gets 1, 3, 5, 7, 9, 11. With no names the outer loop does not run, so the inner
        // step is never 0.
        const std::size_t groups = outputLayerNames.size() / LAYER_KINDS;
        outputGroups.assign(groups, {});
        for (std::size_t i = 0; i < groups; ++i)
            for (std::size_t index = i; index < outputLayerNames.size(); index += groups)
                outputGroups[i].push_back(static_cast<int>(index));

        // Runs in both modes. In table mode without layer lists the count is 0, and just the
        // checks that do not depend on scales apply.
        checkConsistency(groups);
        if (tableMode) {
            if (groups > 0)
                refuse("\"table_layer\" takes the place of the six layer lists, which are given too");
            // With the table as the single output name, loading and the format conversion in
            // detectOn need no special case for this mode.
            outputLayerNames = {tableLayer};
        }
    }

    // Today's six outputs a scale with two-class logits and sizes relative to
    // anchors ("softmax", "anchor_log"), or one table of anchor rows with a
    // score logit and values in input pixels ("sigmoid", "input_pixels").
    void parseDecoding(const JsonFileReader& reader) {
        // The two settings are read as a pair, and two of their four combinations are accepted.
        // "sigmoid" with "anchor_log", for example, leaves tableMode false while the activation
        // test is true, so it is refused.
        const std::string activation = jsonReaderGetString(reader, "score_activation", "softmax");
        const std::string coding = jsonReaderGetString(reader, "box_coding", "anchor_log");
        if (activation != "softmax" && activation != "sigmoid")
            refuse("\"score_activation\" is \"" + activation + "\", not \"softmax\" or \"sigmoid\"");
        if (coding != "anchor_log" && coding != "input_pixels")
            refuse("\"box_coding\" is \"" + coding + "\", not \"anchor_log\" or \"input_pixels\"");
        tableMode = coding == "input_pixels";
        if (tableMode != (activation == "sigmoid"))
            refuse(
                "\"score_activation\" \"sigmoid\" goes with \"box_coding\" \"input_pixels\" and "
                "\"softmax\" with \"anchor_log\"");
        if (!tableMode)
            return;
        tableLayer = jsonReaderGetString(reader, "table_layer", "");
        if (tableLayer.empty())
            refuse("\"box_coding\" \"input_pixels\" needs the \"table_layer\" output");
        const std::vector<int> strides = jsonReaderGetIntVector(reader, "anchor_stride", {});
        table.anchorsPerCell = jsonReaderGetIntVector(reader, "anchors_per_cell", {});
        // A head is described by the entries at the same position in both lists, so their lengths
        // must agree.
        if (strides.empty() || strides.size() != table.anchorsPerCell.size())
            refuse("\"anchor_stride\" and \"anchors_per_cell\" need one entry a head each");
        // Rules out a division by zero in the grid size below as well as negative anchor counts.
        if (std::any_of(strides.begin(), strides.end(), [](int v) { return v <= 0; }) ||
            std::any_of(table.anchorsPerCell.begin(), table.anchorsPerCell.end(), [](int v) { return v <= 0; }))
            refuse("\"anchor_stride\" and \"anchors_per_cell\" hold values below 1");
        if (modelInputSize <= 0)
            refuse("\"model_input_size\" is not positive");
        if (std::any_of(strides.begin(), strides.end(), [&](int v) { return v > modelInputSize; }))
            refuse("\"anchor_stride\" holds a stride over \"model_input_size\"");
        // Limiting single entries first keeps the sum below small: with a side of at most 1024 and
        // 64 anchors a cell, one head adds at most 1024 x 1024 x 64, about 67 million, which a
        // long long holds easily.
        if (std::any_of(table.anchorsPerCell.begin(), table.anchorsPerCell.end(),
                        [](int v) { return v > Bounds::MAX_ANCHORS_PER_CELL; }))
            refuse("\"anchors_per_cell\" holds a count over " + std::to_string(Bounds::MAX_ANCHORS_PER_CELL));
        table.inputSize = modelInputSize;
        table.gridSizes.clear();
        long long anchors = 0;
        for (std::size_t head = 0; head < strides.size(); ++head) {
            // Division rounded up, so a partly covered last cell counts: side 224 with stride 8
            // gives 28, and with stride 100 gives (224 + 99) / 100 = 3.
            const int grid = (modelInputSize + strides[head] - 1) / strides[head];
            table.gridSizes.push_back(grid);
            anchors += static_cast<long long>(grid) * grid * table.anchorsPerCell[head];
        }
        // The limit itself is allowed: side 1024 with stride 1 and one anchor a cell gives exactly
        // 1048576, while two anchors a cell are refused.
        if (anchors > Bounds::MAX_ANCHORS)
            refuse("\"anchor_stride\" and \"anchors_per_cell\" give " + std::to_string(anchors) + " anchors, over " +
                   std::to_string(Bounds::MAX_ANCHORS));
        const std::vector<int> points = jsonReaderGetIntVector(reader, "keypoints", {0, 2});
        if (points.size() != 2 || points[0] < 0 || points[1] < 0)
            refuse("\"keypoints\" needs the wrist's and the middle finger's key point, from 0");
        // Bounding the points before they are used below keeps the arithmetic small: the highest
        // point, 1023, needs 5 + 2 x 1024 = 2053 values, still under MAX_BOX_VALUES.
        if (points[0] > Bounds::MAX_KEYPOINT || points[1] > Bounds::MAX_KEYPOINT)
            refuse("\"keypoints\"" + between(0, Bounds::MAX_KEYPOINT));
        table.wristPoint = points[0];
        table.middlePoint = points[1];
        table.values = jsonReaderGetInt(reader, "box_values", 0);
        if (table.values > Bounds::MAX_BOX_VALUES)
            refuse("\"box_values\" is over " + std::to_string(Bounds::MAX_BOX_VALUES));
        // A row needs one score, four box values and two coordinates for each key point up to the
        // higher of the two used. The default points 0 and 2 need 5 + 2 x 3 = 11. A missing
        // "box_values" reads as 0 and is refused here.
        if (table.values < 5 + 2 * (std::max(points[0], points[1]) + 1))
            refuse("\"box_values\" is too few for a score, a box and the \"keypoints\"");
        table.boxScale = jsonReaderGetFloat(reader, "box_scale", 1.0f);
        table.boxShift = jsonReaderGetFloat(reader, "box_shift", 0.0f);
        // The scale must be positive and finite, while the shift may be zero or negative as long
        // as it is finite.
        if (!(table.boxScale > 0.0f) || !std::isfinite(table.boxScale) || !std::isfinite(table.boxShift))
            refuse("\"box_scale\" is not positive or \"box_shift\" not a number");
    }

    // The lists must describe every output scale; a lens-supplied file that
    // does not would read past the outputs or the anchor lists.
    void checkConsistency(std::size_t scales) const {
        // More grids than scales are allowed, but the surplus entries have to pass the range
        // checks below as well.
        if (gridSizes.size() < scales)
            refuse("\"shapes\" has fewer entries than the layer lists");
        if (std::any_of(gridSizes.begin(), gridSizes.end(), [](int g) { return g <= 0; }))
            refuse("\"shapes\" holds a grid size below 1");
        if (std::any_of(gridSizes.begin(), gridSizes.end(), [](int g) { return g > Bounds::MAX_GRID_SIZE; }))
            refuse("\"shapes\" holds a grid size over " + std::to_string(Bounds::MAX_GRID_SIZE));
        if (anchorsNumber < 0)
            refuse("\"anchors_number\" is negative");
        if (anchorsNumber > Bounds::MAX_ANCHORS_PER_CELL)
            refuse("\"anchors_number\" is over " + std::to_string(Bounds::MAX_ANCHORS_PER_CELL));
        if (modelInputSize <= 0)
            refuse("\"model_input_size\" is not positive");
        // Without layer lists nothing reads the pose thresholds or the anchor scales, so they may
        // be missing.
        if (scales == 0)
            return;
        if (poseThresholds.size() < POSE_CLASSES)
            refuse("\"pose_thresholds\" needs three values");
        if (anchorScales.size() < scales)
            refuse("\"anchor_scales\" has fewer entries than the layer lists");
        // Both lists of a scale need an entry for each anchor of a cell; longer lists are
        // accepted.
        for (std::size_t i = 0; i < scales; ++i)
            if (anchorScales[i].first.size() < static_cast<std::size_t>(anchorsNumber) ||
                anchorScales[i].second.size() < static_cast<std::size_t>(anchorsNumber))
                refuse("\"anchor_scales\" entry has fewer than \"anchors_number\" widths or heights");
    }

private:
    // Gives HandDetectorInspection access to the private grouping function, which it forwards to
    // further down.
    friend struct HandDetectorInspection;

    // Keeps candidates scoring above `scoreThreshold`, at most `topCount` of them
    // (a negative count keeps all). `eta` < 0 decays the scores of overlapping
    // candidates by exp(o² / eta) and keeps those above `nmsThreshold`; otherwise
    // overlaps above `nmsThreshold` are removed. Each selected box becomes the
    // mean of every kept candidate overlapping it by more than 0.9. The list holds
    // the result in selection order; always returns true.
    static bool groupObjectsNMS(std::vector<ObjectInfo>& objects, float scoreThreshold, float eta, float nmsThreshold,
                                int topCount);
};

bool HandDetector::Impl::groupObjectsNMS(std::vector<ObjectInfo>& objects, float scoreThreshold, float eta,
                                         float nmsThreshold, int topCount) {
    // Pairs of a score and a position in objects. The positions stay valid because objects is not
    // changed until the result replaces it at the end. A score equal to the threshold is dropped.
    std::vector<std::pair<float, int>> candidates;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].score > scoreThreshold)
            candidates.emplace_back(objects[i].score, static_cast<int>(i));
    // nth_element moves the topCount best scores to the front without sorting them, which is
    // enough because the map below does the ordering. Among scores equal at the cut, it is
    // unspecified which ones stay.
    if (topCount >= 0 && static_cast<std::size_t>(topCount) < candidates.size()) {
        const auto cut = candidates.begin() + topCount;
        std::nth_element(candidates.begin(), cut, candidates.end(),
                         [](const auto& l, const auto& r) { return l.first > r.first; });
        candidates.erase(cut, candidates.end());
    }

    // Sorted with the highest score first. The score is the key, so of two candidates with exactly
    // the same score the first one inserted stays and the other cannot be selected, though it
    // still counts in the averaging below.
    ScoreMap remaining;
    for (const auto& [score, index] : candidates)
        remaining.emplace(score, index);

    std::vector<int> selected;
    const bool soft = eta < 0.0f;
    std::vector<std::pair<float, int>> decayed;
    while (!remaining.empty()) {
        // Copied by value, since the next line destroys the map entry it comes from.
        const auto [score, best] = *remaining.begin();
        remaining.erase(remaining.begin());
        selected.push_back(best);
        decayed.clear();
        const cv::Rect_<float>& bestBox = objects[static_cast<std::size_t>(best)].box;
        for (auto it = remaining.begin(); it != remaining.end();) {
            const float overlap = jaccardOverlap(bestBox, objects[static_cast<std::size_t>(it->second)].box);
            if (soft) {
                // With eta -0.5, an overlap of 0.5 and a score of 0.8 this gives exp(-0.5) x 0.8,
                // about 0.49. Without overlap the factor is 1, but the score still has to exceed
                // nmsThreshold to stay.
                const float rescored = std::exp(overlap * overlap / eta) * it->first;
                if (rescored > nmsThreshold)
                    decayed.emplace_back(rescored, it->second);
                // Rescored entries wait in decayed until the pass is over; put back at once, they
                // could land ahead of the iterator and be decayed twice for the same box.
                it = remaining.erase(it);
            } else if (overlap > nmsThreshold) {
                // An overlap exactly at the threshold does not remove the candidate.
                it = remaining.erase(it);
            } else {
                ++it;
            }
        }
        // Back in the map under their new scores, they are sorted again, so the next pick is the
        // best after decay.
        for (const auto& [rescored, index] : decayed)
            remaining.emplace(rescored, index);
    }

    std::vector<ObjectInfo> grouped;
    grouped.reserve(selected.size());
    for (const int index : selected) {
        // Copies the selected candidate, so its score is the one from the decoder, not the decayed
        // one, and everything but the box and the size stays its own.
        ObjectInfo merged = objects[static_cast<std::size_t>(index)];
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        int count = 0;
        // Goes over the candidates left after the score and count limits, including those
        // suppressed above. Two boxes 0.4 wide and equally high, at x 0.10 and 0.11, overlap by
        // 0.39 / 0.41, about 0.95, and average to x 0.105.
        for (const auto& candidate : candidates) {
            const cv::Rect_<float>& box = objects[static_cast<std::size_t>(candidate.second)].box;
            if (jaccardOverlap(merged.box, box) > AVERAGING_OVERLAP) {
                x += box.x;
                y += box.y;
                w += box.width;
                h += box.height;
                ++count;
            }
        }
        // An empty box overlaps nothing, not even itself: it stays as it is.
        if (count > 0) {
            const float n = static_cast<float>(count);
            merged.box = cv::Rect_<float>(x / n, y / n, w / n, h / n);
        }
        // Recomputed because the averaged box may differ from the decoded one: 0.2 wide and 0.4
        // high gives 0.3.
        merged.handSize = (merged.box.width + merged.box.height) * 0.5f;
        grouped.push_back(std::move(merged));
    }
    objects = std::move(grouped);
    return true;
}

bool HandDetectorInspection::groupObjectsNMS(std::vector<ObjectDetector::ObjectInfo>& objects, float scoreThreshold,
                                             float eta, float nmsThreshold, int topCount) {
    return HandDetector::Impl::groupObjectsNMS(objects, scoreThreshold, eta, nmsThreshold, topCount);
}

HandDetector::HandDetector(std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter)
    : impl_(std::make_unique<Impl>(std::move(modelConverter))) {}

// Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
HandDetector::~HandDetector() = default;

void HandDetector::SetupConfig(std::shared_ptr<JsonFileReader> config) {
    if (impl_)
        impl_->SetupConfig(std::move(config));
}

// The second argument is ignored. Refusals thrown while loading pass through to the caller.
bool HandDetector::RegisterModel(const std::shared_ptr<FileFactory>& fileFactory, bool) {
    return impl_ ? impl_->RegisterModel(fileFactory) : false;
}

// The camera is ignored; the frame alone decides the result. True means that at least one hand was
// found.
bool HandDetector::Detect(const Camera&, const cv::Mat& frame) { return impl_ ? impl_->Detect(frame) : false; }

// Returns a copy, so the caller's list does not change with the next Detect.
std::vector<ObjectDetector::ObjectInfo> HandDetector::GetDetections() const {
    return impl_ ? impl_->detections : std::vector<ObjectInfo>{};
}

// The reference points into the implementation object and is valid no longer than the detector.
const std::vector<std::string>& HandDetector::GetSupportedLabels() const { return impl_->supportedLabels; }

}  // namespace OE::ObjectDetector
