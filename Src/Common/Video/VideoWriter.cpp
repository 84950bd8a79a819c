/*
 * Keeps one writer maker in an atomic pointer, null until registered; the latest registration
 * wins.
 */
#include "Src/Common/Video/VideoWriter.h"

#include <atomic>

namespace BV {

namespace {
std::atomic<VideoWriterMaker> installedMaker{nullptr};
}

void registerVideoWriterMaker(VideoWriterMaker maker) { installedMaker.store(maker); }

VideoWriterMaker getVideoWriterMaker() { return installedMaker.load(); }

}  // namespace BV
