/*
 * Maps each extraction and input type for Solvane to an engine mode and output flags, then pushes
 * the matching parameters. The extraction methods either choose a mode and return true, warn and
 * return false for photos, or throw for input they cannot serve. setStereoParams later reads the
 * chosen mode to decide which parameters apply. A false return leaves stereoMode at its earlier
 * value, so the caller must not go on to initialise with it.
 */
#include "src/PellinCV/Depth/System/SolvaneDepthSystemConfig.h"

#include <stdexcept>
#include <string>

#include "src/OE/Debug/LogDebugProfile.h"

namespace PellinCV::Depth {

using Core::InputType;

namespace {

constexpr const char* SOURCE = "src/Depth/SolvaneDepthSystemConfig";

void warn(const char* function, std::uint32_t line, const char* text) {
    if (OE::Logger::isLevelEnabled(OE::LogLevel::WARNING))
        OE::Logger::log(OE::LogLevel::WARNING, SOURCE, function, line, text);
}

}  // namespace

// Real-time mode takes a single thread count and none of the base list. The lenticular mode gets
// the base list without PreferSpeedEnable; preferSpeed still has an effect there, because the base
// list switches confidence output off by it.
void SolvaneDepthSystemConfig::setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const {
    if (stereoMode == ORV_STEREO::StereoModes::REAL_TIME_SOLVANE) {
        stereo->SetValue(ORV_STEREO::NumThreads, 1.0);
        return;
    }
    setBaseStereoParams(*stereo);
    if (stereoMode != ORV_STEREO::VideoAlignmentAndDepthSolvaneLenticular)
        stereo->SetValue(ORV_STEREO::PreferSpeedEnable, preferSpeed ? 1.0 : 0.0);
}

bool SolvaneDepthSystemConfig::configGlobalAlignmentExtraction() {
    if (inputType() != InputType::Video)
        throw std::runtime_error("global alignment extraction is not supported for input type - " +
                                 std::to_string(static_cast<int>(inputType())));
    stereoMode = ORV_STEREO::VideoAlignmentSolvane;
    setGlobalAlignmentParams();
    return true;
}

bool SolvaneDepthSystemConfig::configDepthMapsExtraction() {
    switch (inputType()) {
        case InputType::RealTime:
            stereoMode = ORV_STEREO::StereoModes::REAL_TIME_SOLVANE;
            preferSpeed = true;
            return true;
        case InputType::Video:
            preferSpeed = true;
            // Pushed frames share the lenticular mode but, unlike lenticular extraction, leave the
            // upscaled depth output off.
            if (frameInput()) {
                stereoMode = ORV_STEREO::VideoAlignmentAndDepthSolvaneLenticular;
                rgbNonFilteredOutput = true;
            } else {
                stereoMode = ORV_STEREO::VideoAlignmentAndDepthSolvane;
            }
            return true;
        case InputType::Image:
            warn("configDepthMapsExtraction", 32, "Depth extraction for image is currently not supported for Solvane");
            return false;
    }
    // Reached only by a value outside the three enumerators, since each case above returns.
    throw std::runtime_error("Depth maps extraction is available for Video/Image/RealTime inputs only");
}

bool SolvaneDepthSystemConfig::configLutExtraction() {
    switch (inputType()) {
        case InputType::RealTime:
        case InputType::Video:
        // One inverse reader mode serves all three inputs, where Tarnwick separates video from
        // photos.
        case InputType::Image: stereoMode = ORV_STEREO::LUTReaderInverse; return true;
    }
    throw std::runtime_error("Lut extraction is available for Video/Image/RealTime inputs only");
}

bool SolvaneDepthSystemConfig::configLenticularExtraction() {
    if (inputType() == InputType::RealTime)
        throw std::runtime_error("Lenticular extraction is not supported for real-time video mode");
    // Both flags are set before the input is checked, so they stay on even when a photo is refused
    // below.
    rgbNonFilteredOutput = true;
    upscaledDepthOutput = true;
    if (inputType() == InputType::Video) {
        stereoMode = ORV_STEREO::VideoAlignmentAndDepthSolvaneLenticular;
        preferSpeed = true;
        return true;
    }
    if (inputType() == InputType::Image) {
        warn("configLenticularExtraction", 81,
             "Lenticular extraction for image is currently not supported for Solvane");
        return false;
    }
    throw std::runtime_error("Lenticular extraction is available for Video/Image inputs only");
}

}  // namespace PellinCV::Depth
