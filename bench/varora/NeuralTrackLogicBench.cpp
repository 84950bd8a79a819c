// One track's crop (the whole frame scaled, then a view and a border) against
// cv::warpAffine of the same region alone; and one Update of a two-track
// neural logic against the two bare tracker predictions it makes. Each pair
// runs alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

using namespace OE::ObjectTracker2D;

// Builds a logic from an in-memory package, with the track limit written over the package's own
// configuration. Returns null when Setup fails.
std::shared_ptr<NeuralTrackLogicBase> makeLogic(int frameSide, int maxTracks, Fixtures::DotPackage& package) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    nlohmann::json document = package.config();
    document["max_track_object_count"] = maxTracks;
    package.AddTo(*files, document);
    auto system = std::make_shared<SystemConfig>();
    system->jsonReader = std::make_shared<OE::JsonFileReader>(document);
    system->frameWidth = frameSide;
    system->frameHeight = frameSide;
    // Keeps the work inside the Update call, so that a clock around the call covers it.
    system->runAsync = false;
    auto logic = std::make_shared<NeuralTrackLogicBase>();
    if (!logic->Setup(files, system, OE::TargetDeviceClass(2), ""))
        return nullptr;
    return logic;
}

void BM_TrackCropVsWarpAffine(benchmark::State& state) {
    Fixtures::DotPackage package(720);
    const auto logic = makeLogic(720, 1, package);
    cv::Mat frame(720, 1280, CV_8UC4);
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
    // In fractions of the frame: on 1280x720 this is a box of 192x144 pixels with its corner at
    // (512, 216).
    const cv::Rect_<float> box(0.4f, 0.3f, 0.15f, 0.2f);
    const int side = Fixtures::DotPackage::CROP_SIDE;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::Mat crop = logic->PreprocessTrack(frame, box, {0, -1, 0}, nullptr);
                benchmark::DoNotOptimize(crop.data);
            });
        },
        [&] {
            // The same region mapped straight onto the crop.
            const cv::Rect_<float> region = logic->CropRegion();
            // The region is also in fractions, so it is first turned into pixels. For example, a
            // region 0.25 wide covers 320 pixels, and a crop side of 160 would give sx = 0.5. With
            // region.x = 0.4 the shift is -512 * 0.5 = -256, which brings source column 512 to
            // crop column 0.
            const double sx = side / (region.width * frame.cols), sy = side / (region.height * frame.rows);
            // Maps frame to crop. warpAffine inverts the matrix itself because the flags lack
            // WARP_INVERSE_MAP. Working out the matrix is not timed.
            const cv::Matx23d transform(sx, 0, -region.x * frame.cols * sx, 0, sy, -region.y * frame.rows * sy);
            // A new matrix for each run, so the timed warp includes allocating its output.
            cv::Mat crop;
            return BenchSupport::secondsOf([&] {
                cv::warpAffine(frame, crop, transform, cv::Size(side, side), cv::INTER_LINEAR);
                benchmark::DoNotOptimize(crop.data);
            });
        });
}
BENCHMARK(BM_TrackCropVsWarpAffine)->UseManualTime();

void BM_TwoTrackUpdateVsBarePredictions(benchmark::State& state) {
    Fixtures::DotPackage package;
    const auto logic = makeLogic(256, 2, package);
    cv::Mat frame = Fixtures::redDotFrame(256, 256, 60, 60, package.dotSize);
    cv::rectangle(frame, cv::Rect(180, 170, package.dotSize, package.dotSize), cv::Scalar(255, 0, 0, 255), cv::FILLED);
    FrameData data;
    data.image = frame;
    const auto update = std::make_shared<IUpdateParameters>();
    // Untimed warm-up: at most five updates on the still picture, ending as soon as two tracks
    // exist. Each Update is preceded by SetFrameData, as in the timed part.
    for (int i = 0; i < 5 && logic->TrackObjects().size() < 2; ++i) {
        logic->SetFrameData(data);
        logic->Update(update);
    }
    // The peer makes exactly two predictions, so with any other number of tracks the ratio would
    // compare unequal work.
    if (logic->TrackObjects().size() != 2) {
        state.SkipWithError("the two dots are not both tracked");
        return;
    }
    // The factory inside makeLogic is out of reach here, so the package is written again to get
    // the same tracker model for the bare network.
    OE::Testing::MemoryFileFactory files;
    package.AddTo(files, package.config());
    ZavaVid::Options options;
    options.mean = {0, 0, 0};
    // With a zero mean this maps bytes to the range 0 to 1: 255 becomes 1.
    options.scale = 1.0f / 255.0f;
    options.enableMeanSubtraction = options.enableScale = true;
    ZavaVid::ZavaVid network(options);
    std::istringstream model(files.CreateFile("tracker.dnn")->ReadString());
    network.LoadModel(model, ZavaVid::Backend::DarIDO, "data", {"cls", "loc", "dir", "lm"});
    const int side = Fixtures::DotPackage::CROP_SIDE;
    // One black crop of side * side * 3 floats. It lives outside the lambdas because the tensors
    // are given only a pointer to it.
    std::vector<float> pixels(static_cast<std::size_t>(side * side * 3), 0.0f);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Handing over the frame is part of the timed update. The picture is the same each
                // time, so the timed runs continue the tracks found in the warm-up.
                logic->SetFrameData(data);
                logic->Update(update);
                benchmark::DoNotOptimize(logic->TrackObjects().data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // One prediction per track, one after the other, each with a batch of 1 and both
                // on the same pixels. The count has to match the two tracks checked above.
                for (int track = 0; track < 2; ++track) {
                    ZavaVid::Tensor input =
                        ZavaVid::Tensor::Wrap({side, side, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, pixels.data());
                    auto outputs = network.Predict(input, true);
                    benchmark::DoNotOptimize(outputs.size());
                }
            });
        });
}
BENCHMARK(BM_TwoTrackUpdateVsBarePredictions)->UseManualTime();

}  // namespace
