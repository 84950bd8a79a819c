// camera-host: loads the device plug-in the way the camera framework does,
// prints its device and stream properties, runs the stream and reports (and
// optionally saves as PNG) the frames it takes from the buffer queue.
//
//   camera-host --plugin <libQuorCameraPlugin.so> [--frames N] [--png-dir DIR]
//               [--png-every K] [--timeout-ms T] [--v4l2 /dev/videoN] [--long-gaps-ms G]
//               [--look L:R,G,B[/R,G,B...]]... [--switch OLD,NEW --click-file FILE]
//
// With --v4l2 every frame is also written to that v4l2loopback device; with --long-gaps-ms
// each gap between new pictures of at least G ms is printed when the new picture comes.
// With --look each frame is told by the colours a lens paints (FrameLooks.h) and the letters
// of all of them are printed at the end; with --switch (the letters of the lenses switched from
// and into, '.' for one that looks like the camera) the switch whose click FILE holds (in ns on
// the monotonic clock, as window-probe prints it; written while the frames come in) is
// measured in a window around the click (SwitchWindow.h).
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "assistant/DemoPicture.h"
#include "tools/camera-host/CameraHost.h"
#include "tools/camera-host/FrameLooks.h"
#include "tools/camera-host/NewFrameGaps.h"
#include "tools/camera-host/SwitchWindow.h"
#include "tools/camera-host/V4l2Output.h"

namespace {

struct Options {
    std::string plugin;
    std::string pngDir;
    std::string v4l2Device;
    long frames = 90;
    long pngEvery = 30;
    long timeoutMs = 3000;
    long longGapMs = -1;  // print each gap of at least this long; -1: none
    std::vector<QuorCameraHost::Look> looks;
    // The switch measured: the letters of the lenses it goes from and into, and where its click is.
    char switchFrom = 0;
    char switchInto = 0;
    std::string clickFile;
};

bool parseNumber(const char* text, long& out) {
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), out);
    return ec == std::errc() && *end == '\0' && out >= 0;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i += 2) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return false;
        if (arg == "--plugin")
            options.plugin = value;
        else if (arg == "--png-dir")
            options.pngDir = value;
        else if (arg == "--v4l2")
            options.v4l2Device = value;
        else if (arg == "--frames") {
            if (!parseNumber(value, options.frames))
                return false;
        } else if (arg == "--png-every") {
            if (!parseNumber(value, options.pngEvery) || options.pngEvery == 0)
                return false;
        } else if (arg == "--timeout-ms") {
            if (!parseNumber(value, options.timeoutMs))
                return false;
        } else if (arg == "--long-gaps-ms") {
            if (!parseNumber(value, options.longGapMs))
                return false;
        } else if (arg == "--look") {
            QuorCameraHost::Look look;
            if (!QuorCameraHost::parseLook(value, look))
                return false;
            options.looks.push_back(std::move(look));
        } else if (arg == "--switch") {
            if (std::strlen(value) != 3 || value[1] != ',')
                return false;
            options.switchFrom = value[0];
            options.switchInto = value[2];
        } else if (arg == "--click-file")
            options.clickFile = value;
        else
            return false;
    }
    // A switch is measured by its lenses' looks around its click.
    if ((options.switchFrom != 0) != !options.clickFile.empty() || (options.switchFrom && options.looks.empty()))
        return false;
    return !options.plugin.empty();
}

// Average colour, printed so a run shows which picture arrives.
void averageColour(const QuorCameraHost::Frame& frame, unsigned (&rgb)[3]) {
    unsigned long long sum[3] = {0, 0, 0};
    size_t pixels = frame.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += frame.rgb[i * 3 + c];
    for (int c = 0; c < 3; ++c)
        rgb[c] = pixels ? unsigned(sum[c] / pixels) : 0;
}

// The middle pixel, where the demo lens draws its marker.
void centreColour(const QuorCameraHost::Frame& frame, unsigned (&rgb)[3]) {
    const size_t at = ((frame.height / 2) * frame.width + frame.width / 2) * 3;
    for (int c = 0; c < 3; ++c)
        rgb[c] = at + 2 < frame.rgb.size() ? frame.rgb[at + c] : 0;
}

