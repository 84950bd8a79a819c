/*
 * Keeps one opener for the process in an atomic; registering again replaces it, null clears it.
 */
#include "Src/Common/Video/VideoStream.h"

#include <atomic>

namespace BV {

namespace {
std::atomic<VideoStreamOpener> installedOpener{nullptr};
}

void registerVideoStreamOpener(VideoStreamOpener opener) { installedOpener.store(opener); }

VideoStreamOpener getVideoStreamOpener() { return installedOpener.load(); }

}  // namespace BV
