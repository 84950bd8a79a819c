// segment-run [--async] [--frames N] [--make-model] MODEL_DIR OUT_DIR: runs the
// segmentation model in MODEL_DIR ("config.json") on the synthetic camera's
// 1280x720 pictures through Update, writes each label's last mask as
// OUT_DIR/<label>.png and prints the profiling report of the run.
// --make-model first writes a small four-class model folder there.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/capture/SyntheticCamera.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"

namespace {

// Runs one segmentation system over numbered synthetic pictures and reads its masks and metrics
// back afterwards. When asked, makeModel fills the model folder first, since Init reads from it.
// Labels are registered before the first Update, and the system's own input size decides what each
// picture is scaled to. Bad arguments end with 2; a model that does not load or an exception ends
// with 1.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

int usage() {
    std::fprintf(stderr, "usage: segment-run [--async] [--frames N] [--make-model] MODEL_DIR OUT_DIR\n");
    return 2;
}

// One test after the write covers a failed open as well, because a stream that did not open stays
// in its failed state. The folder must exist already, which is why makeModel creates it first.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void makeModel(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // label_file and model_file must match the two names written below. Files of these names
    // already in the folder are overwritten.
    writeFile(folder / "config.json", R"({"label_file": "labels.json", "model_file": "net.dnn",
  "model_name": "synthetic four-class", "image_mean": [127, 127, 127], "image_scale": 1.0,
  "crop_point": [4, 4], "input_size_factor": 8, "inference_mode_priority_general": ["coreml_cpu_gpu", "darido"],
  "model_input_size_sync_ios": [96, 64], "model_input_size_async_ios": [128, 96]})");
    writeFile(folder / "labels.json", R"({"background": 0, "hair": 1, "face": 2, "sky": 3})");
    writeFile(folder / "net.dnn", seg::testing::segmentationTestModel("data", "prob"));
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    bool async = false, make = false;
    int frames = 30;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--async") {
            async = true;
        } else if (arg == "--make-model") {
            make = true;
        } else if (arg == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            // An empty text parses as 0 with end on the terminator, so the lower bound is what
            // refuses it; "30x" is refused by the end test.
            if (*end != '\0' || n < 1 || n > 100000)
                return usage();
            frames = static_cast<int>(n);
        } else if (!arg.empty() && arg[0] == '-') {
            // --frames as the last argument also lands here, since its branch needs a value after
            // it. A path that begins with a dash has to be given as ./-name.
            return usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2)
        return usage();
    try {
        const std::filesystem::path modelDir = paths[0], outDir = paths[1];
        if (make)
            makeModel(modelDir);
        // cv::imwrite makes no folders, so without this the masks could not be written into a new
        // OUT_DIR.
        std::filesystem::create_directories(outDir);

        OE::Segmentation::System::GlobalParams params;
        params.runSystemAsync = async;
        params.imageWidth = WIDTH;
        params.imageHeight = HEIGHT;
        params.inputSizeIndex = 1;  // the first entry of two-entry lists
        OE::Segmentation::System system(params);
        system.Init(params, std::make_shared<OE::SystemFileFactory>(modelDir.string()), "config.json");
        const std::vector<std::string> labels(system.GetSupportedLabelNames().begin(),
                                              system.GetSupportedLabelNames().end());
        system.RegisterMaskLabelWithParams(labels, {});
        if (!system.IsSystemAvailable()) {
            std::fprintf(stderr, "segment-run: the model in %s did not load\n", modelDir.c_str());
            return 1;
        }
        const auto [w, h] = system.GetSystemInputSize();
        std::printf("model \"%s\", %s, %d labels, frames %dx%d at %dx%d\n", system.GetModelName().c_str(),
                    async ? "async" : "sync", static_cast<int>(labels.size()), WIDTH, HEIGHT, w, h);

        cv::Mat bgra(HEIGHT, WIDTH, CV_8UC4), colour, grey;
        // Makes one update more than asked: with the default 30, frames 0 to 30 give 31 updates,
        // the last of which is there for the report on the 30 before it.
        for (int frame = 0; frame <= frames; ++frame) {
            Platform::Capture::SyntheticPattern::draw(bgra.data, WIDTH, HEIGHT, bgra.step[0],
                                                      static_cast<uint64_t>(frame));
            cv::Mat small;
            // Scaling first lets both conversions work on the same smaller picture, so colour and
            // grey agree in size and content. INTER_AREA averages the source pixels under each
            // target pixel when shrinking.
            cv::resize(bgra, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            cv::cvtColor(small, colour, cv::COLOR_BGRA2BGR);
            cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
            if (frame == frames) {
                // The report printed at the start of an update describes the frames before it.
                auto withReport = system.GetGlobalParams();
                // withReport is a copy, so the other parameters go back unchanged along with this
                // flag.
                withReport.profilingEnabled = true;
                system.SetGlobalParams(withReport);
            }
            system.Update(colour, grey);
        }
        const auto& metrics = system.GetPerformanceMetrics();
        std::printf("predictions %d, updates %d\n", static_cast<int>(metrics.segment.samples.size()),
                    static_cast<int>(metrics.update.samples.size()));
        for (const std::string& label : labels) {
            const cv::Mat mask = system.GetMask(label);
            const std::filesystem::path file = outDir / (label + ".png");
            // A false result becomes an exception so that it reaches the same handler as OpenCV's
            // own errors; masks written before it stay in the folder.
            if (!cv::imwrite(file.string(), mask))
                throw std::runtime_error("cannot write " + file.string());
            // The result is scaled as a fraction: 0.125 prints as 12.5 %.
            std::printf("%s: %dx%d, %.1f %% above threshold, written %s\n", label.c_str(), mask.cols, mask.rows,
                        100.0 * system.GetMaskPixelPercentage(label), file.c_str());
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "segment-run: %s\n", error.what());
        return 1;
    }
}