// One line per second of frames: how many, their sequence numbers, the
// picture's average and middle colours and what changed since the line before.
class SecondReport {
public:
    void add(const QuorCameraHost::Frame& frame, double at) {
        if (count && at >= lineStart + 1.0)
            flush();
        if (!count) {
            lineStart = at;
            firstSeq = frame.sequenceNumber;
        }
        ++count;
        lastSeq = frame.sequenceNumber;
        lastAt = at;
        if (frame.discontinuityFlags)
            ++discontinuities;
        averageColour(frame, rgb);
        centreColour(frame, centre);
        if (isDemoPicture(frame))
            ++demoPictures;
    }
    void flush() {
        if (!count)
            return;
        std::string changes;
        if (!printed)
            changes = "first picture";
        else if (differs(rgb, printedRgb))
            changes = "picture changed";
        if (discontinuities)
            changes += std::string(changes.empty() ? "" : ", ") + std::to_string(discontinuities) + " discontinuity";
        if (printed && firstSeq != printedLastSeq + 1)
            changes += std::string(changes.empty() ? "" : ", ") + "sequence jumped";
        // The relay's own picture while no application writes: its centre is magenta too.
        if (demoPictures == count)
            changes += std::string(changes.empty() ? "" : ", ") + "the relay's demonstration picture";
        std::printf("  %5.1f s  %3ld frames  seq %llu-%llu  average RGB %u,%u,%u  centre RGB %u,%u,%u%s%s%s\n", lastAt,
                    count, (unsigned long long)firstSeq, (unsigned long long)lastSeq, rgb[0], rgb[1], rgb[2], centre[0],
                    centre[1], centre[2], changes.empty() ? "" : "  (", changes.c_str(), changes.empty() ? "" : ")");
        std::memcpy(printedRgb, rgb, sizeof rgb);
        printedLastSeq = lastSeq;
        printed = true;
        count = 0;
        discontinuities = 0;
        demoPictures = 0;
        lineStart = lastAt;
    }

private:
    static bool differs(const unsigned (&a)[3], const unsigned (&b)[3]) {
        for (int c = 0; c < 3; ++c)
            if ((a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]) > 4)
                return true;
        return false;
    }

    static bool isDemoPicture(const QuorCameraHost::Frame& frame) {
        namespace Demo = VCam::Infrastructure::DemoPicture;
        return frame.rgb.size() == Demo::BYTES && std::memcmp(frame.rgb.data(), Demo::bytes(), Demo::BYTES) == 0;
    }

    long count = 0;
    long discontinuities = 0;
    long demoPictures = 0;
    uint64_t firstSeq = 0, lastSeq = 0, printedLastSeq = 0;
    double lineStart = 0, lastAt = 0;
    unsigned rgb[3] = {0, 0, 0}, printedRgb[3] = {0, 0, 0}, centre[3] = {0, 0, 0};
    bool printed = false;
};

