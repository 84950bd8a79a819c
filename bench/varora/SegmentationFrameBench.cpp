// One segmentation frame with the models folder's person segmentation at
// 640x360, 1280x720 and 1920x1080, both sides starting from the camera's BGR
// frame inside the timing, one thread each, interleaved:
// - ours: the frame brought to the guided filter's working size (short side
//   360) and made grey, the system's synchronous Update (the network at its
//   short side 256, 480x256 for 16:9) and the person mask through the fast
//   guided filter (coefficients at a quarter of the working size);
// - peer: OpenCV's dnn on the same graph at the same network size (its
//   whole-picture average poolings made global and its fixed upsampling sizes
//   scaled, as our conversion runs them), the scores brought to the working
//   size and the fast guided filter written with OpenCV's box filters (its
//   coefficients at a quarter of the working size, as ours).
// The masks are compared too: "iou_<picture>" is the IoU (at half) of ours
// against the peer on four pictures of people, "iou_min" the lowest. They
// differ where our mask steps differ from the bare filter (the mask eroded at
// twice the network's size before filtering, the soft edge's thresholds
// after), most on small figures (messi5, vtest). The frame's budget is a 30 Hz
// camera's 33.3 ms. Skipped without the models (tools/fetch-models.sh,
// tools/convert-models.sh).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"

