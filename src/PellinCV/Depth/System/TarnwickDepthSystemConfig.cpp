/*
 * Maps each extraction and input type for Tarnwick to an engine mode and output flags, then pushes
 * the parameters. Real-time input is stopped in the constructor, so the extraction methods choose
 * between video and photo and throw for other values. None of them returns false: a run is either
 * configured or ends in an exception.
 */
#include "src/PellinCV/Depth/System/TarnwickDepthSystemConfig.h"

#include <stdexcept>
#include <string>

namespace PellinCV::Depth {

using Core::InputType;

TarnwickDepthSystemConfig::TarnwickDepthSystemConfig(const SessionConfig& config) : DepthSystemConfig(config) {
    if (config.inputType == InputType::RealTime)
        throw std::runtime_error("real time video is not supported on Tarnwick");
}

// PreferSpeedEnable goes out in every mode, after the base list; only video depth maps read from a
// file set it to 1.
void TarnwickDepthSystemConfig::setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const {
    setBaseStereoParams(*stereo);
    stereo->SetValue(ORV_STEREO::PreferSpeedEnable, preferSpeed ? 1.0 : 0.0);
}

bool TarnwickDepthSystemConfig::configGlobalAlignmentExtraction() {
    if (inputType() != InputType::Video)
        throw std::runtime_error("global alignment extraction is not supported for input type - " +
                                 std::to_string(static_cast<int>(inputType())));
    stereoMode = ORV_STEREO::VideoAlignment;
    setGlobalAlignmentParams();
    return true;
}

bool TarnwickDepthSystemConfig::configDepthMapsExtraction() {
    if (inputType() == InputType::Video) {
        // Pushed frames use the key-frame mode with confidence output on and unfiltered colour. A
        // video file trades the confidence output for speed and keeps the filtered colour.
        if (frameInput()) {
            stereoMode = ORV_STEREO::VideoAlignmentAndDepthKeyFrames;
            rgbNonFilteredOutput = true;
        } else {
            stereoMode = ORV_STEREO::VideoAlignmentAndDepth;
            preferSpeed = true;
        }
        return true;
    }
    if (inputType() == InputType::Image) {
        // Photos take the same mode whether or not frames are pushed.
        stereoMode = ORV_STEREO::PhotoAlignmentAndDepth;
        rgbNonFilteredOutput = true;
        return true;
    }
    throw std::runtime_error("Depth maps extraction is available for Video/Image inputs only");
}

bool TarnwickDepthSystemConfig::configLutExtraction() {
    if (inputType() == InputType::Video)
        stereoMode = ORV_STEREO::LUTReader;
    else if (inputType() == InputType::Image)
        stereoMode = ORV_STEREO::LUTReaderImage;
    else
        throw std::runtime_error("Lut extraction is available for Video/Image inputs only");
    return true;
}

bool TarnwickDepthSystemConfig::configLenticularExtraction() {
    rgbNonFilteredOutput = true;
    upscaledDepthOutput = true;
    // A photo runs in the same mode as for depth maps; the upscaled depth output is what sets the
    // two apart.
    if (inputType() == InputType::Video)
        stereoMode = ORV_STEREO::VideoAlignmentAndDepthLenticular;
    else if (inputType() == InputType::Image)
        stereoMode = ORV_STEREO::PhotoAlignmentAndDepth;
    else
        throw std::runtime_error("Lenticular extraction is available for Video/Image inputs only");
    return true;
}

}  // namespace PellinCV::Depth
