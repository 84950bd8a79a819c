// camera-host: loads the device plug-in the way the camera framework does,
// prints its device and stream properties, runs the stream and reports (and
// optionally saves as PNG) the frames it takes from the buffer queue.
//
//   camera-host --plugin <libQuorCameraPlugin.so> [--frames N] [--png-dir DIR]
//               [--png-every K] [--timeout-ms T] [--v4l2 /dev/videoN]
//
// With --v4l2 every frame is also written to that v4l2loopback device.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/camera-host/CameraHost.h"
#include "tools/camera-host/V4l2Output.h"

namespace {

struct Options {
  std::string plugin;
  std::string pngDir;
  std::string v4l2Device;
  long frames = 90;
  long pngEvery = 30;
  long timeoutMs = 3000;
};

bool parseNumber(const char* text, long& out) {
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), out);
  return ec == std::errc() && *end == '\0' && out >= 0;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return false;
    if (arg == "--plugin") options.plugin = value;
    else if (arg == "--png-dir") options.pngDir = value;
    else if (arg == "--v4l2") options.v4l2Device = value;
    else if (arg == "--frames") { if (!parseNumber(value, options.frames)) return false; }
    else if (arg == "--png-every") { if (!parseNumber(value, options.pngEvery) || options.pngEvery == 0) return false; }
    else if (arg == "--timeout-ms") { if (!parseNumber(value, options.timeoutMs)) return false; }
    else return false;
  }
  return !options.plugin.empty();
}

// Average colour, printed so a run shows which picture arrives.
void averageColour(const QuorCameraHost::Frame& frame, unsigned (&rgb)[3]) {
  unsigned long long sum[3] = {0, 0, 0};
  size_t pixels = frame.rgb.size() / 3;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += frame.rgb[i * 3 + c];
  for (int c = 0; c < 3; ++c) rgb[c] = pixels ? unsigned(sum[c] / pixels) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: camera-host --plugin <plugin.so> [--frames N] [--png-dir DIR] [--png-every K] "
                 "[--timeout-ms T] [--v4l2 /dev/videoN]\n");
    return 2;
  }
  QuorCameraHost::CameraHost host;
  std::string error;
  if (!host.load(options.plugin, error)) {
    std::fprintf(stderr, "camera-host: %s\n", error.c_str());
    return 1;
  }
  std::printf("device %u, stream %u\n", host.device(), host.stream());
  for (auto& p : host.readAllProperties())
    std::printf("  object %u '%s'%s = %s\n", p.object, p.selector.c_str(), p.settable ? " (settable)" : "",
                p.value.c_str());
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
  auto started = std::chrono::steady_clock::now();
  for (; received < options.frames; ++received) {
    auto frame = host.nextFrame(std::chrono::milliseconds(options.timeoutMs));
    if (!frame) {
      std::fprintf(stderr, "camera-host: no frame within %ld ms\n", options.timeoutMs);
      break;
    }
    unsigned rgb[3];
    averageColour(*frame, rgb);
    std::printf("frame seq=%llu %zux%zu average RGB %u,%u,%u%s\n", (unsigned long long)frame->sequenceNumber,
                frame->width, frame->height, rgb[0], rgb[1], rgb[2], frame->discontinuityFlags ? " (discontinuity)" : "");
    if (!options.v4l2Device.empty() && !v4l2.write(*frame))
      std::fprintf(stderr, "camera-host: writing to %s failed\n", options.v4l2Device.c_str());
    if (!options.pngDir.empty() && received % options.pngEvery == 0) {
      std::string path = options.pngDir + "/frame-" + std::to_string(frame->sequenceNumber) + ".png";
      std::printf("  wrote %s%s\n", path.c_str(), QuorCameraHost::writePng(path, *frame) ? "" : " (FAILED)");
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%ld frames in %.2f s (%.1f per second)\n", received, seconds, seconds > 0 ? received / seconds : 0.0);
  host.unload();
  return received == options.frames ? 0 : 1;
}
