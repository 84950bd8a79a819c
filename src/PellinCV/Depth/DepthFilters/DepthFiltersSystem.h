#pragma once
// The stereo-depth package's entry to the depth filter engine: one frame
// (depth, confidence, colour at full and reduced size, focal length) becomes
// the matte the matting tracker reads, 0 in focus and 1 fully blurred. The
// focus and steepness are found from the depth itself; `update` refocuses on
// one pixel's depth.

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Core/Types/PellinCVError.h"

namespace PellinCV::DepthFilters {

// The engine's filter kinds, passed through unchanged (1000: high quality).
enum DepthFilterType : std::int16_t { BokehHighQuality = 1000, BokehLowQuality = 7100 };

class System {
public:
    System();

    // The caller's matrices are taken as headers: they stay alive and
    // unchanged until the next setInput. False (254) for images that are
    // empty or of the wrong type; false without an error when the engine
    // makes no matte.
    bool setInput(DepthFilterType type, bool flag, const cv::Mat& depth, const cv::Mat& confidence,
                  const cv::Mat& colour, const cv::Mat& smallColour, float focalLength, const std::string& name,
                  cv::Mat& matte);
    // False with 255 before setInput, with 254 for a pixel outside the depth.
    bool update(int x, int y, int steepness, cv::Mat& matte);
    static std::string getVersion();
    PellinCVError getLastError() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace PellinCV::DepthFilters
