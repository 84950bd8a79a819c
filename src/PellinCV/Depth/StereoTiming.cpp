/*
 * Logs the time since the timer's last start, then starts it anew.
 */
#include "src/PellinCV/Depth/StereoTiming.h"

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

void StereoTimer::log(const char* label) { log(label, logDEBUG1); }

void StereoTimer::log(const char* label, int level) {
    const auto at = static_cast<TLogLevel>(level);
    if (stereoLogAdmits(at)) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
        STEREO_LOG(at) << label << " time =" << stereoLogMilliseconds(ns) << "ms";
    }
    // Runs even when the line is not admitted, so the next step's time never includes this one.
    restart();
}

}  // namespace ORV_STEREO