// The click's time in `path` (ns on the monotonic clock), waiting up to `timeout` for it to be there.
std::optional<long long> readClick(const std::string& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            long long ns = 0;
            const bool read = std::fscanf(file, "%lld", &ns) == 1;
            std::fclose(file);
            if (read)
                return ns;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The switch's line; false when there was no click to measure it around.
bool reportSwitch(const std::vector<QuorCameraHost::SwitchFrame>& frames, const Options& options, long long startedNs) {
    const auto clickNs = readClick(options.clickFile, std::chrono::milliseconds(options.timeoutMs));
    if (!clickNs) {
        std::printf("switch from %c into %c: no click time in %s\n", options.switchFrom, options.switchInto,
                    options.clickFile.c_str());
        return false;
    }
    const double clickAt = double(*clickNs - startedNs) / 1e9;
    const QuorCameraHost::SwitchMeasure m =
        QuorCameraHost::measureSwitch(frames, clickAt, options.switchFrom, options.switchInto);
    std::printf("switch from %c into %c, the click at %.2f s: ", options.switchFrom, options.switchInto, clickAt);
    // What the host cannot tell apart: an old lens like the camera shows until the click; two
    // lenses alike show their switch only as the picture standing still.
    const char* note = "";
    if (options.switchFrom == options.switchInto)
        note = " (the two look alike: the longest the picture stood still)";
    else if (options.switchFrom == QuorCameraHost::FrameLookConstants::BARE)
        note = " (the last at the click: the old lens looks like the camera)";
    if (m.newShown)
        std::printf(
            "the old lens's last new picture at %.2f s%s, the new lens's first frame at %.2f s: the switch's gap %.0f "
            "ms, %d new pictures between (the camera as it is), %d blinks after (frames not of the new lens); ",
            m.oldLastAt, note, m.newFirstAt, m.gap * 1e3, m.picturesBetween, m.blinks);
    else
        std::printf("the new lens did not show within %.1f s of the click; ",
                    QuorCameraHost::SwitchWindowConstants::AFTER_SECONDS);
    std::printf(
        "the picture stood still at most %.0f ms after the click, at most %.0f ms in the %.1f s before it; frames %s\n",
        m.stillAfter * 1e3, m.steadyBefore * 1e3, QuorCameraHost::SwitchWindowConstants::BEFORE_SECONDS,
        m.frames.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Each line goes out as it is printed: a script following the log (the main job waits
    // for the device line before it switches a lens) reads it while the stream runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: camera-host --plugin <plugin.so> [--frames N] [--png-dir DIR] [--png-every K] "
                     "[--timeout-ms T] [--v4l2 /dev/videoN] [--long-gaps-ms G] [--look L:R,G,B[/R,G,B...]]... "
                     "[--switch OLD,NEW --click-file FILE]\n");
        return 2;
    }
    std::string error;
    // What is opened is what it should be: dlopen or open of a FIFO would wait for a writer for ever.
    struct stat info {};
    if (::stat(options.plugin.c_str(), &info) != 0) {
        std::fprintf(stderr, "camera-host: --plugin %s: %s\n", options.plugin.c_str(), std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "camera-host: --plugin %s: not a regular file\n", options.plugin.c_str());
        return 1;
    }
    if (!options.v4l2Device.empty() && (::stat(options.v4l2Device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))) {
        std::fprintf(stderr, "camera-host: --v4l2 %s: not a video device\n", options.v4l2Device.c_str());
        return 1;
    }
    if (!options.pngDir.empty() && !QuorCameraHost::pngFolderWritable(options.pngDir, error)) {
        std::fprintf(stderr, "camera-host: %s\n", error.c_str());
        return 1;
    }
    QuorCameraHost::CameraHost host;
    if (!host.load(options.plugin, error)) {
        std::fprintf(stderr, "camera-host: %s\n", error.c_str());
        return 1;
    }
    std::printf("device %u, stream %u\n", host.device(), host.stream());
    for (auto& p : host.readAllProperties())
        std::printf("  object %u '%s' %-34s%s = %s\n", p.object, p.selector.c_str(), p.name.c_str(),
                    p.settable ? " (settable)" : "", p.value.c_str());
    QuorCameraHost::V4l2Output v4l2;
    if (!options.v4l2Device.empty() && !v4l2.open(options.v4l2Device, 1280, 720, error)) {
        std::fprintf(stderr, "camera-host: %s\n", error.c_str());
        return 1;
    }
    if (!host.startStream()) {
        std::fprintf(stderr, "camera-host: the stream did not start\n");
        return 1;
    }
    long received = 0;
    long writeFailures = 0;
    auto started = std::chrono::steady_clock::now();
    SecondReport report;
    QuorCameraHost::NewFrameGaps gaps;
    std::string frameLooks;
    std::vector<QuorCameraHost::SwitchFrame> switchFrames;
    for (; received < options.frames; ++received) {
        auto frame = host.nextFrame(std::chrono::milliseconds(options.timeoutMs));
        if (!frame) {
            std::fprintf(stderr, "camera-host: no frame within %ld ms\n", options.timeoutMs);
            break;
        }
        double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report.add(*frame, at);
        const double gap = gaps.add(*frame, at);
        if (!options.looks.empty()) {
            frameLooks += QuorCameraHost::lookOf(*frame, options.looks);
            switchFrames.push_back({at, frameLooks.back(), gaps.lastWasNew()});
        }
        if (options.longGapMs >= 0 && gap * 1e3 >= static_cast<double>(options.longGapMs))
            std::printf("gap between new pictures %.0f ms, ending at %.2f s\n", gap * 1e3, at);
        if (!options.v4l2Device.empty() && !v4l2.write(*frame)) {
            std::fprintf(stderr, "camera-host: writing to %s failed\n", options.v4l2Device.c_str());
            ++writeFailures;
        }
        if (!options.pngDir.empty() && received % options.pngEvery == 0) {
            std::string path = options.pngDir + "/frame-" + std::to_string(frame->sequenceNumber) + ".png";
            if (!QuorCameraHost::writePng(path, *frame)) {
                std::fprintf(stderr, "camera-host: writing %s failed\n", path.c_str());
                ++writeFailures;
            }
        }
    }
    report.flush();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%ld frames in %.2f s (%.1f per second)\n", received, seconds, seconds > 0 ? received / seconds : 0.0);
    // A frame equal to the one before it (the camera's picture sent again) is no new picture.
    std::printf(
        "%ld new pictures among them (frames unlike the one before); the longest gap between new pictures "
        "%.0f ms, ending at %.1f s\n",
        gaps.newFrames(), gaps.longest() * 1e3, gaps.longestEndedAt());
    if (!options.looks.empty())
        std::printf("the frames' looks (. the camera as it is): %s\n", frameLooks.c_str());
    host.unload();
    bool measured = true;
    if (options.switchFrom) {
        const auto startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
        measured = reportSwitch(switchFrames, options, startedNs);
    }
    return received == options.frames && writeFailures == 0 && measured ? 0 : 1;
}
