#pragma once
// The module chains of the stereo modes, built from the modules of the
// libraries above the engine: installed into the engine's mode table by this
// library's initialiser, in the program's start-up (Src/Common/Base/ProgramStartUp.h).

namespace ORV_STEREO {

// Installs the chains of modes 1215 (and the rejected 10005, 20000), 2000
// (and 10000, 22000), 5000, 5010, 5200, 5205, 5210, 5220, 5230 and 5300.
// The start-up calls it before any engine is set up; not safe against a concurrent set-up.
void registerStereoPipelines();

}  // namespace ORV_STEREO