namespace {

constexpr double BUDGET_MS = 1000.0 / 30.0;
constexpr int GUIDED_SHORT_SIDE = 360;  // the tracker's default guided-filter working size
constexpr int GUIDED_RATIO = 4;
constexpr int GUIDED_RADIUS = 15;
constexpr double GUIDED_EPSILON = 6.5025;
constexpr int TRAINED_SIDE = 256;
constexpr const char* DATA = "/usr/share/doc/opencv-doc/examples/data/";

cv::Size paddedSize(cv::Size frame, int shortSide, int multiple) {
    const auto up = [multiple](int v) { return (v + multiple - 1) / multiple * multiple; };
    if (frame.height < frame.width)
        return {up(shortSide * frame.width / frame.height), shortSide};
    return {shortSide, up(shortSide * frame.height / frame.width)};
}

void setInts(tensorflow::NodeDef& node, const std::vector<int>& values) {
    tensorflow::TensorProto& t = *(*node.mutable_attr())["value"].mutable_tensor();
    t.clear_int_val();
    std::string bytes(values.size() * sizeof(int), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    t.set_tensor_content(bytes);
}

// The graph at a network input of `size`: each AvgPool (its window the whole
// feature map at the trained 256x256) becomes a Mean over height and width,
// each ResizeBilinear's constant size is scaled with the input, and the
// placeholder declares the new size.
tensorflow::GraphDef atSize(tensorflow::GraphDef graph, cv::Size size) {
    std::vector<std::string> sizeConstants;
    for (tensorflow::NodeDef& node : *graph.mutable_node()) {
        if (node.op() == "AvgPool") {
            const std::string input = node.input(0);
            node.set_op("Mean");
            node.clear_input();
            node.add_input(input);
            node.add_input(node.name() + "/axes");
            auto& attr = *node.mutable_attr();
            attr.erase("ksize");
            attr.erase("strides");
            attr.erase("padding");
            attr.erase("data_format");
            attr["keep_dims"].set_b(true);
            attr["Tidx"].set_type(tensorflow::DT_INT32);
        } else if (node.op() == "ResizeBilinear") {
            sizeConstants.push_back(node.input(1));
        } else if (node.op() == "Placeholder") {
            auto& shape = *(*node.mutable_attr())["shape"].mutable_shape();
            if (shape.dim_size() == 4) {
                shape.mutable_dim(1)->set_size(size.height);
                shape.mutable_dim(2)->set_size(size.width);
            }
        }
    }
    const int count = graph.node_size();
    for (int i = 0; i < count; ++i) {
        const tensorflow::NodeDef& node = graph.node(i);
        if (node.op() != "Mean" || node.input_size() != 2)
            continue;
        tensorflow::NodeDef& axes = *graph.add_node();
        axes.set_name(graph.node(i).name() + "/axes");
        axes.set_op("Const");
        (*axes.mutable_attr())["dtype"].set_type(tensorflow::DT_INT32);
        tensorflow::TensorProto& t = *(*axes.mutable_attr())["value"].mutable_tensor();
        t.set_dtype(tensorflow::DT_INT32);
        t.mutable_tensor_shape()->add_dim()->set_size(2);
        setInts(axes, {1, 2});
    }
    for (tensorflow::NodeDef& node : *graph.mutable_node()) {
        if (std::find(sizeConstants.begin(), sizeConstants.end(), node.name()) == sizeConstants.end())
            continue;
        const tensorflow::TensorProto& t = node.attr().at("value").tensor();
        int hw[2] = {0, 0};
        if (t.int_val_size() == 2) {
            hw[0] = t.int_val(0);
            hw[1] = t.int_val(1);
        } else {
            std::memcpy(hw, t.tensor_content().data(), sizeof hw);
        }
        setInts(node, {hw[0] * size.height / TRAINED_SIDE, hw[1] * size.width / TRAINED_SIDE});
    }
    return graph;
}

struct Peer {
    cv::dnn::Net net;
    cv::Size networkSize, guidedSize;

    cv::Mat mask(const cv::Mat& frame) {
        const cv::Mat blob = cv::dnn::blobFromImage(frame, 1.0 / 255, networkSize, cv::Scalar(), true, false);
        net.setInput(blob);
        cv::Mat scores = net.forward();
        const cv::Mat probability(networkSize.height, networkSize.width, CV_32F, scores.ptr<float>());
        cv::Mat working, grey;
        cv::resize(probability, working, guidedSize);
        working.convertTo(working, CV_32F, 255);
        cv::resize(frame, grey, guidedSize, 0, 0, cv::INTER_AREA);
        cv::cvtColor(grey, grey, cv::COLOR_BGR2GRAY);
        grey.convertTo(grey, CV_32F);
        return fastGuidedFilter(grey, working);
    }

    // The fast guided filter (He and Sun): the linear coefficients found at a
    // quarter of the size, scaled up and applied to the full-size guide.
    static cv::Mat fastGuidedFilter(const cv::Mat& guide, const cv::Mat& mask) {
        const cv::Size quarter(guide.cols / GUIDED_RATIO, guide.rows / GUIDED_RATIO);
        const cv::Size box(2 * (GUIDED_RADIUS / GUIDED_RATIO) + 1, 2 * (GUIDED_RADIUS / GUIDED_RATIO) + 1);
        cv::Mat i, p, meanI, meanP, corrI, corrIp, a, b, bigA, bigB, out;
        cv::resize(guide, i, quarter, 0, 0, cv::INTER_AREA);
        cv::resize(mask, p, quarter, 0, 0, cv::INTER_AREA);
        cv::boxFilter(i, meanI, CV_32F, box);
        cv::boxFilter(p, meanP, CV_32F, box);
        cv::boxFilter(i.mul(i), corrI, CV_32F, box);
        cv::boxFilter(i.mul(p), corrIp, CV_32F, box);
        const cv::Mat variance = corrI - meanI.mul(meanI), covariance = corrIp - meanI.mul(meanP);
        cv::divide(covariance, variance + GUIDED_EPSILON, a);
        b = meanP - a.mul(meanI);
        cv::boxFilter(a, a, CV_32F, box);
        cv::boxFilter(b, b, CV_32F, box);
        cv::resize(a, bigA, guide.size());
        cv::resize(b, bigB, guide.size());
        cv::Mat q = bigA.mul(guide) + bigB;
        q.convertTo(out, CV_8U);
        return out;
    }
};

struct Ours {
    std::unique_ptr<OE::Segmentation::System> system;
    cv::Size inputSize;
    cv::Mat colour, grey;

    cv::Mat mask(const cv::Mat& frame) {
        if (frame.size() == inputSize)
            colour = frame;
        else
            cv::resize(frame, colour, inputSize, 0, 0, cv::INTER_AREA);
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        system->Update(colour, grey);
        return system->GetMask("person");
    }
};

std::unique_ptr<OE::Segmentation::System> makeSystem(const std::string& engine, cv::Size frame) {
    OE::Segmentation::System::GlobalParams params;
    params.runSystemAsync = false;
    params.opticalFlowEnabled = false;
    params.opticalFlowSkippingEnabled = false;
    params.imageWidth = frame.width;
    params.imageHeight = frame.height;
    params.guidedFilterUsed = true;
    params.guidedFilterResizeDim = GUIDED_SHORT_SIDE;
    params.inputSizeIndex = 0;
    auto system = std::make_unique<OE::Segmentation::System>(params);
    system->Init(params, std::make_shared<OE::SystemFileFactory>(engine), "selfie-segmentation.json");
    OE::Segmentation::System::MaskParams mask;
    mask.guidedFilterEnabled = true;
    mask.guidedFilterRadius = GUIDED_RADIUS;
    mask.guidedFilterEpsilon = GUIDED_EPSILON;
    mask.guidedFilterScaleRatio = GUIDED_RATIO;
    system->RegisterMaskLabelWithParams({"person"}, {mask});
    return system;
}

double iou(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat x = a >= 128, y;
    cv::resize(b, y, a.size());
    y = y >= 128;
    const int joined = cv::countNonZero(x | y);
    return joined == 0 ? 1.0 : cv::countNonZero(x & y) / static_cast<double>(joined);
}

struct Picture {
    std::string name;
    cv::Mat pixels;
};

std::vector<Picture> peoplePictures() {
    std::vector<Picture> out;
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"messi5", std::string(DATA) + "messi5.jpg"},
                                     {"face_swapped", "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"},
                                     {"astronaut", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"}}) {
        cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        if (!picture.empty())
            out.push_back({name, picture});
    }
    cv::VideoCapture video(std::string(DATA) + "vtest.avi");
    cv::Mat frame;
    if (video.read(frame))
        out.push_back({"vtest", frame.clone()});
    return out;
}

void BM_SegmentationFrameWithGuidedFilter(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string models = BV::Utils::getModelsPath();
    const std::string engine = models + "engine";
    const std::string json = models + "human-models-3.0.4/models/selfie.json";
    if (!std::filesystem::exists(engine + "/selfie-segmentation.json") || !std::filesystem::exists(json)) {
        state.SkipWithError("no person segmentation in the models folder: tools/convert-models.sh writes it");
        return;
    }
    const std::vector<Picture> pictures = peoplePictures();
    if (pictures.empty()) {
        state.SkipWithError("no opencv-doc messi5.jpg");
        return;
    }
    Ours ours{makeSystem(engine, size), {}, {}, {}};
    if (!ours.system->IsSystemAvailable()) {
        state.SkipWithError("the person segmentation did not load");
        return;
    }
    const auto [inputWidth, inputHeight] = ours.system->GetSystemInputSize();
    ours.inputSize = {inputWidth, inputHeight};
    Peer peer;
    peer.networkSize = paddedSize(size, TRAINED_SIDE, 32);
    peer.guidedSize = ours.inputSize;
    const std::string bytes =
        atSize(ZavaVid::ModelConversion::GraphModel::ReadFile(json), peer.networkSize).SerializeAsString();
    peer.net = cv::dnn::readNetFromTensorflow(bytes.data(), bytes.size());
    peer.net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    peer.net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);

