// pellincv-depth --device tarnwick|solvane --clb FILE --content FILE
// [--sky FILE] [--frames N] [--out PREFIX]: extracts depth from a recording
// or photo (".png", ".jpg" and ".jpeg" are photos) through the core system
// and writes each frame's left record in its storage form:
// PREFIX-NNNNN-depth.png (16-bit), -disparity.png (16-bit, 1/16 px) and
// -confidence.png (8-bit). Progress goes to standard output.

#include "Src/Common/Base/ProgramStartUp.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "src/PellinCV/Core/CoreSystem.h"

namespace {

// Turns option pairs into one Options value, builds a CoreSystem from it and writes pictures from
// the callback that receives the left records. The callback updates written and writeFailed, which
// run reads once extractDepth has returned to choose between exit codes 0 and 1. Both listeners
// are registered before extractDepth, or what it delivers would be missed. A command line that
// parse rejects ends with 2 before a CoreSystem exists.
struct Options {
    PellinCV::Core::InputDevice device = PellinCV::Core::InputDevice::Tarnwick;
    bool deviceGiven = false;
    int frames = 0;
    std::string clb, content, sky, prefix = "pellincv-depth";
};

// The size test comes first because text.size() - tail.size() is unsigned and would wrap round for
// a text shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A name at the end of the line, or followed by an empty string, is refused before the
        // name is looked at, so strtol below never gets an empty text.
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return false;
        const std::string v = argv[++i];
        if (a == "--device") {
            if (v != "tarnwick" && v != "solvane")
                return false;
            o.device = v == "tarnwick" ? PellinCV::Core::InputDevice::Tarnwick : PellinCV::Core::InputDevice::Solvane;
            o.deviceGiven = true;
        } else if (a == "--clb") {
            o.clb = v;
        } else if (a == "--content") {
            o.content = v;
        } else if (a == "--sky") {
            o.sky = v;
        } else if (a == "--out") {
            o.prefix = v;
        } else if (a == "--frames") {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // With "12x" end stops at the x and the value is refused. A number too large for long
            // comes back as LONG_MAX and fails the upper bound, which also keeps the cast to int
            // lossless.
            if (*end != '\0' || n < 0 || n > 1000000)
                return false;
            o.frames = static_cast<int>(n);
        } else {
            return false;
        }
    }
    // device has a default, so only deviceGiven can tell that --device was left out.
    return o.deviceGiven && !o.clb.empty() && !o.content.empty();
}

int run(const Options& o) {
    // The comparison is case-sensitive: "a.PNG" is opened as a video.
    const bool photo = endsWith(o.content, ".png") || endsWith(o.content, ".jpg") || endsWith(o.content, ".jpeg");
    PellinCV::CoreSystem core(o.device, photo ? PellinCV::Core::InputType::Image : PellinCV::Core::InputType::Video,
                              o.clb, o.sky, "", o.content, PellinCV::ImuSensorFusion::ImuDataRaw(), {},
                              PellinCV::Depth::FactoryCalibrationData(), 0, 30.0f, false, 0, o.frames);
    int written = 0;
    bool writeFailed = false;
    core.setProgressListener([](const float& done) { std::printf("progress %.1f %%\n", 100.0 * done); });
    core.addOutputListener(
        [&](const PellinCV::DepthFrameData& record) {
            const PellinCV::DepthFrameData stored = record.prepareForStorage();
            char name[32];
            std::snprintf(name, sizeof(name), "-%05d", written);
            const std::string base = o.prefix + name;
            // An empty picture is skipped and is no failure. The chain stops at the first failed
            // write, so the frame's remaining pictures are not tried, while later frames still
            // are.
            if ((!stored.depth.empty() && !cv::imwrite(base + "-depth.png", stored.depth)) ||
                (!stored.disparity.empty() && !cv::imwrite(base + "-disparity.png", stored.disparity)) ||
                (!stored.confidence.empty() && !cv::imwrite(base + "-confidence.png", stored.confidence)))
                writeFailed = true;
            // Counts frames whose write failed too, so the numbers follow the order of the
            // records: the first is -00000, the eighth -00007.
            ++written;
        },
        PellinCV::Core::PrimaryCamera::Left);
    const bool ok = core.extractDepth();
    if (!ok || written == 0) {
        const PellinCV::PellinCVError error = core.getLastError();
        std::fprintf(stderr, "pellincv-depth: no depth (%d: %s)\n", static_cast<int>(error.code), error.message);
        return 1;
    }
    if (writeFailed) {
        std::fprintf(stderr, "pellincv-depth: cannot write %s-*.png\n", o.prefix.c_str());
        return 1;
    }
    std::printf("written %d frame(s) as %s-NNNNN-*.png\n", written, o.prefix.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: pellincv-depth --device tarnwick|solvane --clb FILE --content FILE [--sky FILE] "
                     "[--frames N] [--out PREFIX]\n");
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pellincv-depth: %s\n", e.what());
        return 1;
    }
}
