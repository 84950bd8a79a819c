#include "src/PellinCV/Depth/StereoTiming.h"

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

void StereoTimer::log(const char* label) {
    if (stereoLogAdmits(logDEBUG1)) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
        STEREO_LOG(logDEBUG1) << label << " time =" << stereoLogMilliseconds(ns) << "ms";
    }
    restart();
}

}  // namespace ORV_STEREO