    double worst = 1.0;
    for (const Picture& picture : pictures) {
        cv::Mat frame;
        cv::resize(picture.pixels, frame, size, 0, 0, cv::INTER_AREA);
        // A fresh system per picture: a still frame's mask is its own.
        Ours fresh{makeSystem(engine, size), ours.inputSize, {}, {}};
        const double agreement = iou(fresh.mask(frame).clone(), peer.mask(frame));
        state.counters["iou_" + picture.name] = agreement;
        worst = std::min(worst, agreement);
    }

    cv::Mat frame;
    cv::resize(pictures.front().pixels, frame, size, 0, 0, cv::INTER_AREA);
    state.SetLabel("ours: to " + std::to_string(ours.inputSize.width) + "x" + std::to_string(ours.inputSize.height) +
                   " and grey, Update (network " + std::to_string(peer.networkSize.width) + "x" +
                   std::to_string(peer.networkSize.height) + "), fast guided filter at 1/4; peer: blobFromImage, " +
                   "cv::dnn at the same size, OpenCV box filters' fast guided filter at 1/4 of the same working size");
    cv::Mat mask;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { mask = ours.mask(frame); }); },
        [&] { return BenchSupport::secondsOf([&] { mask = peer.mask(frame); }); });
    state.counters["budget_ms"] = BUDGET_MS;
    state.counters["iou_min"] = worst;
}
BENCHMARK(BM_SegmentationFrameWithGuidedFilter)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
