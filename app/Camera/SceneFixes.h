#pragma once
// The corrections the worker applies to every scene lens it loads. Kept apart
// from the Qt code: the scene framework's headers use names Qt defines as macros.

namespace BV {
class ComplexEffect;
}

namespace VCam::SceneFixes {

// Scene cameras get ten times their far plane. (Post-effect visuals, whose
// colour look-up tables `colorCorrectionDisabled` turns off, are not part of
// this build's scenes yet.) Nothing happens for lenses without a scene.
void apply(BV::ComplexEffect* effect, bool colorCorrectionDisabled);

}  // namespace VCam::SceneFixes
