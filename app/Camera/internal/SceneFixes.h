#pragma once
// The corrections the worker applies to every scene lens it loads. Kept apart
// from the Qt code: the scene framework's headers use names Qt defines as macros.

#include <string>

#include <glm/vec4.hpp>

namespace BV {
class ComplexEffect;
}

namespace VCam::SceneFixes {

// The side of the colour look-up tables that lenses grade their picture with.
constexpr unsigned COLOR_LOOKUP_TABLE_SIDE = 512;

// Scene cameras get ten times their far plane. With colour correction disabled,
// every post effect that only applies a colour look-up table (one material, one
// pass, one texture of 512x512) is switched off. Nothing happens for lenses
// without a scene.
void apply(BV::ComplexEffect* effect, bool colorCorrectionDisabled);

// Hands a host message to the lens's external script events. Empty when it
// was delivered or the lens has no scene or no external events; else the
// message of the exception the scene raised.
std::string triggerExternalEvent(BV::ComplexEffect* effect, const std::string& type, const std::string& data);

// Whether the lens takes pictures the user picks (it has an external-image manager).
bool usesExternalImageApi(BV::ComplexEffect* effect);
// Hands the picture the user picked, with its face rectangle (x, y, width,
// height in pixels, rows counted from the bottom), to the lens's image pickers;
// the failure's text, or empty.
std::string setExternalImage(BV::ComplexEffect* effect, const std::string& path, const glm::vec4& faceRect);

}  // namespace VCam::SceneFixes
