#pragma once
// The corrections the worker applies to every scene lens it loads. Kept apart
// from the Qt code: the scene framework's headers use names Qt defines as macros.

#include <string>

namespace BV {
class ComplexEffect;
}

namespace VCam::SceneFixes {

// Scene cameras get ten times their far plane. (Post-effect visuals, whose
// colour look-up tables `colorCorrectionDisabled` turns off, are not part of
// this build's scenes yet.) Nothing happens for lenses without a scene.
void apply(BV::ComplexEffect* effect, bool colorCorrectionDisabled);

// Hands a host message to the lens's external script events. Empty when it
// was delivered or the lens has no scene or no external events; else the
// message of the exception the scene raised.
std::string triggerExternalEvent(BV::ComplexEffect* effect, const std::string& type, const std::string& data);
// Hands the picture the user picked to the lens's image pickers; the failure's text, or empty.
std::string setExternalImage(BV::ComplexEffect* effect, const std::string& path);

}  // namespace VCam::SceneFixes
